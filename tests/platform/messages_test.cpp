// The message machinery: windows, their procedures, and the posted-message queue.
#include <csignal>

#include "platform/core_state.h"
#include "platform/desktop_inbox.h"
#include "platform_fixture.h"

namespace {

using Messages = std::vector<UINT>;

// CreateWindowExA runs the procedure before it returns, so both messages are already in gReceived
// when makeWindow hands back the handle. The two refusals below differ in how much has to be
// undone.
TEST_F(PlatformTest, CreationSendsNcCreateThenCreateAndFailsWhenNcCreateRefuses) {
    HWND window = makeWindow();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(messagesOf(window), (Messages{WM_NCCREATE, WM_CREATE}));

    // The lambda captures nothing, which lets it convert to the plain function pointer gReaction.
    // Answering WM_NCCREATE with 0 refuses the window, and the caller gets handle 0.
    gReaction = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        return m == WM_NCCREATE ? 0 : DefWindowProcA(w, m, wp, lp);
    };
    EXPECT_EQ(makeWindow(), 0u);

    // Here WM_NCCREATE passes and WM_CREATE refuses with -1. The window already exists by then, so
    // it is taken down again with WM_DESTROY and WM_NCDESTROY.
    gReaction = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        return m == WM_CREATE ? -1 : DefWindowProcA(w, m, wp, lp);
    };
    // makeWindow returns 0 for the refused window, so its handle can only be learned from the
    // first message recorded after this clear.
    gReceived.clear();
    EXPECT_EQ(makeWindow(), 0u);
    ASSERT_FALSE(gReceived.empty());
    EXPECT_EQ(messagesOf(gReceived[0].window),
              (Messages{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(PlatformTest, PostedMessagesComeBackOldestFirstAndPostsMadeWhileDispatchingJoinTheDrain) {
    HWND window = makeWindow();
    gReceived.clear();
    // The procedure answers the first message by posting two more: the same drain takes them.
    gReaction = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        // This runs when the first message is dispatched, while WM_USER + 2 and + 3 are still
        // queued, so the two new posts line up behind them.
        if (m == WM_USER + 1) {
            PostMessageA(w, WM_USER + 10, 0, 0);
            PostMessageA(w, WM_USER + 11, 0, 0);
        }
        return DefWindowProcA(w, m, wp, lp);
    };
    ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 7, -7));
    ASSERT_TRUE(PostMessageA(window, WM_USER + 2, 8, -8));
    ASSERT_TRUE(PostMessageA(window, WM_USER + 3, 9, -9));

    std::vector<MSG> taken = drain();
    EXPECT_EQ(messagesOf(window),
              (Messages{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 10, WM_USER + 11}));
    ASSERT_EQ(taken.size(), 5u);
    // Index 1 is the second post. Its 8 and -8 must come through the queue unchanged, the negative
    // sign included.
    EXPECT_EQ(taken[1].wParam, 8u);
    EXPECT_EQ(taken[1].lParam, -8);
    EXPECT_EQ(taken[1].hwnd, window);
}

TEST_F(PlatformTest, PeekWithoutRemoveLeavesTheMessageAndFiltersSelect) {
    HWND first = makeWindow();
    HWND second = makeWindow();
    PostMessageA(first, WM_USER + 1, 0, 0);
    PostMessageA(second, WM_USER + 2, 0, 0);
    PostMessageA(first, WM_USER + 3, 0, 0);
    MSG msg{};
    // The queue holds 1 and 3 for the first window and 2 for the second. PM_NOREMOVE shows message
    // 1 and leaves it at the front, where the filtered peeks below have to step over it.
    ASSERT_TRUE(PeekMessageA(&msg, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1u);
    ASSERT_TRUE(PeekMessageA(&msg, second, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2u);
    // Equal lower and upper bounds select a single message number, so 3 is taken although 1 is
    // older. Only 1 is left for the drain.
    ASSERT_TRUE(PeekMessageA(&msg, 0, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 3u);
    std::vector<MSG> rest = drain();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].message, WM_USER + 1u);
    EXPECT_FALSE(PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)); // empty, and it did not wait
}

TEST_F(PlatformTest, CloseThroughDefWindowProcSendsDestroyAndTheWindowIsGone) {
    HWND window = makeWindow();
    HWND other = makeWindow();
    gReceived.clear();
    // What arrives while WM_CLOSE is being handled shows that WM_DESTROY is sent, not posted.
    static int depthAtDestroy;
    // Both counters are static because a lambda without captures can still reach them. They are
    // set again below since statics keep their values if the test is run more than once in a
    // process.
    static int depth;
    depth = 0;
    depthAtDestroy = -1;
    gReaction = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_DESTROY)
            depthAtDestroy = depth;
        // The depth is raised only while DefWindowProcA runs. WM_CLOSE enters at 0, and a
        // WM_DESTROY sent from inside its handling enters at 1; one taken from the queue later
        // would record 0, and one that never came would leave -1.
        ++depth;
        LRESULT result = DefWindowProcA(w, m, wp, lp);
        --depth;
        return result;
    };
    PostMessageA(window, WM_CLOSE, 0, 0);
    std::vector<MSG> taken = drain();
    ASSERT_EQ(taken.size(), 1u); // WM_DESTROY never went through the queue
    EXPECT_EQ(messagesOf(window), (Messages{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(depthAtDestroy, 1);

    EXPECT_FALSE(PostMessageA(window, WM_USER, 0, 0)); // a destroyed window takes nothing
    EXPECT_TRUE(PostMessageA(other, WM_USER, 0, 0));   // the others live on
    drain();
}

TEST_F(PlatformTest, PostedDestroyIsOnlyAMessage) {
    HWND window = makeWindow();
    gReceived.clear();
    PostMessageA(window, WM_DESTROY, 0, 0);
    drain();
    // No WM_NCDESTROY follows, unlike after WM_CLOSE: handling WM_DESTROY does not itself destroy
    // the window, so the next post is still accepted.
    EXPECT_EQ(messagesOf(window), (Messages{WM_DESTROY}));
    EXPECT_TRUE(PostMessageA(window, WM_USER, 0, 0));
    drain();
    EXPECT_EQ(messagesOf(window), (Messages{WM_DESTROY, WM_USER}));
}

TEST_F(PlatformTest, QuitToTheThreadReachesNoProcedureQuitToTheWindowDoes) {
    HWND window = makeWindow();
    gReceived.clear();
    PostMessageA(window, WM_USER, 0, 0);
    PostQuitMessage(3);
    PostMessageA(window, WM_QUIT, 4, 0);
    std::vector<MSG> taken = drain(); // the drain goes on past the thread's quit
    // All three come out in the order they were posted. The thread's quit carries window 0, so
    // dispatching it calls no procedure, while the WM_QUIT addressed to the window is delivered
    // like any other message.
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[1].message, (UINT)WM_QUIT);
    EXPECT_EQ(taken[1].hwnd, 0u);
    EXPECT_EQ(taken[1].wParam, 3u);
    EXPECT_EQ(taken[2].hwnd, window);
    ASSERT_EQ(messagesOf(window), (Messages{WM_USER, WM_QUIT}));
    EXPECT_EQ(receivedBy(window)[1].wParam, 4u);
}

TEST_F(PlatformTest, FullQueueRefusesAPostAndOutsideEventsWaitForRoom) {
    HWND window = makeWindow();
    int accepted = 0;
    // The running count doubles as wParam, so the order can be checked after the drain. The limit
    // of 100000 ends the loop should the queue never refuse.
    while (accepted < 100000 && PostMessageA(window, WM_USER, (WPARAM)accepted, 0))
        ++accepted;
    ASSERT_GT(accepted, 16);
    ASSERT_LT(accepted, 100000);

    // While the queue is full the desktop's events stay where they are; none is lost.
    recordingInjectMessage(window, WM_USER + 1, 0, 0, false);
    MSG msg{};
    // Peeking gives the platform a chance to fetch the desktop's event, but PM_NOREMOVE frees no
    // slot, so the event must still be pending afterwards.
    ASSERT_TRUE(PeekMessageA(&msg, 0, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(recordingPendingEvents(), 1);
    // The quit cannot be refused: it comes after everything else.
    PostQuitMessage(0);

    std::vector<MSG> taken = drain();
    // The two extra messages are the injected event and the quit. The accepted posts fill indexes
    // 0 to accepted - 1, so the event is at accepted and the quit right after it.
    ASSERT_EQ(taken.size(), (size_t)accepted + 2);
    for (int i = 0; i < accepted; ++i)
        ASSERT_EQ(taken[i].wParam, (WPARAM)i);
    EXPECT_EQ(taken[accepted].message, WM_USER + 1u);
    EXPECT_EQ(taken[accepted + 1].message, (UINT)WM_QUIT);
    EXPECT_EQ(recordingPendingEvents(), 0);
}

TEST_F(PlatformTest, DispatchWithoutAWindowDoesNothing) {
    // A live window has to exist here, otherwise an empty gReceived would not show that the
    // messages were kept away from it.
    makeWindow();
    gReceived.clear();
    MSG msg{0, WM_USER, 1, 2, 0, POINT{0, 0}};
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    MSG stale{0xDEAD, WM_USER, 1, 2, 0, POINT{0, 0}};
    EXPECT_EQ(DispatchMessageA(&stale), 0);
    EXPECT_TRUE(gReceived.empty());
}

TEST_F(PlatformTest, MessagesFromAnotherProgramSentOrPosted) {
    HWND window = makeWindow();
    gReceived.clear();
    // The last argument chooses the way in: true for sent, false for posted.
    recordingInjectMessage(window, WM_USER + 5, 1, 2, true);
    recordingInjectMessage(window, WM_DESTROY, 0, 0, false);
    MSG msg{};
    // The sent one runs inside PeekMessageA; the posted one is what PeekMessageA hands back.
    ASSERT_TRUE(PeekMessageA(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(messagesOf(window), (Messages{WM_USER + 5}));
    EXPECT_EQ(msg.message, (UINT)WM_DESTROY);
    DispatchMessageA(&msg);
    EXPECT_EQ(messagesOf(window), (Messages{WM_USER + 5, WM_DESTROY}));
    EXPECT_TRUE(PostMessageA(window, WM_USER, 0, 0)); // still alive
    drain();
}

TEST_F(PlatformTest, DisplayChangeIsSentToTopLevelWindowsOnlyWhenTheSizeDiffers) {
    HWND top = makeWindow();
    HWND child = makeWindow(top);
    ASSERT_NE(child, 0u);
    gReceived.clear();
    // One take-in each: only the newest change waiting in the inbox counts.
    for (int32_t width : {800, 800, 65535}) { // the same again: not told twice
        recordingInjectDisplayChange(width, width == 65535 ? 1 : 600);
        EXPECT_TRUE(drain().empty()); // sent, never queued
    }
    EXPECT_TRUE(messagesOf(child).empty());
    std::vector<Received> told = receivedBy(top);
    ASSERT_EQ(told.size(), 2u) << recordingLogText();
    EXPECT_EQ(told[0].message, (UINT)WM_DISPLAYCHANGE);
    EXPECT_EQ(told[0].lParam, 800 + (600 << 16));
    EXPECT_EQ((uint32_t)told[1].lParam, 0x0001FFFFu);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 65535);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1);
}

// A desktop's geometry reaches the desktop before the windows hear of its size, so that a window
// that asks on hearing gets the new size; a new corner of the same size is taken without a word.
TEST_F(PlatformTest, TheDesktopTakesTheNewGeometryBeforeTheWindowsAreToldOfItsSize) {
    HWND top = makeWindow();
    static std::vector<int32_t> sizesAsked;
    sizesAsked.clear();
    gReaction = [](HWND w, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_DISPLAYCHANGE)
            sizesAsked.push_back(GetSystemMetrics(SM_CXSCREEN));
        return DefWindowProcA(w, message, wParam, lParam);
    };
    gReceived.clear();
    recordingReset();
    inboxPostGeometry(DesktopGeometry{{100, 50, 800, 600}, {0, 0, 1920, 1080}, 24});
    drain();
    inboxPostGeometry(DesktopGeometry{{1120, 0, 800, 600}, {0, 0, 1920, 1080}, 24});
    drain();
    EXPECT_EQ(recordingLogLines({"useGeometry"}),
              (std::vector<std::string>{"useGeometry 800x600 at 100,50",
                                        "useGeometry 800x600 at 1120,0"}));
    std::vector<Received> told = receivedBy(top);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].message, (UINT)WM_DISPLAYCHANGE);
    EXPECT_EQ(told[0].wParam, 24u);
    EXPECT_EQ(sizesAsked, (std::vector<int32_t>{800}));
}

TEST_F(PlatformTest, CloseRequestAndSignalsPostCloseToEveryTopLevelWindow) {
    HWND a = makeWindow();
    HWND b = makeWindow();
    HWND child = makeWindow(a);
    gReceived.clear();
    recordingInjectCloseRequest();
    drain();
    // gReaction is null here, so WM_CLOSE falls through to DefWindowProcA, which destroys the
    // window.
    EXPECT_EQ(messagesOf(a), (Messages{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(messagesOf(b), (Messages{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    // The child gets no WM_CLOSE of its own, and no message either when its parent is destroyed.
    EXPECT_TRUE(messagesOf(child).empty());

    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        // Each signal needs a new window, because the one before was closed by its own signal.
        HWND window = makeWindow();
        gReceived.clear();
        std::raise(signalNumber); // the handler only notes it; this process goes on
        // Nothing may reach the procedure from within the signal handler; WM_CLOSE appears only
        // once the drain peeks.
        EXPECT_TRUE(messagesOf(window).empty());
        drain();
        EXPECT_EQ(messagesOf(window), (Messages{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}))
            << "signal " << signalNumber;
    }
}

// A signal that came before the core was reset belongs to the run before it: the next run's
// window is not closed by it, and a signal after the reset closes it as ever.
TEST_F(PlatformTest, ResetForgetsACloseSignalStillPending) {
    makeWindow(); // a window: the handlers are installed
    std::raise(SIGTERM);
    platformReset();
    recordingInstall();
    HWND window = makeWindow();
    ASSERT_NE(window, 0u);
    gReceived.clear();
    drain();
    EXPECT_EQ(messagesOf(window), Messages{}) << "closed by the signal before the reset";
    std::raise(SIGTERM);
    drain();
    EXPECT_EQ(messagesOf(window), (Messages{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(PlatformTest, MetricsImagesAndModule) {
    recordingSetScreenSize(1024, 768);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    EXPECT_EQ(GetSystemMetrics(2), 0);
    HICON icon = LoadIconA(0, IDI_APPLICATION);
    HCURSOR arrow = LoadCursorA(0, IDC_ARROW);
    EXPECT_NE(icon, 0u);
    EXPECT_NE(arrow, 0u);
    // A numbered resource gives no icon, in contrast to the predefined IDI_APPLICATION above.
    EXPECT_EQ(LoadIconA(0, STYLARA_INTRESOURCE(1)), 0u);
    EXPECT_NE(GetModuleHandleA(nullptr), 0u);
    EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA(nullptr));
}

TEST(ExitProcessTest, EndsWithTheGivenCode) {
    // EXPECT_EXIT runs the call in a child process, so the test program survives it. 255 is the
    // largest code that fits the eight bits of a POSIX exit status.
    for (UINT code : {0u, 3u, 255u})
        EXPECT_EXIT(ExitProcess(code), ::testing::ExitedWithCode((int)code), "");
}

} // namespace

// The tray icon record and its notifications, cursor placement and button events, and Sleep.
#include <errno.h>
#include <time.h>

#include <atomic>
#include <thread>

#include "platform/desktop_inbox.h"
#include "platform_fixture.h"

namespace {

constexpr UINT kCallback = WM_USER + 1;

NOTIFYICONDATAA record(HWND window, UINT id) {
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = id;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kCallback;
    data.hIcon = LoadIconA(0, IDI_APPLICATION);
    snprintf(data.szTip, sizeof data.szTip, "%s", "Stylara (RM=exit)");
    return data;
}

// The lParams of the callback messages the window received.
std::vector<LPARAM> notifications(HWND window) {
    std::vector<LPARAM> lParams;
    for (const Received& r : gReceived)
        if (r.window == window && r.message == kCallback)
            lParams.push_back(r.lParam);
    return lParams;
}

class TrayTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        window = makeWindow();
        data = record(window, 9);
        ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
        gReceived.clear();
    }
    void TearDown() override { Shell_NotifyIconA(NIM_DELETE, &data); }
    HWND window = 0;
    NOTIFYICONDATAA data{};
};

TEST_F(TrayTest, AddShowsTheTipDeleteHidesAndOnlyTheSameIconCanBeDeleted) {
    EXPECT_TRUE(recordingTrayIconShown());
    EXPECT_EQ(recordingTrayTip(), "Stylara (RM=exit)");
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &data)); // added once

    NOTIFYICONDATAA other = data;
    other.uID = 10;
    EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &other));
    EXPECT_TRUE(recordingTrayIconShown());

    EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &data));
    EXPECT_FALSE(recordingTrayIconShown());
    EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &data));
    EXPECT_EQ(
        recordingLogLines({"showTrayIcon", "hideTrayIcon"}),
        (std::vector<std::string>{
            "showTrayIcon " + std::to_string(data.hIcon) + " Stylara (RM=exit)", "hideTrayIcon"}));
}

TEST_F(TrayTest, ATipWithoutItsTerminatingZeroIsCut) {
    Shell_NotifyIconA(NIM_DELETE, &data);
    memset(data.szTip, 'a', sizeof data.szTip);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
    EXPECT_EQ(recordingTrayTip(), std::string(127, 'a'));
}

TEST_F(TrayTest, NotificationsGoToTheRecordWindowWithItsIdAndReleasesCountOnlyOverTheIcon) {
    struct Case {
        UINT mouse;
        bool over;
        bool posted;
    };
    const Case cases[] = {
        {WM_RBUTTONDOWN, true, true}, {WM_RBUTTONUP, true, true},   {WM_RBUTTONUP, false, false},
        {WM_LBUTTONDOWN, true, true}, {WM_LBUTTONUP, true, true},   {WM_LBUTTONUP, false, false},
        {WM_MBUTTONDOWN, true, true}, {WM_MBUTTONUP, false, false}, {WM_MBUTTONUP, true, true},
        {WM_MOUSEMOVE, false, false}, {WM_MOUSEMOVE, true, true},
    };
    std::vector<LPARAM> expected;
    for (const Case& c : cases) {
        recordingInjectTrayMouse(c.mouse, c.over);
        if (c.posted)
            expected.push_back((LPARAM)c.mouse);
        drain(); // one at a time, so that no move is merged here
    }
    EXPECT_EQ(notifications(window), expected);
    for (const Received& r : gReceived)
        EXPECT_EQ(r.wParam, 9u);
}

TEST_F(TrayTest, AFloodOfMovesDoesNotCrowdOutTheRightRelease) {
    for (int i = 0; i < 1000; ++i)
        recordingInjectTrayMouse(WM_MOUSEMOVE, true);
    recordingInjectTrayMouse(WM_RBUTTONDOWN, true);
    for (int i = 0; i < 1000; ++i)
        recordingInjectTrayMouse(WM_MOUSEMOVE, true);
    recordingInjectTrayMouse(WM_RBUTTONUP, true);
    drain();
    // All of it arrives in one take-in: the first move still waits when the others come, so they
    // are merged into it, and both clicks get through.
    EXPECT_EQ(notifications(window),
              (std::vector<LPARAM>{WM_MOUSEMOVE, WM_RBUTTONDOWN, WM_RBUTTONUP}));
}

// A desktop's service thread hands events over through the inbox; the program's take-in turns
// them into notifications under the same rules as events it takes in itself.
TEST_F(TrayTest, EventsFromAServiceThreadArriveInOrderWithMovesMergedAndReleasesOverTheIcon) {
    std::atomic<bool> posted{false};
    std::thread service([&posted] {
        for (int i = 0; i < 5000; ++i)
            inboxPostTrayPointer(WM_MOUSEMOVE, true);
        inboxPostTrayPointer(WM_RBUTTONDOWN, true);
        inboxPostTrayPointer(WM_RBUTTONUP, false); // left the icon before letting go
        inboxPostTrayPointer(WM_RBUTTONDOWN, true);
        for (int i = 0; i < 5000; ++i)
            inboxPostTrayPointer(WM_MOUSEMOVE, i % 2 == 0);
        inboxPostTrayPointer(WM_RBUTTONUP, true);
        posted = true;
    });
    // Takes in while the thread still posts: nothing may be lost or reordered on the way.
    while (!posted)
        drain();
    service.join();
    drain();
    std::vector<LPARAM> clicks;
    for (LPARAM lParam : notifications(window))
        if (lParam != WM_MOUSEMOVE)
            clicks.push_back(lParam);
    EXPECT_EQ(clicks, (std::vector<LPARAM>{WM_RBUTTONDOWN, WM_RBUTTONDOWN, WM_RBUTTONUP}));
    EXPECT_TRUE(inboxEmpty());
}

// Moves that wait together in the inbox are one move, where the pointer is now: one merged after
// the pointer left the icon posts nothing for the icon, one merged after it came back posts one.
TEST_F(TrayTest, AMoveMergedInTheInboxSaysWhereThePointerIsNow) {
    struct Case {
        const char* name;
        std::vector<std::pair<UINT, bool>> events; // posted by the service thread, taken in once
        std::vector<LPARAM> notified;
    };
    const Case cases[] = {
        {"over, then away", {{WM_MOUSEMOVE, true}, {WM_MOUSEMOVE, false}}, {}},
        {"away, then over", {{WM_MOUSEMOVE, false}, {WM_MOUSEMOVE, true}}, {WM_MOUSEMOVE}},
        {"over, a press, then away",
         {{WM_MOUSEMOVE, true},
          {WM_LBUTTONDOWN, true},
          {WM_MOUSEMOVE, true},
          {WM_MOUSEMOVE, false}},
         {WM_MOUSEMOVE, WM_LBUTTONDOWN}},
    };
    for (const Case& c : cases) {
        gReceived.clear();
        for (const auto& event : c.events)
            inboxPostTrayPointer(event.first, event.second);
        drain();
        EXPECT_EQ(notifications(window), c.notified) << c.name;
        EXPECT_TRUE(inboxEmpty()) << c.name;
    }
}

TEST_F(TrayTest, InboxWaitsForRoomInTheQueueAndTellsOnlyTheLatestDisplaySize) {
    gReaction = [](HWND w, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        return message == WM_CLOSE ? 0 : DefWindowProcA(w, message, wParam, lParam);
    };
    int filled = 0;
    while (PostMessageA(window, WM_USER + 7, 0, 0))
        ++filled;
    ASSERT_GT(filled, 0);
    inboxPostTrayPointer(WM_RBUTTONDOWN, true);
    inboxPostTrayPointer(WM_RBUTTONUP, true);
    inboxPostGeometry(DesktopGeometry{{0, 0, 800, 600}, {0, 0, 800, 600}, 24});
    inboxPostGeometry(DesktopGeometry{{0, 0, 1024, 768}, {0, 0, 1024, 768}, 24});
    inboxPostClose();

    std::vector<MSG> taken = drain();
    ASSERT_EQ(taken.size(), (size_t)filled + 3);
    // The queue was full: the clicks and the close came only as room was made, after the
    // messages that were there first.
    for (int i = 0; i < filled; ++i)
        EXPECT_EQ(taken[(size_t)i].message, WM_USER + 7u);
    EXPECT_EQ(notifications(window), (std::vector<LPARAM>{WM_RBUTTONDOWN, WM_RBUTTONUP}));
    EXPECT_EQ(taken.back().message, (UINT)WM_CLOSE);
    std::vector<LPARAM> sizes;
    for (const Received& r : receivedBy(window))
        if (r.message == WM_DISPLAYCHANGE)
            sizes.push_back(r.lParam);
    EXPECT_EQ(sizes, (std::vector<LPARAM>{1024u | (768u << 16)}));
    EXPECT_TRUE(inboxEmpty());
}

TEST_F(TrayTest, NoNotificationsWithoutMessageFlagOrAfterDelete) {
    Shell_NotifyIconA(NIM_DELETE, &data);
    recordingInjectTrayMouse(WM_RBUTTONUP, true);
    drain();
    data.uFlags = NIF_ICON | NIF_TIP;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
    recordingInjectTrayMouse(WM_RBUTTONUP, true);
    drain();
    EXPECT_TRUE(notifications(window).empty());
}

TEST_F(PlatformTest, MouseEventGivesOneButtonEventPerFlagInFixedOrder) {
    struct Case {
        DWORD flags;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {0x8000, {}},
        {0x800C, {"button 1 up", "button 3 down"}},
        {0x8022, {"button 1 down", "button 2 down"}},
        {0x807E,
         {"button 1 down", "button 1 up", "button 3 down", "button 3 up", "button 2 down",
          "button 2 up"}},
        {0x0001, {}}, // a move alone: the position comes from SetCursorPos
    };
    for (const Case& c : cases) {
        recordingReset();
        mouse_event(c.flags, 5, 6, 0, 0);
        EXPECT_EQ(recordingLogLines({"button", "placeCursor"}), c.lines) << std::hex << c.flags;
    }
}

// The core keeps every placement on the primary monitor, at the size the desktop last told it:
// its answer to the screen size (when the desktop opens, and at every GetSystemMetrics) or a
// geometry it took. The mapping's maximum (x = width) would otherwise reach the first column of
// a monitor to the right. Without a size told, the desktop gets the values as they are.
TEST_F(PlatformTest, SetCursorPosKeepsThePointerOnThePrimaryTheDesktopLastTold) {
    struct Step {
        const char* what;
        void (*change)();
        int32_t x, y;
        const char* placed;
    };
    const Step steps[] = {
        {"opened at 1920 x 1080: the mapping's maximum", nullptr, 1920, 1080,
         "placeCursor 1919,1079"},
        {"inside: as it is", nullptr, 5, 1079, "placeCursor 5,1079"},
        {"32-bit ends", nullptr, -2147483647 - 1, 2147483647, "placeCursor 0,1079"},
        {"a geometry taken in: 640 x 480",
         [] {
             recordingInjectDisplayChange(640, 480);
             drain();
         },
         1000, -3, "placeCursor 639,0"},
        {"an answer to GetSystemMetrics: 800 x 600 (nobody told the windows)",
         [] {
             recordingSetScreenSize(800, 600);
             EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
         },
         800, 600, "placeCursor 799,599"},
        {"no size: the desktop keeps what it can carry",
         [] {
             recordingSetScreenSize(0, 0);
             EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 0);
         },
         -2147483647 - 1, 2147483647, "placeCursor -2147483648,2147483647"},
    };
    for (const Step& step : steps) {
        if (step.change != nullptr)
            step.change();
        recordingReset();
        SetCursorPos(step.x, step.y);
        EXPECT_EQ(recordingLogLines({"placeCursor"}), std::vector<std::string>{step.placed})
            << step.what;
    }
}

} // namespace

// Sleep is checked through the clock it asks for, not through the clock on the wall: a signal
// that interrupts the pause must not cut it short.
namespace {
std::vector<timespec> gAsked;
int gInterruptions = 0;
} // namespace

extern "C" int __real_nanosleep(const timespec* wanted, timespec* left);
extern "C" int __wrap_nanosleep(const timespec* wanted, timespec* left) {
    gAsked.push_back(*wanted);
    if (gInterruptions > 0) {
        --gInterruptions;
        // As if a signal came a third of the way in.
        int64_t total = (int64_t)wanted->tv_sec * 1000000000 + wanted->tv_nsec;
        int64_t rest = total - total / 3;
        left->tv_sec = (time_t)(rest / 1000000000);
        left->tv_nsec = (long)(rest % 1000000000);
        errno = EINTR;
        return -1;
    }
    timespec none{0, 0};
    return __real_nanosleep(&none, nullptr);
}

namespace {

TEST(SleepTest, MakesTheWholePauseAcrossInterruptions) {
    gAsked.clear();
    gInterruptions = 2;
    Sleep(4500);
    ASSERT_EQ(gAsked.size(), 3u);
    EXPECT_EQ(gAsked[0].tv_sec, 4);
    EXPECT_EQ(gAsked[0].tv_nsec, 500000000L);
    EXPECT_EQ(gAsked[1].tv_sec, 3); // two thirds of 4.5 s left
    EXPECT_EQ(gAsked[1].tv_nsec, 0L);
    EXPECT_EQ(gAsked[2].tv_sec, 2);
    EXPECT_EQ(gAsked[2].tv_nsec, 0L);

    gAsked.clear();
    Sleep(0xFFFFFFFFu); // about 49.7 days, asked in one piece
    ASSERT_EQ(gAsked.size(), 1u);
    EXPECT_EQ(gAsked[0].tv_sec, 4294967);
    EXPECT_EQ(gAsked[0].tv_nsec, 295000000L);
}

} // namespace

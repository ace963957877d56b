// The program end to end in one process: start-up order, the main loop's passes, the ways out.
// Every scenario ends the program by one of its real exits; the expectations are ordered traces.
#include <unistd.h>

#include <gtest/gtest.h>

#include "recording_desktop.h"
#include "scenario.h"
#include "usb_emulation.h"

namespace {

using Lines = std::vector<std::string>;

const char kIconRecord[] = "cbSize=152 hWnd=4097 uID=0 uFlags=7 uCallbackMessage=1025 "
                           "hIcon=163584 szTip=\"Stylara (RM=exit)\") = 1";

std::string trayCall(const char* request) {
    return std::string("Shell_NotifyIconA(") + request + ", " + kIconRecord;
}

// The lines from the first one starting with `from` to the end.
Lines tailFrom(const ScenarioOutcome& outcome, const std::string& from) {
    for (size_t i = 0; i < outcome.trace.size(); ++i)
        if (outcome.trace[i].compare(0, from.size(), from) == 0)
            return Lines(outcome.trace.begin() + (long)i, outcome.trace.end());
    return {};
}

std::string joined(const ScenarioOutcome& outcome) {
    std::string text;
    for (const std::string& line : outcome.trace)
        text += line + "\n";
    return text;
}

void clickAtRead(int32_t n, int32_t at) {
    if (n == at)
        rightClickTrayIcon();
}

TEST(Scenario, WithoutDeviceTheIconIsShownAndRemovedAndTheExitCodeIsOne) {
    ScenarioOutcome outcome = runScenario("stylara", [] {});
    ASSERT_TRUE(endedWith(outcome, 1));
    Lines expected = {
        "LoadCursorA(0, 32512) = 229120",
        "LoadIconA(0, 32512) = 163584",
        "GetModuleHandleA((null)) = 65536",
        "RegisterClassA(style=0x2000 proc=windowProc clsExtra=0 wndExtra=0 instance=65536 "
        "icon=163584 cursor=229120 background=0 menu=(null) class=\"TVQ HID\") = 49152",
        "CreateWindowExA(exStyle=0 class=\"TVQ HID\" name=\"Stylara\" style=0 x=0 y=0 "
        "width=-2147483648 height=-2147483648 parent=0 menu=0 instance=65536 param=(null))",
        "DefWindowProcA(4097, 129, 0, 0)", // WM_NCCREATE
        "DefWindowProcA(4097, 1, 0, 0)",   // WM_CREATE
        "CreateWindowExA = 4097",
        "GetSystemMetrics(0) = 1920",
        "GetSystemMetrics(1) = 1080",
        "LoadIconA(0, 32512) = 163584",
        trayCall("NIM_ADD"),
        "GetCommandLineA() = \"stylara\"",
        "usb_init()",
        "usb_find_busses() = -2", // no /dev/bus/usb at all
        "usb_find_devices() = 0",
        trayCall("NIM_DELETE"),
        "ExitProcess(1)",
    };
    EXPECT_EQ(outcome.trace, expected);

    // A device is there, but not the one asked for: the walk opens nothing.
    ScenarioOutcome other = runScenario("stylara /vid:70000", [] { addDefaultDevice(); });
    ASSERT_TRUE(endedWith(other, 1));
    Lines tail = {"usb_get_busses() = 001", trayCall("NIM_DELETE"), "ExitProcess(1)"};
    EXPECT_EQ(tailFrom(other, "usb_get_busses"), tail);
}

TEST(Scenario, WorkedExampleThroughTheWholeProgram) {
    ScenarioOutcome outcome = runScenario("stylara /tot:50", [] {
        int tablet = addDefaultDevice();
        defaultReport(tablet, 0, 5, 4660, 1383);
        defaultReport(tablet, 0, 2, 0xFFFF, 6000); // X above the maximum: pinned to 10000
        defaultReport(tablet, 0, 2, 10000, 6000);
        defaultReport(tablet, 0, 0, 5000, 3000);
        onRead([](int32_t n) { clickAtRead(n, 5); });
    });
    ASSERT_TRUE(endedWith(outcome, 0));
    Lines expected = {
        "SetCursorPos(894, 248)",   "mouse_event(0x8022, 894, 248, 0, 0)",
        "SetCursorPos(1920, 1080)", "mouse_event(0x804C, 1920, 1080, 0, 0)",
        "SetCursorPos(1920, 1080)", "mouse_event(0x8000, 1920, 1080, 0, 0)",
        "SetCursorPos(960, 540)",   "mouse_event(0x8010, 960, 540, 0, 0)",
    };
    EXPECT_EQ(linesWith(outcome, {"SetCursorPos", "mouse_event"}), expected);
}

// Settings that validation changes reach the program: the read asks for the largest report
// (len 100 is cut to 64) and the zoom halves the X range (mx 10000 with dx 2 spans 0..5000).
TEST(Scenario, StartUpAppliesTheValidatedSettings) {
    ScenarioOutcome outcome = runScenario("stylara /len:100 /dx:2 /tot:50", [] {
        int tablet = addDefaultDevice();
        uint8_t report[64] = {0x10, 0, 0xC4, 0x09, 0xB8, 0x0B}; // X 2500, Y 3000
        usbEmuReport(tablet, 0, report, 64);
        onRead([](int32_t n) { clickAtRead(n, 2); });
    });
    ASSERT_TRUE(endedWith(outcome, 0));
    Lines expected = {
        "usb_interrupt_read(#1, ep=0x81, size=64, timeout=50) = 64",
        "SetCursorPos(960, 540)",
        "usb_interrupt_read(#1, ep=0x81, size=64, timeout=50) = -110",
    };
    EXPECT_EQ(linesWith(outcome, {"usb_interrupt_read", "SetCursorPos"}), expected);
}

// The click arrives while the first read waits: that pass still injects its report, pauses and
// drains; the chain notification -> WM_DESTROY -> quit message runs in the one drain.
TEST(Scenario, RightClickWhileAReadWaitsEndsThatPass) {
    ScenarioOutcome outcome = runScenario("stylara", [] {
        int tablet = addDefaultDevice();
        defaultReport(tablet, 0, 1, 5000, 3000);
        onRead([](int32_t n) { clickAtRead(n, 1); });
    });
    ASSERT_TRUE(endedWith(outcome, 0));
    Lines expected = {
        "usb_interrupt_read(#1, ep=0x81, size=8, timeout=500) = 8",
        "SetCursorPos(960, 540)",
        "mouse_event(0x8002, 960, 540, 0, 0)",
        "Sleep(10)",
        "PeekMessageA(0, 0, 0, 1) = 1 {4097, 1025, 0, 516}",
        "TranslateMessage(1025)",
        "DispatchMessageA {4097, 1025, 0, 516}",
        "PeekMessageA(0, 0, 0, 1) = 1 {4097, 1025, 0, 517}",
        "TranslateMessage(1025)",
        "DispatchMessageA {4097, 1025, 0, 517}",
        trayCall("NIM_DELETE"),
        "PostMessageA(4097, 2, 0, 0) = 1",
        "PeekMessageA(0, 0, 0, 1) = 1 {4097, 2, 0, 0}",
        "TranslateMessage(2)",
        "DispatchMessageA {4097, 2, 0, 0}",
        "PostQuitMessage(0)",
        "PeekMessageA(0, 0, 0, 1) = 1 {0, 18, 0, 0}",
        "TranslateMessage(18)",
        "DispatchMessageA {0, 18, 0, 0}",
        "PeekMessageA(0, 0, 0, 1) = 0",
        "usb_release_interface(#1, 0) = 0",
        "usb_close(#1) = 0",
        "ExitProcess(0)",
    };
    EXPECT_EQ(tailFrom(outcome, "usb_interrupt_read"), expected);
}

// Accepted, foreign (ID 0x11) and short transfers: the pause follows each of them when wts is
// not 0, and is never made when it is.
void arrangeMixedTransfers() {
    int tablet = addDefaultDevice();
    defaultReport(tablet, 0, 0, 5000, 3000);
    defaultReport(tablet, 0, 0, 5000, 3000, 0x11);
    usbEmuReport(tablet, 0, {0x10, 0, 0x88, 0x13, 0xB8});
    onRead([](int32_t n) { clickAtRead(n, 3); });
}

TEST(Scenario, PauseFollowsEveryTransferUnlessItIsZero) {
    ScenarioOutcome paused = runScenario("stylara /wts:10", arrangeMixedTransfers);
    ASSERT_TRUE(endedWith(paused, 0));
    Lines expected = {
        "usb_interrupt_read(#1, ep=0x81, size=8, timeout=500) = 8",
        "SetCursorPos(960, 540)",
        "Sleep(10)",
        "usb_interrupt_read(#1, ep=0x81, size=8, timeout=500) = 8",
        "Sleep(10)",
        "usb_interrupt_read(#1, ep=0x81, size=8, timeout=500) = 5",
        "Sleep(10)",
    };
    EXPECT_EQ(linesWith(paused, {"usb_interrupt_read", "SetCursorPos", "Sleep"}), expected);

    ScenarioOutcome unpaused = runScenario("stylara /wts:0", arrangeMixedTransfers);
    ASSERT_TRUE(endedWith(unpaused, 0));
    EXPECT_EQ(linesWith(unpaused, {"Sleep"}), Lines{});
    EXPECT_EQ(linesWith(unpaused, {"usb_interrupt_read"}).size(), 3u);
}

TEST(Scenario, EveryWaitingMessageIsDispatchedInOneDrain) {
    ScenarioOutcome outcome = runScenario("stylara /tot:50", [] {
        int tablet = addDefaultDevice();
        (void)tablet;
        onRead([](int32_t n) {
            if (n == 1) {
                recordingInjectTrayMouse(WM_LBUTTONDOWN, true);
                recordingInjectTrayMouse(WM_LBUTTONUP, true);
                recordingInjectTrayMouse(WM_RBUTTONDOWN, true);
                // The right release with a high bit set is another notification: all 32 bits
                // of lParam are compared.
                recordingInjectMessage(scenarioWindow(), 1025, 0, 0x10000 | WM_RBUTTONUP, false);
            }
            clickAtRead(n, 2);
        });
    });
    ASSERT_TRUE(endedWith(outcome, 0));
    Lines expected = {
        "usb_interrupt_read(#1, ep=0x81, size=8, timeout=50) = -110",
        "DispatchMessageA {4097, 1025, 0, 513}",
        "DispatchMessageA {4097, 1025, 0, 514}",
        "DispatchMessageA {4097, 1025, 0, 516}",
        "DispatchMessageA {4097, 1025, 0, 66053}",
        "usb_interrupt_read(#1, ep=0x81, size=8, timeout=50) = -110",
        "DispatchMessageA {4097, 1025, 0, 516}",
        "DispatchMessageA {4097, 1025, 0, 517}",
        "DispatchMessageA {4097, 2, 0, 0}",
        "DispatchMessageA {0, 18, 0, 0}",
        "usb_release_interface(#1, 0) = 0",
    };
    EXPECT_EQ(linesWith(outcome, {"usb_interrupt_read", "DispatchMessageA", "usb_release"}),
              expected);
}

TEST(Scenario, DisplayChangeScalesTheNextReport) {
    ScenarioOutcome outcome = runScenario("stylara /tot:50", [] {
        int tablet = addDefaultDevice();
        defaultReport(tablet, 0, 0, 4660, 1383);
        defaultReport(tablet, 0, 0, 4660, 1383);
        defaultReport(tablet, 0, 0, 4660, 1383);
        onRead([](int32_t n) {
            if (n == 1)
                recordingInjectDisplayChange(800, 600);
            if (n == 2) // both halves above 32767: read as unsigned 16-bit numbers
                recordingInjectDisplayChange(40000, 40000);
            clickAtRead(n, 4);
        });
    });
    ASSERT_TRUE(endedWith(outcome, 0));
    Lines expected = {"SetCursorPos(894, 248)", "SetCursorPos(372, 138)",
                      "SetCursorPos(18640, 9220)"};
    EXPECT_EQ(linesWith(outcome, {"SetCursorPos"}), expected);
}

// Other ways a window message ends the program: the loop ends at the end of that pass and the
// device is released and closed, but the icon is not removed (no NIM_DELETE).
struct OutsideEnd {
    const char* name;
    UINT message;
    bool sent;
    bool asSignal; // a polite request to end, which posts WM_CLOSE to the window
};
OutsideEnd gOutsideEnd;

TEST(Scenario, MessagesFromOutsideEndTheLoopAndLeaveTheIcon) {
    const OutsideEnd cases[] = {
        {"WM_DESTROY posted", WM_DESTROY, false, false},
        {"WM_DESTROY sent", WM_DESTROY, true, false},
        {"WM_CLOSE posted", WM_CLOSE, false, false},
        {"WM_CLOSE sent", WM_CLOSE, true, false},
        {"WM_QUIT posted to the window", WM_QUIT, false, false},
        {"close request (signal)", 0, false, true},
    };
    for (const OutsideEnd& c : cases) {
        SCOPED_TRACE(c.name);
        gOutsideEnd = c;
        ScenarioOutcome outcome = runScenario("stylara /tot:50", [] {
            addDefaultDevice();
            onRead([](int32_t n) {
                if (n != 2)
                    return;
                if (gOutsideEnd.asSignal)
                    recordingInjectCloseRequest();
                else
                    recordingInjectMessage(scenarioWindow(), gOutsideEnd.message, 0, 0,
                                           gOutsideEnd.sent);
            });
        });
        ASSERT_TRUE(endedWith(outcome, 0));
        EXPECT_EQ(linesWith(outcome, {"usb_interrupt_read"}).size(), 2u) << joined(outcome);
        EXPECT_EQ(linesWith(outcome, {"Shell_NotifyIconA"}), Lines{trayCall("NIM_ADD")});
        Lines end = {"PostQuitMessage(0)", "usb_release_interface(#1, 0) = 0", "usb_close(#1) = 0",
                     "ExitProcess(0)"};
        EXPECT_EQ(linesWith(outcome, {"PostQuitMessage", "usb_release", "usb_close", "Exit"}), end);
    }
}

// After an unplug every read fails; the loop runs on (pause, drain) until the right click, and
// shutdown still releases and closes the old handle.
TEST(Scenario, UnpluggedDeviceKeepsTheLoopRunningUntilTheRightClick) {
    ScenarioOutcome outcome = runScenario("stylara /tot:50", [] {
        int tablet = addDefaultDevice();
        defaultReport(tablet, 0, 1, 5000, 3000);
        usbEmuUnplug(tablet, 0);
        onRead([](int32_t n) { clickAtRead(n, 6); });
    });
    ASSERT_TRUE(endedWith(outcome, 0));
    Lines reads = linesWith(outcome, {"usb_interrupt_read"});
    ASSERT_EQ(reads.size(), 6u) << joined(outcome);
    EXPECT_EQ(reads[0], "usb_interrupt_read(#1, ep=0x81, size=8, timeout=50) = 8");
    for (size_t i = 1; i < reads.size(); ++i)
        EXPECT_NE(reads[i].find(") = -"), std::string::npos) << reads[i];
    EXPECT_EQ(linesWith(outcome, {"Sleep"}).size(), 6u);
    EXPECT_EQ(linesWith(outcome, {"SetCursorPos"}).size(), 1u);
    EXPECT_EQ(linesWith(outcome, {"usb_release_interface", "usb_close"}).size(), 2u);
}

// The runner's watchdog: a program stuck in its second read is stopped at the time limit, and
// the failure shows the trace as far as it got.
TEST(ScenarioRunner, AProgramThatDoesNotEndIsStoppedWithItsTraceSoFar) {
    ScenarioOutcome outcome = runScenario(
        "stylara /tot:50",
        [] {
            addDefaultDevice();
            onRead([](int32_t n) {
                while (n == 2)
                    pause();
            });
        },
        2);
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_FALSE(outcome.ran);
    EXPECT_EQ(linesWith(outcome, {"usb_interrupt_read"}),
              Lines{"usb_interrupt_read(#1, ep=0x81, size=8, timeout=50) = -110"});
    ::testing::AssertionResult ended = endedWith(outcome, 0);
    EXPECT_FALSE(ended);
    std::string message = ended.message();
    EXPECT_NE(message.find("did not end within 2 s and was stopped"), std::string::npos) << message;
    EXPECT_NE(message.find("GetCommandLineA() = \"stylara /tot:50\""), std::string::npos)
        << message;
}

} // namespace

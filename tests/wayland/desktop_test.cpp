// The Wayland desktop linked into a test, against a real headless sway: the outputs as sway
// reports them, and a mode change, seen through the window procedure and the uinput device
// (its libevdev calls recorded by link-time wrappers; these machines have no /dev/uinput).
// Each test needs a process of its own (the desktop connects once per process); CTest runs them
// that way.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/shell.h"
#include "child_process.h"
#include "evdev_wraps.h"
#include "message_pump.h"
#include "platform/desktop_choice.h"
#include "platform/win32.h"
#include "pointer/inject.h"
#include "settings/settings.h"
#include "sway_session.h"
#include "trace.h"

namespace {

using Lines = std::vector<std::string>;

struct Rect {
    int32_t x, y, width, height;
};

// The rect of each active output in `swaymsg -t get_outputs -r` (JSON), in sway's order.
std::vector<Rect> swayOutputs(const SwaySession* session) {
    static char json[65536];
    std::vector<Rect> rects;
    if (sessionToolOutput(session, "swaymsg -r -t get_outputs", json, sizeof json) != 0)
        return rects;
    for (const char* at = strstr(json, "\"rect\""); at != nullptr;
         at = strstr(at + 1, "\"rect\"")) {
        Rect r{};
        if (sscanf(at, "\"rect\": { \"x\": %d, \"y\": %d, \"width\": %d, \"height\": %d", &r.x,
                   &r.y, &r.width, &r.height) == 4)
            rects.push_back(r);
    }
    return rects;
}

// An axis of this many pixels: four device values per pixel.
std::string rangeLine(const char* axis, int32_t size) {
    return std::string("libevdev_enable_event_code(EV_ABS, ") + axis + ", 0.." +
           std::to_string(4 * size - 1) + ")";
}

// The events of a placement on pixel (x, y) of the box, sent as its first device values.
Lines placed(int32_t x, int32_t y) {
    return {"write(EV_ABS, ABS_X, " + std::to_string(4 * x) + ")",
            "write(EV_ABS, ABS_Y, " + std::to_string(4 * y) + ")"};
}

Lines ranges() {
    return traceLines({"libevdev_enable_event_code(EV_ABS"});
}

class WaylandDesktop : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sessionStart(&session, kSwayHeadless, nullptr)) << "sway did not start";
        sessionUse(&session);
        unsetenv("DISPLAY");
        setenv("STYLARA_DESKTOP", "", 1); // chosen from WAYLAND_DISPLAY
        desktopInstallForSession();
        parseCommandLine(CommandLineArguments{0, nullptr}, gSettings);
        gLayout = validateSettings(gSettings);
        traceReset();
    }
    void TearDown() override {
        if (platformDesktop() == &kWaylandDesktop)
            platformDesktop()->close();
        sessionStop(&session);
    }

    // The program's own start: the hidden window (which opens the desktop) and the screen size.
    void startProgram() {
        createHiddenWindow();
        gScreenSize.width = (uint32_t)GetSystemMetrics(SM_CXSCREEN);
        gScreenSize.height = (uint32_t)GetSystemMetrics(SM_CYSCREEN);
        ASSERT_EQ(platformDesktop(), &kWaylandDesktop);
    }

    // Waits until sway reports `count` outputs.
    std::vector<Rect> outputsWhenThere(size_t count) {
        std::vector<Rect> rects;
        int64_t end = childNowMs() + 15000;
        while ((rects = swayOutputs(&session)).size() != count && childNowMs() < end)
            Sleep(20);
        return rects;
    }

    SwaySession session{};
};

TEST_F(WaylandDesktop, OneOutputGivesItsSizeAndOrigin) {
    std::vector<Rect> rects = outputsWhenThere(1);
    ASSERT_EQ(rects.size(), 1u);
    startProgram();
    EXPECT_EQ(gScreenSize.width, (uint32_t)rects[0].width);
    EXPECT_EQ(gScreenSize.height, (uint32_t)rects[0].height);
    EXPECT_EQ(ranges(),
              (Lines{rangeLine("ABS_X", rects[0].width), rangeLine("ABS_Y", rects[0].height)}));
    traceReset();
    SetCursorPos(100, 50);
    EXPECT_EQ(traceLines({"write"}),
              (Lines{"write(EV_ABS, ABS_X, 400)", "write(EV_ABS, ABS_Y, 200)",
                     "write(EV_SYN, SYN_REPORT, 0)"}));
    // The button order of mouse_event, as on X11.
    traceReset();
    mouse_event(MOUSEEVENTF_ABSOLUTE | 0x7E, 0, 0, 0, 0);
    EXPECT_EQ(traceLines({"write(EV_KEY"}),
              (Lines{"write(EV_KEY, BTN_LEFT, 1)", "write(EV_KEY, BTN_LEFT, 0)",
                     "write(EV_KEY, BTN_RIGHT, 1)", "write(EV_KEY, BTN_RIGHT, 0)",
                     "write(EV_KEY, BTN_MIDDLE, 1)", "write(EV_KEY, BTN_MIDDLE, 0)"}));
}

TEST_F(WaylandDesktop, TwoOutputsSideBySideMakeOneBoxButThePointerStaysOnThePrimary) {
    // Both placed: sway arranges an output without a position of its own after the others.
    ASSERT_EQ(sessionTool(&session, "swaymsg create_output && swaymsg output HEADLESS-1 pos 0 0 && "
                                    "swaymsg output HEADLESS-2 mode 800x600 pos 1280 0"),
              0);
    std::vector<Rect> rects = outputsWhenThere(2);
    ASSERT_EQ(rects.size(), 2u);
    // Wait for the mode and position to settle in sway's own report.
    int64_t end = childNowMs() + 15000;
    while (!(rects[1].width == 800 && rects[1].x == rects[0].width) && childNowMs() < end) {
        Sleep(20);
        rects = swayOutputs(&session);
    }
    ASSERT_EQ(rects.size(), 2u);
    ASSERT_EQ(rects[0].x, 0);
    ASSERT_EQ(rects[1].x, rects[0].width);
    startProgram();
    EXPECT_EQ(gScreenSize.width, (uint32_t)rects[0].width);
    EXPECT_EQ(gScreenSize.height, (uint32_t)rects[0].height);
    int32_t boxHeight = rects[0].height > rects[1].height ? rects[0].height : rects[1].height;
    EXPECT_EQ(ranges(), (Lines{rangeLine("ABS_X", rects[0].width + rects[1].width),
                               rangeLine("ABS_Y", boxHeight)}));
    // A place right of the primary stays in its last column: the second output is never
    // reached. The device's far corner (x = mx, y = my) maps to one past the primary's last
    // pixel, which is kept on its last pixel too; asked again, that pixel is sent as its
    // second value (the kernel would drop an equal one).
    int32_t lastX = rects[0].width - 1, lastY = rects[0].height - 1;
    traceReset();
    SetCursorPos(rects[0].width + 10, 20);
    mapAndInject(RawSample{gSettings.mx, gSettings.my, 0}, gScreenSize.width, gScreenSize.height);
    SetCursorPos(rects[0].width, rects[0].height);
    Lines expected = placed(lastX, 20);
    for (const std::string& line : placed(lastX, lastY))
        expected.push_back(line);
    expected.push_back("write(EV_ABS, ABS_X, " + std::to_string(4 * lastX + 1) + ")");
    expected.push_back("write(EV_ABS, ABS_Y, " + std::to_string(4 * lastY) + ")");
    EXPECT_EQ(traceLines({"write(EV_ABS"}), expected);
}

TEST_F(WaylandDesktop, AModeChangeIsADisplayChangeANewDeviceAndTheNextPlacementScaled) {
    std::vector<Rect> rects = outputsWhenThere(1);
    ASSERT_EQ(rects.size(), 1u);
    ASSERT_NE(rects[0].width, 1024);
    startProgram();
    traceReset();
    ASSERT_EQ(sessionTool(&session, "swaymsg output HEADLESS-1 mode 1024x768"), 0);
    ASSERT_TRUE(pumpUntil([] { return gScreenSize.width == 1024 && gScreenSize.height == 768; }))
        << "no WM_DISPLAYCHANGE with 1024 x 768; screen is " << gScreenSize.width << " x "
        << gScreenSize.height;
    EXPECT_EQ(traceLines({"libevdev_uinput", "libevdev_enable_event_code(EV_ABS"}),
              (Lines{"libevdev_uinput_destroy()", rangeLine("ABS_X", 1024), rangeLine("ABS_Y", 768),
                     "libevdev_uinput_create_from_device(managed) = 0"}));
    EXPECT_EQ(evdevWrapLiveDevices(), 1);

    // The middle of the device's range is the middle of the new screen.
    traceReset();
    mapAndInject(RawSample{gSettings.mx / 2, gSettings.my / 2, 0}, gScreenSize.width,
                 gScreenSize.height);
    EXPECT_EQ(traceLines({"write(EV_ABS"}), placed(512, 384));
}

} // namespace

namespace {

TEST_F(WaylandDesktop, AnOutputAddedGrowsTheDeviceButTheScreenStaysThePrimary) {
    std::vector<Rect> before = outputsWhenThere(1);
    ASSERT_EQ(before.size(), 1u);
    startProgram();
    traceReset();
    ASSERT_EQ(sessionTool(&session, "swaymsg create_output"), 0);
    std::vector<Rect> rects = outputsWhenThere(2);
    ASSERT_EQ(rects.size(), 2u);
    int32_t right = 0, bottom = 0;
    for (const Rect& r : rects) {
        right = std::max(right, r.x + r.width);
        bottom = std::max(bottom, r.y + r.height);
    }
    Lines grown = {rangeLine("ABS_X", right), rangeLine("ABS_Y", bottom)};
    ASSERT_TRUE(pumpUntil([&] { return ranges() == grown; })) << traceText();
    EXPECT_EQ(
        traceLines({"libevdev_uinput"}),
        (Lines{"libevdev_uinput_destroy()", "libevdev_uinput_create_from_device(managed) = 0"}));
    EXPECT_EQ(gScreenSize.width, (uint32_t)before[0].width);
    EXPECT_EQ(gScreenSize.height, (uint32_t)before[0].height);
}

} // namespace

namespace {

TEST_F(WaylandDesktop, WithoutASessionBusThereIsNoIconAndTheRestRuns) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/stylara-bus", 1);
    startProgram();
    addTrayIcon(); // no bus to show it on: nothing happens, nothing waits
    traceReset();
    ASSERT_EQ(sessionTool(&session, "swaymsg output HEADLESS-1 mode 800x600"), 0);
    ASSERT_TRUE(pumpUntil([] { return gScreenSize.width == 800 && gScreenSize.height == 600; }));
    SetCursorPos(799, 599);
    EXPECT_EQ(traceLines({"write(EV_ABS"}), placed(799, 599));
    removeTrayIcon();
}

} // namespace

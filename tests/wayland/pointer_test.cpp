// The Wayland desktop's pointer: the uinput device it makes for a layout of outputs, and the
// events it writes, with every libevdev call recorded by link-time wrappers (no /dev/uinput).
// The device has four values per pixel: pixel p is sent as 4p, or as 4p + 1 when it repeats.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "evdev_wraps.h"
#include "platform/wayland/wayland_state.h"
#include "trace.h"

namespace {

using Lines = std::vector<std::string>;

WaylandLayout layoutOf(const std::vector<WaylandOutputBox>& outputs) {
    WaylandLayout layout{};
    waylandComputeLayout(outputs.data(), (int32_t)outputs.size(), &layout);
    return layout;
}

// The largest value of an axis of this many pixels: four values per pixel while they fit.
int32_t rangeMaximum(int32_t pixels) {
    return pixels <= INT32_MAX / 4 ? 4 * pixels - 1 : pixels - 1;
}

Lines creation(int32_t width, int32_t height) {
    return {"libevdev_new()",
            "libevdev_set_name(Stylara pointer)",
            "libevdev_set_id_bustype(0x06)",
            "libevdev_enable_event_type(EV_ABS)",
            "libevdev_enable_event_code(EV_ABS, ABS_X, 0.." + std::to_string(rangeMaximum(width)) +
                ")",
            "libevdev_enable_event_code(EV_ABS, ABS_Y, 0.." + std::to_string(rangeMaximum(height)) +
                ")",
            "libevdev_enable_event_type(EV_KEY)",
            "libevdev_enable_event_code(EV_KEY, BTN_LEFT)",
            "libevdev_enable_event_code(EV_KEY, BTN_RIGHT)",
            "libevdev_enable_event_code(EV_KEY, BTN_MIDDLE)",
            "libevdev_uinput_create_from_device(managed) = 0"};
}

// The events of one placement, as device values.
Lines placement(int32_t absX, int32_t absY) {
    return {"write(EV_ABS, ABS_X, " + std::to_string(absX) + ")",
            "write(EV_ABS, ABS_Y, " + std::to_string(absY) + ")", "write(EV_SYN, SYN_REPORT, 0)"};
}

const Lines kRelease = {"libevdev_uinput_destroy()", "libevdev_free()"};

class WaylandPointer : public ::testing::Test {
  protected:
    void SetUp() override { traceReset(); }
    void TearDown() override {
        waylandPointerRelease();
        EXPECT_EQ(evdevWrapLiveDevices(), 0);
    }
};

TEST_F(WaylandPointer, OneOutputMakesAnAbsolutePointerOfItsSize) {
    waylandPointerUseLayout(layoutOf({{0, 0, 1280, 720}}));
    EXPECT_EQ(traceLines(), creation(1280, 720));
    EXPECT_TRUE(waylandPointerReady());
    traceReset();
    waylandPointerRelease();
    EXPECT_EQ(traceLines(), kRelease);
    EXPECT_FALSE(waylandPointerReady());
}

// Ranges are the bounding box of all outputs, four values per pixel; a place is the primary's
// offset in the box + (x, y), kept inside the box. (The core has already kept (x, y) on the
// primary: past its edge is tested there, and through the core on sway in desktop_test.cpp.)
TEST_F(WaylandPointer, RangesAreTheBoundingBoxAndPlacesStartAtThePrimarysCorner) {
    struct Case {
        const char* what;
        std::vector<WaylandOutputBox> outputs;
        int32_t x, y;          // placement on the primary output
        int32_t width, height; // expected box in pixels
        int32_t absX, absY;    // expected pixel in the box (sent as four times that)
    };
    const Case cases[] = {
        {"one output", {{0, 0, 1280, 720}}, 640, 360, 1280, 720, 640, 360},
        {"one output, far corner", {{0, 0, 1280, 720}}, 1280, 720, 1280, 720, 1279, 719},
        {"one output, negative", {{0, 0, 1280, 720}}, -5, -7, 1280, 720, 0, 0},
        {"two side by side",
         {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}},
         100,
         200,
         3200,
         1080,
         100,
         200},
        {"two side by side, past the box: its last column",
         {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}},
         5000,
         50,
         3200,
         1080,
         3199,
         50},
        {"two side by side, the primary's last pixel",
         {{0, 0, 1280, 800}, {1280, 0, 1280, 800}},
         1279,
         799,
         2560,
         800,
         1279,
         799},
        {"stacked, the primary's last row",
         {{0, 0, 1280, 720}, {0, 720, 1280, 1024}},
         1280,
         719,
         1280,
         1744,
         1279,
         719},
        {"primary right of another: x = -640 is the box's first column",
         {{-640, 0, 640, 480}, {0, 0, 1280, 720}},
         -640,
         5,
         1920,
         720,
         0,
         5},
        {"primary announced second, other output left and above",
         {{-1920, -200, 1920, 1080}, {0, 0, 1280, 720}},
         10,
         20,
         3200,
         1080,
         1930,
         220},
        {"no output at (0, 0): the first is primary",
         {{100, 50, 800, 600}, {900, 50, 800, 600}},
         0,
         0,
         1600,
         600,
         0,
         0},
        {"a zero-size output is left out",
         {{0, 0, 0, 0}, {0, 0, 640, 480}},
         639,
         479,
         640,
         480,
         639,
         479},
        {"32-bit extremes", {{0, 0, 1280, 720}}, INT32_MAX, INT32_MIN, 1280, 720, 1279, 0},
    };
    for (const Case& c : cases) {
        traceReset();
        waylandPointerUseLayout(layoutOf(c.outputs));
        waylandPointerPlace(c.x, c.y);
        Lines expected = creation(c.width, c.height);
        for (const std::string& line : placement(4 * c.absX, 4 * c.absY))
            expected.push_back(line);
        EXPECT_EQ(traceLines(), expected) << c.what;
        waylandPointerRelease();
    }
}

TEST_F(WaylandPointer, EachButtonIsOneKeyEventAndAReport) {
    struct Case {
        DesktopButton button;
        bool down;
        const char* event;
    };
    const Case cases[] = {
        {kDesktopButtonLeft, true, "write(EV_KEY, BTN_LEFT, 1)"},
        {kDesktopButtonLeft, false, "write(EV_KEY, BTN_LEFT, 0)"},
        {kDesktopButtonRight, true, "write(EV_KEY, BTN_RIGHT, 1)"},
        {kDesktopButtonRight, false, "write(EV_KEY, BTN_RIGHT, 0)"},
        {kDesktopButtonMiddle, true, "write(EV_KEY, BTN_MIDDLE, 1)"},
        {kDesktopButtonMiddle, false, "write(EV_KEY, BTN_MIDDLE, 0)"},
    };
    waylandPointerUseLayout(layoutOf({{0, 0, 800, 600}}));
    for (const Case& c : cases) {
        traceReset();
        waylandPointerButton(c.button, c.down);
        EXPECT_EQ(traceLines(), (Lines{c.event, "write(EV_SYN, SYN_REPORT, 0)"})) << c.event;
    }
}

TEST_F(WaylandPointer, ANewBoxSizeMakesANewDeviceAMovedBoxDoesNot) {
    waylandPointerUseLayout(layoutOf({{0, 0, 1280, 720}}));
    traceReset();

    // The same size in another place (half of it now left of the primary): the
    // device stays, only the offset changes.
    waylandPointerUseLayout(layoutOf({{-640, 0, 640, 720}, {0, 0, 640, 720}}));
    waylandPointerPlace(10, 10);
    EXPECT_EQ(traceLines(), placement(4 * 650, 4 * 10));

    // A second output: ranges grow, so the old device goes and a new one comes.
    traceReset();
    waylandPointerUseLayout(layoutOf({{0, 0, 1280, 720}, {1280, 0, 1024, 768}}));
    waylandPointerPlace(1279, 719);
    Lines expected = kRelease;
    for (const std::string& line : creation(2304, 768))
        expected.push_back(line);
    for (const std::string& line : placement(4 * 1279, 4 * 719))
        expected.push_back(line);
    EXPECT_EQ(traceLines(), expected);
    EXPECT_EQ(evdevWrapLiveDevices(), 1);

    // Every output gone: no device, and placing writes nothing.
    traceReset();
    waylandPointerUseLayout(layoutOf({}));
    waylandPointerPlace(1, 1);
    waylandPointerButton(kDesktopButtonLeft, true);
    EXPECT_EQ(traceLines(), kRelease);
    EXPECT_FALSE(waylandPointerReady());
}

TEST_F(WaylandPointer, WithoutAccessToUinputNothingIsWrittenAndTheSameBoxIsNotTriedAgain) {
    evdevWrapScriptCreateFailure(-13); // EACCES: no udev rule
    waylandPointerUseLayout(layoutOf({{0, 0, 1280, 720}}));
    waylandPointerPlace(5, 5);
    waylandPointerButton(kDesktopButtonRight, true);
    Lines expected = creation(1280, 720);
    expected.back() = "libevdev_uinput_create_from_device(managed) = -13 (scripted)";
    expected.push_back("libevdev_free()");
    EXPECT_EQ(traceLines(), expected);
    EXPECT_FALSE(waylandPointerReady());

    traceReset();
    waylandPointerUseLayout(layoutOf({{0, 0, 1280, 720}}));
    EXPECT_EQ(traceLines(), Lines{});

    // A new layout is a new chance (the rule may have been installed meanwhile).
    waylandPointerUseLayout(layoutOf({{0, 0, 1024, 768}}));
    EXPECT_EQ(traceLines(), creation(1024, 768));
}

TEST(WaylandLayoutTest, SizesAreClampedNeverWrapped) {
    struct Case {
        const char* what;
        std::vector<WaylandOutputBox> outputs;
        WaylandLayout layout;
    };
    const Case cases[] = {
        {"none", {}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"only zero sizes", {{0, 0, 0, 720}, {0, 0, 1280, 0}}, {0, 0, 0, 0, 0, 0, 0, 720}},
        {"negative size", {{0, 0, -1280, -720}}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"box past 32 bits",
         {{INT32_MIN, 0, 1000, 10}, {0, 0, 1280, 720}, {INT32_MAX - 10, 0, 1000, 10}},
         {INT32_MIN, 0, INT32_MAX, 720, 0, 0, 1280, 720}},
        {"stacked", {{0, 0, 1280, 720}, {0, 720, 1280, 1024}}, {0, 0, 1280, 1744, 0, 0, 1280, 720}},
    };
    for (const Case& c : cases) {
        WaylandLayout got = layoutOf(c.outputs);
        const WaylandLayout& want = c.layout;
        EXPECT_EQ(std::vector<int32_t>({got.left, got.top, got.width, got.height, got.primaryX,
                                        got.primaryY, got.primaryWidth, got.primaryHeight}),
                  std::vector<int32_t>({want.left, want.top, want.width, want.height, want.primaryX,
                                        want.primaryY, want.primaryWidth, want.primaryHeight}))
            << c.what;
    }
}

// One value per pixel on an axis too wide for four; a repeat then takes the other axis's second
// value.
TEST_F(WaylandPointer, ABoxPast32BitsStillGivesAValidRange) {
    waylandPointerUseLayout(
        layoutOf({{INT32_MIN, 0, 1000, 10}, {0, 0, 1280, 720}, {INT32_MAX - 10, 0, 1000, 10}}));
    waylandPointerPlace(INT32_MAX, 0);
    waylandPointerPlace(1279, 0);
    Lines expected = creation(INT32_MAX, 720);
    for (const std::string& line : placement(INT32_MAX - 1, 0))
        expected.push_back(line);
    for (const std::string& line : placement(INT32_MAX - 1, 1))
        expected.push_back(line);
    EXPECT_EQ(traceLines(), expected);
}

// The kernel drops an absolute event equal to the axis's last value: a placement on the pixel of
// the one before must still change a value, by taking the pixel's other value, and nothing is
// written where nothing is placed.
TEST_F(WaylandPointer, APlacementOnTheSamePixelStillChangesAValue) {
    struct Step {
        const char* what;
        int32_t x, y;       // placement on the primary (1280 x 720 at (0, 0))
        int32_t absX, absY; // device values sent
    };
    const Step steps[] = {
        {"first placement", 100, 200, 400, 800},
        {"the same again: the pixel's second X value", 100, 200, 401, 800},
        {"and again: back to the first", 100, 200, 400, 800},
        {"a new pixel: its first value", 101, 200, 404, 800},
        {"only Y moves: X keeps its first value", 101, 201, 404, 804},
        {"past the edge, the last column", 5000, 201, 5116, 804},
        {"the last column given exactly: the same pixel, so the second value", 1279, 201, 5117,
         804},
        {"x = width: still the last column, the first value again", 1280, 201, 5116, 804},
    };
    waylandPointerUseLayout(layoutOf({{0, 0, 1280, 720}}));
    for (const Step& step : steps) {
        traceReset();
        waylandPointerPlace(step.x, step.y);
        EXPECT_EQ(traceLines(), placement(step.absX, step.absY)) << step.what;
    }

    // Buttons between two placements of one pixel write only their keys; the placement after
    // them still counts as a repeat.
    traceReset();
    waylandPointerButton(kDesktopButtonLeft, true);
    waylandPointerButton(kDesktopButtonLeft, false);
    waylandPointerPlace(1280, 201);
    EXPECT_EQ(traceLines(), (Lines{"write(EV_KEY, BTN_LEFT, 1)", "write(EV_SYN, SYN_REPORT, 0)",
                                   "write(EV_KEY, BTN_LEFT, 0)", "write(EV_SYN, SYN_REPORT, 0)",
                                   "write(EV_ABS, ABS_X, 5117)", "write(EV_ABS, ABS_Y, 804)",
                                   "write(EV_SYN, SYN_REPORT, 0)"}));

    // A new device starts afresh: its first placement is no repeat, even on the same pixel.
    waylandPointerUseLayout(layoutOf({{0, 0, 1280, 720}, {1280, 0, 800, 600}}));
    traceReset();
    waylandPointerPlace(1279, 201);
    EXPECT_EQ(traceLines(), placement(5116, 804));
}

} // namespace

// What watch asks of the desktop, seen by the recording desktop: the screen size alone, measured
// without opening the desktop, and the program's placements noted but never sent to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core_state.h"
#include "platform/win32.h"
#include "pointer/inject.h"
#include "probe/watch_sink.h"
#include "recording_desktop.h"
#include "settings/settings.h"

namespace {

using Lines = std::vector<std::string>;

class WatchDesktop : public ::testing::Test {
  protected:
    void SetUp() override {
        platformReset();
        recordingInstall();
        recordingReset();
        parseCommandLine(CommandLineArguments{0, nullptr}, gSettings);
        gLayout = validateSettings(gSettings);
        gPointerState = PointerState{0, 0, 0};
    }
    void TearDown() override { platformReset(); }
};

TEST_F(WatchDesktop, OnlyTheScreenSizeIsAskedAndThePointerStaysWhereItIs) {
    recordingSetScreenSize(1280, 800);
    uint32_t width = 0, height = 0;
    watchUseDesktop(&width, &height);
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 800u);

    // The worked report of the default device (4660, 1383, left and middle down), then both
    // maxima with the right button.
    struct Row {
        RawSample sample;
        int32_t x, y;
    };
    const Row rows[] = {{{4660, 1383, 5}, 596, 184}, {{10000, 6000, 2}, 1280, 800}};
    for (const Row& row : rows) {
        mapAndInject(row.sample, width, height);
        int32_t x = -1, y = -1;
        watchLastPixel(&x, &y);
        EXPECT_EQ(x, row.x);
        EXPECT_EQ(y, row.y);
    }
    // No open (so no pointer device, tray or bus name), no placement, no button.
    EXPECT_EQ(recordingLogLines(), (Lines{"measureScreen 1280x800"})) << recordingLogText();
}

TEST_F(WatchDesktop, WithoutADisplayTheSizeIsZero) {
    platformReset(); // nothing installed: only the desktop that does nothing
    uint32_t width = 7, height = 7;
    watchUseDesktop(&width, &height);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
    EXPECT_EQ(recordingLogSize(), 0);
}

} // namespace

// The Wayland desktop's pointer through the pointer service: the service's loop runs in this
// process on a socket of the test's own (STYLARA_POINTER_SOCKET), with a scripted seat and a
// recording device, and is stepped between the desktop's calls (neither side ever waits).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/wayland/wayland_state.h"
#include "scripted_service.h"

namespace {

using Lines = std::vector<std::string>;

WaylandLayout layoutOf(const std::vector<WaylandOutputBox>& outputs) {
    WaylandLayout layout{};
    waylandComputeLayout(outputs.data(), (int32_t)outputs.size(), &layout);
    return layout;
}

class ServicePointer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scriptedServiceStart(&service, scriptedConfig()));
        setenv("STYLARA_POINTER_SOCKET", service.path.c_str(), 1);
    }
    void TearDown() override {
        waylandPointerRelease();
        scriptedServiceSettle();
        scriptedServiceStop(&service);
        unsetenv("STYLARA_POINTER_SOCKET");
        EXPECT_EQ(recordedLiveDevices(), 0);
    }
    ScriptedService service{};
};

// The same device values as on the direct way: four per pixel, a repeat as the pixel's second
// value, the primary output's offset added and the place kept in the box.
TEST_F(ServicePointer, PlacementsAndButtonsArriveAsRecords) {
    waylandPointerUseLayout(layoutOf({{-640, 0, 640, 480}, {0, 0, 1280, 720}}));
    scriptedServiceSettle();
    EXPECT_TRUE(waylandPointerReady());
    waylandPointerPlace(10, 20);
    waylandPointerPlace(10, 20);
    waylandPointerPlace(10, 20);
    waylandPointerPlace(1280, 720);
    waylandPointerPlace(-640, 3);
    waylandPointerButton(kDesktopButtonLeft, true);
    waylandPointerButton(kDesktopButtonLeft, false);
    waylandPointerButton(kDesktopButtonMiddle, true);
    scriptedServiceSettle();
    EXPECT_EQ(recordedDevice(),
              (Lines{"make 1920x720", "place 2600 80", "place 2601 80", "place 2600 80",
                     "place 7676 2876", "place 0 12", "button 0 1", "button 0 0", "button 2 1"}));
    // A new box: a new hello on a new connection; the old device goes.
    recordedDevice().clear();
    waylandPointerUseLayout(layoutOf({{0, 0, 800, 600}}));
    waylandPointerPlace(1, 1);
    scriptedServiceSettle();
    EXPECT_EQ(recordedDevice(), (Lines{"remove 1920x720", "make 800x600", "place 4 4"}));
}

// The service goes away and systemd starts it again: the placements in between are lost without
// a wait, and the next one after the retry second connects again and arrives.
TEST_F(ServicePointer, ALostServiceIsTriedAgainAndThePointerComesBack) {
    waylandPointerUseLayout(layoutOf({{0, 0, 1280, 720}}));
    waylandPointerPlace(1, 1);
    scriptedServiceSettle();
    EXPECT_EQ(recordedDevice(), (Lines{"make 1280x720", "place 4 4"}));

    scriptedServiceStop(&service);
    waylandPointerPlace(2, 2);
    EXPECT_FALSE(waylandPointerReady());
    ASSERT_TRUE(scriptedServiceStart(&service, scriptedConfig()));
    sleep(1); // the retry second
    usleep(100 * 1000);
    waylandPointerPlace(3, 3);
    scriptedServiceSettle();
    EXPECT_TRUE(waylandPointerReady());
    EXPECT_EQ(recordedDevice(), (Lines{"make 1280x720", "place 12 12"}));
}

TEST_F(ServicePointer, ARefusedUserHasNoPointerAndNothingArrives) {
    scriptedAllowed().clear();
    waylandPointerUseLayout(layoutOf({{0, 0, 1280, 720}}));
    scriptedServiceSettle();
    waylandPointerPlace(1, 1);
    scriptedServiceSettle();
    EXPECT_FALSE(waylandPointerReady());
    EXPECT_EQ(recordedDevice(), Lines{});
    EXPECT_EQ(pointerdConnections(), 0);
}

} // namespace

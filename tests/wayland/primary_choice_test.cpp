// The choice of the primary output: the compositor's name where it names an output there is,
// the origin rule for every other answer; and the layout built around that choice.
#include <gtest/gtest.h>
#include <stdint.h>

#include "platform/wayland/primary.h"

namespace {

struct Case {
    const char* what;
    const char* named; // the compositor's answer
    int32_t expected;  // index of the primary
};

// Two monitors side by side, the second announced first and at the origin (as KWin did with
// the second card's output), and a third without a size yet (just plugged).
const WaylandOutputBox kOutputs[] = {{0, 0, 1280, 800}, {-1280, 0, 1280, 800}, {1280, 0, 0, 0}};
const char* const kNames[] = {"Virtual-2", "Virtual-1", "Virtual-3"};

TEST(PrimaryChoice, NamedOutputElseOriginRule) {
    const Case cases[] = {
        {"named, away from the origin", "Virtual-1", 1},
        {"named, at the origin", "Virtual-2", 0},
        {"no answer", nullptr, 0},
        {"no primary", "", 0},
        {"a name no output has", "HDMI-A-1", 0},
        {"only a prefix of a name", "Virtual", 0},
        {"an output without a size", "Virtual-3", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(waylandChoosePrimary(kOutputs, kNames, 3, c.named), c.expected) << c.what;
}

TEST(PrimaryChoice, OriginRuleWithoutNames) {
    // No output at the origin: the first announced.
    const WaylandOutputBox away[] = {{100, 0, 640, 480}, {740, 0, 640, 480}};
    EXPECT_EQ(waylandChoosePrimary(away, nullptr, 2, "Virtual-1"), 0);
    EXPECT_EQ(waylandChoosePrimary(kOutputs, nullptr, 3, nullptr), 0);
    // Names the compositor did not give (an old wl_output) match nothing.
    const char* const none[] = {nullptr, nullptr, nullptr};
    EXPECT_EQ(waylandChoosePrimary(kOutputs, none, 3, "Virtual-1"), 0);
    EXPECT_EQ(waylandChoosePrimary(kOutputs, kNames, 0, "Virtual-1"), -1);
}

TEST(PrimaryChoice, LayoutAroundTheChosenPrimary) {
    WaylandLayout layout{};
    waylandComputeLayoutAround(kOutputs, 3, waylandChoosePrimary(kOutputs, kNames, 3, "Virtual-1"),
                               &layout);
    EXPECT_EQ(layout.primaryX, -1280);
    EXPECT_EQ(layout.primaryY, 0);
    EXPECT_EQ(layout.primaryWidth, 1280);
    EXPECT_EQ(layout.primaryHeight, 800);
    // The box is the same whichever is primary.
    EXPECT_EQ(layout.left, -1280);
    EXPECT_EQ(layout.width, 2560);
    EXPECT_EQ(layout.height, 800);
    // The old entry point keeps the origin rule.
    WaylandLayout origin{};
    waylandComputeLayout(kOutputs, 3, &origin);
    EXPECT_EQ(origin.primaryX, 0);
    EXPECT_EQ(origin.width, 2560);
}

} // namespace

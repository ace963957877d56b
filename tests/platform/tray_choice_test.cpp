// The X11 desktop's choice between a StatusNotifierItem and the XEmbed icon, as hosts come and go
// (the rule in platform/x11/tray_choice.cpp, which the man page states), without any server.
#include <gtest/gtest.h>

#include "platform/x11/x11_state.h"

namespace {

// Short names, so that each row of the table below reads as one situation.
constexpr X11TrayMode A = kX11TrayModeAuto;
constexpr X11TrayKind NoIcon = kX11TrayNone, Xembed = kX11TrayXembed, Sni = kX11TraySni;

TEST(X11TrayChoiceTest, EachSituationGivesOneKind) {
    struct Case {
        const char* what;
        // The rows fill this by position: swapping two fields of the same type in X11TrayFacts
        // would still compile and change what the rows mean.
        X11TrayFacts facts; // mode, known, host now, shown now, now, started, host last seen
        X11TrayKind expected;
    };
    // Both time limits are inclusive. With a start at 0, now == kFirstAnswerMs already gives
    // Xembed; with a host last seen at 60000, an item stays at kHostGoneGraceMs - 1 after that and
    // gives way at kHostGoneGraceMs. A last-seen time of -1 stands for no host seen so far.
    const Case cases[] = {
        {"start, no answer yet", {A, false, false, NoIcon, 100, 0, -1}, NoIcon},
        {"start, no answer in time", {A, false, false, NoIcon, kFirstAnswerMs, 0, -1}, Xembed},
        {"start, no watcher or no bus", {A, true, false, NoIcon, 100, 0, -1}, Xembed},
        {"start, a host", {A, true, true, NoIcon, 100, 0, 100}, Sni},
        {"an XEmbed icon, a host appears", {A, true, true, Xembed, 60000, 0, 60000}, Sni},
        {"an item, its host still there", {A, true, true, Sni, 60000, 0, 60000}, Sni},
        {"an item, the watcher gone a moment",
         {A, true, false, Sni, 60000 + kHostGoneGraceMs - 1, 0, 60000},
         Sni},
        {"an item, the watcher back without a host yet",
         {A, false, false, Sni, 60000 + 100, 0, 60000},
         Sni},
        {"an item, no host for the whole grace",
         {A, true, false, Sni, 60000 + kHostGoneGraceMs, 0, 60000},
         Xembed},
        {"an XEmbed icon, a watcher without a host",
         {A, true, false, Xembed, 60000, 0, 100},
         Xembed},
        {"xembed forced, a host", {kX11TrayModeXembed, true, true, NoIcon, 100, 0, 100}, Xembed},
        {"sni forced, no watcher", {kX11TrayModeSni, true, false, NoIcon, 100, 0, -1}, Sni},
        {"sni forced, no answer yet", {kX11TrayModeSni, false, false, NoIcon, 0, 0, -1}, Sni},
    };
    // The clock is part of the facts, so the limits are tested to the millisecond without waiting.
    for (const Case& c : cases)
        EXPECT_EQ(x11TrayChoose(c.facts), c.expected) << c.what;
}

TEST(X11TrayChoiceTest, TheVariableNamesTwoKindsAndAnythingElseIsAutomatic) {
    EXPECT_EQ(x11TrayModeOf("xembed"), kX11TrayModeXembed);
    EXPECT_EQ(x11TrayModeOf("sni"), kX11TrayModeSni);
    // An unset variable arrives as a null pointer, which must be handled before any comparison.
    EXPECT_EQ(x11TrayModeOf(nullptr), kX11TrayModeAuto);
    EXPECT_EQ(x11TrayModeOf(""), kX11TrayModeAuto);
    // The match is exact: neither upper case nor a trailing space is forgiven.
    EXPECT_EQ(x11TrayModeOf("SNI"), kX11TrayModeAuto);
    EXPECT_EQ(x11TrayModeOf("xembed "), kX11TrayModeAuto);
}

} // namespace

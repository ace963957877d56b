// Which desktop the product picks from the session's environment.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/core_state.h"
#include "platform/desktop_choice.h"
#include "platform/win32.h"

namespace {

std::vector<std::string> candidateNames(const char* forced, const char* wayland, const char* x11) {
    const DesktopTable* candidates[kMaxDesktopCandidates] = {};
    int32_t count = desktopCandidates(forced, wayland, x11, candidates);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.push_back(candidates[i]->name);
    return names;
}

TEST(DesktopChoiceTest, ForcedNameWinsElseTheSessionDecides) {
    struct Case {
        const char* forced;
        const char* wayland;
        const char* x11;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, {"none"}},
        {nullptr, nullptr, ":0", {"x11"}},
        {"", "", "", {"none"}}, // empty is the same as unset
        {"none", nullptr, ":0", {"none"}},
        {"x11", "wayland-0", nullptr, {"x11"}},
        {"X11", nullptr, ":0", {"x11"}}, // names are exact: an unknown one is ignored
        {"bogus", nullptr, nullptr, {"none"}},
        {"x1", nullptr, ":0", {"x11"}},
        {nullptr, "wayland-0", nullptr, {"wayland"}},
        {nullptr, "wayland-0", ":0", {"wayland", "x11"}}, // XWayland is the next best
        {"wayland", nullptr, ":0", {"wayland"}},
        {"none", "wayland-0", ":0", {"none"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(candidateNames(c.forced, c.wayland, c.x11), c.names)
            << (c.forced ? c.forced : "-") << " " << (c.wayland ? c.wayland : "-") << " "
            << (c.x11 ? c.x11 : "-");
}

// The session's desktops installed in a fresh core, then its first use of the desktop.
void startCore() {
    platformReset();
    desktopInstallForSession();
    MSG msg{};
    PeekMessageA(&msg, 0, 0, 0, PM_REMOVE); // the first use opens the desktop
}

TEST(DesktopChoiceTest, ADesktopThatCannotOpenLeavesNoneInUse) {
    // No X server answers on this display: the choice ends with the desktop that does nothing.
    setenv("STYLARA_DESKTOP", "x11", 1);
    setenv("DISPLAY", ":65000", 1);
    startCore();
    EXPECT_EQ(platformDesktop(), &kNoDesktop);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 0);
    int32_t width = -1, height = -1;
    EXPECT_FALSE(platformMeasureScreen(&width, &height));
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    SetCursorPos(5, 5); // does nothing, and must not crash
    mouse_event(MOUSEEVENTF_LEFTDOWN, 5, 5, 0, 0);
    platformDesktop()->close();
}

TEST(DesktopChoiceTest, NoCompositorLeavesNoneInUse) {
    // No compositor listens on this socket, and no X display is set to fall back to.
    setenv("STYLARA_DESKTOP", "", 1);
    setenv("WAYLAND_DISPLAY", "/nonexistent/stylara-wayland-0", 1);
    unsetenv("DISPLAY");
    startCore();
    EXPECT_EQ(platformDesktop(), &kNoDesktop);
    int32_t width = -1, height = -1;
    EXPECT_FALSE(platformMeasureScreen(&width, &height));
    platformDesktop()->close();
}

} // namespace

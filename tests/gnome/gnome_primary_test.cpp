// GNOME's primary monitor reaches the Wayland desktop's layout: a private headless gnome-shell
// with two virtual monitors (Meta-0 1280x800 at the origin, Meta-1 1024x768 at its right), the
// primary moved with mutter's own DisplayConfig (ApplyMonitorsConfig, through the desktop
// guest's tests/vm/desktop/guest/outputs.py) while the desktop's outputs and its mutter reader
// are served here as the service thread serves them.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "child_process.h"
#include "gnome_session.h"
#include "platform/wayland/primary.h"
#include "platform/wayland/wayland_state.h"

namespace {

// Serves the compositor's connection and mutter's bus until the primary is the box (x, width),
// up to 20 s (a headless shell under load answers slowly). The layout after that.
WaylandLayout serveUntilPrimary(int32_t x, int32_t width) {
    WaylandLayout layout{};
    int64_t end = childNowMs() + 20000;
    for (;;) {
        waylandOutputsLayout(&layout);
        if ((layout.primaryX == x && layout.primaryWidth == width) || childNowMs() >= end)
            return layout;
        mutterPrimaryProcess();
        if (!waylandOutputsPrepare())
            return layout;
        pollfd fds[2] = {{waylandOutputsFd(), POLLIN, 0},
                         {mutterPrimaryFd(), mutterPrimaryEvents(), 0}};
        bool readable = poll(fds, 2, 50) > 0 && (fds[0].revents & POLLIN) != 0;
        if (!waylandOutputsAfterPoll(readable))
            return layout;
    }
}

std::string movePrimary(const char* name) {
    return std::string("python3 " STYLARA_SOURCE_DIR "/tests/vm/desktop/guest/outputs.py gnome "
                       "primary ") +
           name;
}

TEST(GnomePrimary, TheLayoutFollowsMuttersPrimary) {
    if (!gnomeAvailable())
        GTEST_SKIP() << "gnome-shell or the AppIndicator extension is not installed";
    // The primary is moved as the desktop guest moves it (python3, busctl of systemd).
    if (system("command -v python3 >/dev/null && command -v busctl >/dev/null") != 0)
        GTEST_SKIP() << "python3 or busctl is not installed";
    GnomeSession s{};
    ASSERT_TRUE(gnomeStartMonitors(&s, "1024x768")) << gnomeShellLog(&s);
    ASSERT_TRUE(waylandOutputsConnect());
    mutterPrimaryConnect(waylandOutputsNamePrimary);

    WaylandLayout layout = serveUntilPrimary(0, 1280);
    EXPECT_EQ(layout.primaryX, 0);
    EXPECT_EQ(layout.primaryWidth, 1280);
    EXPECT_EQ(layout.width, 2304) << "both monitors in the box";

    const struct {
        const char* name;
        int32_t x, width, height;
    } moves[] = {
        {"Meta-1", 1280, 1024, 768}, {"Meta-0", 0, 1280, 800}, {"Meta-1", 1280, 1024, 768}};
    for (const auto& move : moves) {
        EXPECT_EQ(gnomeTool(&s, movePrimary(move.name)), 0) << move.name;
        layout = serveUntilPrimary(move.x, move.width);
        EXPECT_EQ(layout.primaryX, move.x) << move.name;
        EXPECT_EQ(layout.primaryY, 0) << move.name;
        EXPECT_EQ(layout.primaryWidth, move.width) << move.name;
        EXPECT_EQ(layout.primaryHeight, move.height) << move.name;
        EXPECT_EQ(layout.left, 0) << move.name;
        EXPECT_EQ(layout.width, 2304) << move.name;
    }

    mutterPrimaryDisconnect();
    waylandOutputsDisconnect();

    // A question without the desktop open (stylara-probe's): the primary mutter names, not the
    // monitor at the origin.
    int32_t width = 0, height = 0;
    EXPECT_TRUE(waylandMeasureScreen(&width, &height));
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    gnomeStop(&s);
}

} // namespace

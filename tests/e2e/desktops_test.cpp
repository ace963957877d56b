// The built program's tray icon in the six big X11 desktops, each as its users start it
// (desktop_hosts.cpp), one table row per desktop, each in its own process and X server. All six
// have a StatusNotifierWatcher with a host, so the icon is the program's StatusNotifierItem there
// and no XEmbed icon (which their proxies would make into a second one). For every desktop:
//   the program started before the panel: its item is registered, the icon shows, no window of
//   the program exists;
//   a left click leaves the program running;
//   hovering shows the host's tooltip, where the host shows one;
//   a right click opens the item's menu, and its entry ends the program with exit code 0 and the
//   device released;
//   the program started again, after the panel: the icon shows;
//   the watcher restarted (where it is a process of its own: kded5, xapp-sn-watcher), then the
//   panel or shell killed and started again: the item is registered again, the icon back, and
//   never an XEmbed icon meanwhile; the menu ends the program again.
// STYLARA_DESKTOP_SHOTS=<folder> also writes <folder>/<desktop>-x11.png, the icon in its panel
// (and <desktop>-x11-watcher-restarted.png where the watcher is a process of its own).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "child_process.h"
#include "desktop_hosts.h"
#include "emulated_program.h"
#include "file_text.h"
#include "status_item.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// The longest a click can take to act in the program (tot + wts, 510 ms by default), three times.
constexpr int64_t kClickActsMs = 3 * 510;

struct Place {
    bool found;
    int x, y;
};

struct Shot {
    int width = 0, height = 0;
    std::string pixels; // RGB, row by row
    bool ok() const { return width > 0 && pixels.size() == (size_t)width * (size_t)height * 3u; }
    const char* at(int x, int y) const { return &pixels[3 * ((size_t)y * (size_t)width + x)]; }
};

class DesktopTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        host = &kDesktopHosts[GetParam()];
        ASSERT_TRUE(desktopStart(&session, host)) << host->name << ": the session did not start";
        observer = XOpenDisplay(nullptr);
        ASSERT_NE(observer, nullptr);
        // A window that goes away between listing it and asking about it is only left out.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        if (program > 0) {
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
        }
        if (observer != nullptr)
            XCloseDisplay(observer);
        desktopStop(&session);
    }

    bool until(const std::function<bool()>& done, int64_t limitMs = 30000) {
        int64_t end = childNowMs() + limitMs;
        for (;;) {
            if (done())
                return true;
            if (childNowMs() >= end)
                return false;
            childPauseMs(50);
        }
    }

    // The program under the device emulation, its messages (STYLARA_DEBUG=1) into a file.
    void startProgram() {
        emulatedProgramPrepare(&run, session.home.c_str(), STYLARA_EMULATOR, STYLARA_PROGRAM, 240);
        log = session.home + "/program.log";
        unlink(run.journal.c_str()); // of an earlier run in this session
        unlink(log.c_str());
        program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            setpgid(0, 0);
            setenv("STYLARA_DEBUG", "1", 1);
            unsetenv("STYLARA_TRAY");
            FILE* out = freopen(log.c_str(), "a", stderr);
            (void)out;
            execv(run.argv[0], run.argv);
            _exit(127);
        }
    }

    // Whether the program still runs; once it has ended, its exit code is kept (-1: a signal).
    bool running() {
        int status = 0;
        if (program <= 0 || waitpid(program, &status, WNOHANG) != program)
            return program > 0;
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        program = 0;
        return false;
    }
    int waitForExit() {
        until([&] { return !running(); }, 20000);
        return program > 0 ? -1 : exitCode;
    }

    // The program's unique bus name, once it owns its item's name (up to 30 s).
    std::string owner() {
        std::string name;
        until([&] {
            name = statusItemName(desktopToolOutput(&session, kListNamesCall));
            return !name.empty();
        });
        return name.empty() ? ""
                            : statusItemOwner(desktopToolOutput(&session, getNameOwnerCall(name)));
    }
    bool listed(const std::string& unique) {
        return statusItemListed(desktopToolOutput(&session, kRegisteredItemsCall), unique);
    }
    // Whether any window of the program's (its XEmbed icon: class Stylara) exists.
    bool xembedIcon() { return desktopTool("xwininfo -root -tree | grep -q '\"Stylara\")'") == 0; }

    Shot shoot() {
        Shot shot;
        std::string path = session.home + "/shot.ppm";
        if (desktopTool("import -window root -depth 8 '" + path + "'") != 0)
            return shot;
        std::string ppm = fileText(path);
        int maximum = 0, offset = 0;
        if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &shot.width, &shot.height, &maximum, &offset) != 3)
            return Shot{};
        shot.pixels = ppm.substr((size_t)offset + 1);
        return shot;
    }

    // Where the host draws the icon: the middle of the first row of its blue title bar (three
    // pixels in a row of the picture's own blue, also as GNOME Shell dims it a little), up to
    // 30 s.
    static bool titleBlue(const char* p) {
        int r = (uint8_t)p[0], g = (uint8_t)p[1], b = (uint8_t)p[2];
        if (b < 0x90 || b > 0xC0)
            return false;
        // The picture's red and green against its blue, as 0x20 and 0x50 are to 0xB0.
        return std::abs(r * 0xB0 - 0x20 * b) <= 8 * b && std::abs(g * 0xB0 - 0x50 * b) <= 8 * b;
    }
    Place iconPlace(int64_t limitMs = 30000) {
        Place place{false, 0, 0};
        until(
            [&] {
                Shot shot = shoot();
                for (int y = 0; shot.ok() && y < shot.height; ++y)
                    for (int x = 0; x + 2 < shot.width; ++x)
                        if (titleBlue(shot.at(x, y)) && titleBlue(shot.at(x + 1, y)) &&
                            titleBlue(shot.at(x + 2, y))) {
                            int right = x;
                            while (right + 1 < shot.width && titleBlue(shot.at(right + 1, y)))
                                ++right;
                            place = Place{true, (x + right) / 2, y + 1};
                            return true;
                        }
                return false;
            },
            limitMs);
        return place;
    }

    // The box of what changed on the screen since before, leaving out the icon itself (a host
    // may draw it pressed or lit), once it is larger than a stray pixel, up to 20 s.
    Place changedPlace(const Shot& before, const Place& icon, int minWidth, int minHeight) {
        Place place{false, 0, 0};
        until(
            [&] {
                Shot after = shoot();
                if (!after.ok() || !before.ok() || after.pixels.size() != before.pixels.size())
                    return false;
                int left = after.width, right = -1, top = after.height, bottom = -1;
                for (int y = 0; y < after.height; ++y)
                    for (int x = 0; x < after.width; ++x) {
                        bool onIcon = std::abs(x - icon.x) < 20 && std::abs(y - icon.y) < 20;
                        if (onIcon ||
                            std::equal(after.at(x, y), after.at(x, y) + 3, before.at(x, y)))
                            continue;
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
                if (right - left < minWidth || bottom - top < minHeight)
                    return false;
                place = Place{true, (left + right) / 2, (top + bottom) / 2};
                return true;
            },
            20000);
        return place;
    }

    // The screen with the pointer away from the icon, once nothing moves on it any more (a
    // tooltip fading out, a panel settling).
    Shot restingScreen() {
        desktopTool("xdotool mousemove " + std::to_string(kWidth / 2) + " " +
                    std::to_string(kHeight / 2));
        Shot last = shoot();
        until(
            [&] {
                childPauseMs(300);
                Shot next = shoot();
                bool same = next.ok() && next.pixels == last.pixels;
                last = next;
                return same;
            },
            10000);
        return last;
    }

    // The icon in its panel, under STYLARA_DESKTOP_SHOTS: <folder>/<desktop>-x11<suffix>.png.
    void keepShot(const char* suffix) {
        const char* shots = getenv("STYLARA_DESKTOP_SHOTS");
        if (shots == nullptr || !icon.found)
            return;
        restingScreen();
        int x = std::max(0, std::min(icon.x - 150, kWidth - 300));
        int y = std::max(0, std::min(icon.y - 20, kHeight - 40));
        desktopTool("import -window root -crop 300x40+" + std::to_string(x) + "+" +
                    std::to_string(y) + " +repage '" + shots + "/" + host->name + "-x11" + suffix +
                    ".png'");
    }

    // The override-redirect windows shown on the root now, of at least 20 x 10 pixels: menus
    // and tooltips of the toolkits' panels (GNOME Shell draws its own inside its stage).
    std::set<Window> popups() {
        std::set<Window> shown;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(observer, DefaultRootWindow(observer), &root, &parent, &children, &count))
            return shown;
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(observer, children[i], &a) && a.override_redirect &&
                a.map_state == IsViewable && a.width >= 20 && a.height >= 10)
                shown.insert(children[i]);
        }
        if (children != nullptr)
            XFree(children);
        return shown;
    }

    void click(const Place& at, int button) {
        ASSERT_EQ(desktopTool("xdotool mousemove " + std::to_string(at.x) + " " +
                              std::to_string(at.y) + " click " + std::to_string(button)),
                  0);
    }

    // The program's item registered with the watcher, its icon on the screen, no XEmbed icon.
    void expectItemShown(const char* when) {
        std::string unique = owner();
        ASSERT_NE(unique, "") << when << ": the program owns no item name";
        EXPECT_TRUE(until([&] { return listed(unique); }))
            << when << ": the watcher does not list the item";
        // The pointer away first: a host draws the icon lit under it.
        desktopTool("xdotool mousemove " + std::to_string(kWidth / 2) + " " +
                    std::to_string(kHeight / 2));
        icon = iconPlace();
        EXPECT_TRUE(icon.found) << when << ": the host shows no icon";
        const char* shots = getenv("STYLARA_DESKTOP_SHOTS");
        if (!icon.found && shots != nullptr)
            desktopTool("cp '" + session.home + "/shot.ppm' '" + shots + "/" + host->name +
                        "-missing.ppm'");
        EXPECT_FALSE(xembedIcon()) << when << ": an XEmbed icon beside the item";
        // Started before any host, the program chose XEmbed first and the item once a host came.
        std::string told = fileText(log);
        size_t last = told.rfind("X11 tray: ");
        EXPECT_TRUE(last != std::string::npos &&
                    told.compare(last, 28, "X11 tray: StatusNotifierItem") == 0)
            << when << ": " << told;
    }

    // A right click on the icon; the host opens the item's menu (or calls ContextMenu, which ends
    // the program at once); the menu's one entry ends it. Exit code 0, device released. A shell
    // just restarted may still be busy with its overview: the menu is asked for up to 3 times.
    void endWithTheMenu(const char* when) {
        // What each attempt saw, for a failure's message.
        std::string tried;
        for (int attempt = 0; attempt < 3 && running(); ++attempt) {
            Shot before = restingScreen();
            click(icon, 3);
            tried += "attempt " + std::to_string(attempt) + ": right click at " +
                     std::to_string(icon.x) + "," + std::to_string(icon.y);
            if (until([&] { return !running(); }, kClickActsMs))
                break;
            Place menu = changedPlace(before, icon, 20, 12);
            tried += menu.found ? "; a change around " + std::to_string(menu.x) + "," +
                                      std::to_string(menu.y) + ", " +
                                      std::to_string(popups().size()) + " popup(s); chosen by " +
                                      (attempt % 2 == 0 ? "Down Return" : "a click") + "\n"
                                : "; nothing changed on the screen\n";
            if (!menu.found)
                continue;
            // The entry chosen with the keyboard, as every host's menu takes it (the changed box
            // may hold the host's tooltip too, so its middle may miss the entry), or clicked in
            // the middle of the box (a shell's menu may not have the keyboard yet): by turns.
            if (attempt % 2 == 0)
                desktopTool("xdotool sleep 0.3 key Down sleep 0.2 key Return");
            else
                click(menu, 1);
            until([&] { return !running(); }, kClickActsMs);
            desktopTool("xdotool key Escape"); // a menu left open, before the next try
        }
        EXPECT_EQ(waitForExit(), 0) << when << ": neither the right click nor the menu ended it\n"
                                    << tried << "the program said:\n"
                                    << fileText(log);
        const char* shots = getenv("STYLARA_DESKTOP_SHOTS");
        if (running() && shots != nullptr) {
            click(icon, 3);
            childPauseMs(1000);
            desktopTool("import -window root '" + std::string(shots) + "/" + host->name +
                        "-menu.png'");
        }
        EXPECT_TRUE(emulatedProgramReleased(&run)) << fileText(run.journal);
    }

    const DesktopHost* host = nullptr;
    DesktopSession session{};
    EmulatedProgram run;
    pid_t program = 0;
    int exitCode = -1;
    std::string log;
    Place icon{false, 0, 0};
    Display* observer = nullptr;
};

TEST_P(DesktopTest, ShowsTheItemNotAnXEmbedIconSurvivesRestartsAndItsMenuEndsTheProgram) {
    startProgram();
    ASSERT_TRUE(desktopStartPanel(&session)) << "the panel's host did not register";
    expectItemShown("the panel started after the program");
    ASSERT_TRUE(icon.found);
    keepShot("");

    // A left click does not end it (GNOME's extension opens the menu on it: closed again).
    click(icon, 1);
    childPauseMs(kClickActsMs);
    EXPECT_TRUE(running()) << "a left click ended the program";
    desktopTool("xdotool key Escape");

    if (host->showsTip) {
        restingScreen();
        std::set<Window> shownBefore = popups();
        // Two moves: a toolkit starts its tooltip's time on a motion over the icon, not on
        // entering.
        desktopTool("xdotool mousemove " + std::to_string(icon.x) + " " + std::to_string(icon.y) +
                    " sleep 0.2 mousemove " + std::to_string(icon.x + 1) + " " +
                    std::to_string(icon.y + 1));
        // A tooltip: a window of its own shown over the panel, none there before the hover.
        EXPECT_TRUE(until([&] {
            for (Window w : popups())
                if (shownBefore.count(w) == 0)
                    return true;
            return false;
        })) << "no tooltip on hover";
    }

    endWithTheMenu("the panel started after the program");

    // Started again, after the panel this time.
    startProgram();
    expectItemShown("the program started after the panel");
    ASSERT_TRUE(icon.found);

    // The watcher (where it is a process of its own) and the panel restarted: the icon is back,
    // never an XEmbed icon meanwhile.
    if (host->watcher[0] != nullptr) {
        desktopKillWatcher(&session);
        ASSERT_TRUE(desktopStartWatcher(&session)) << "the watcher did not come back";
        EXPECT_FALSE(xembedIcon()) << "an XEmbed icon while the watcher restarted";
        expectItemShown("the watcher restarted");
        keepShot("-watcher-restarted");
    }
    desktopKillPanel(&session);
    ASSERT_TRUE(desktopStartPanel(&session)) << "the panel did not come back";
    expectItemShown("the panel restarted");
    ASSERT_TRUE(icon.found);
    ASSERT_TRUE(running());
    endWithTheMenu("the panel restarted");
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopTest, ::testing::Range(0, kDesktopHostCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kDesktopHosts[info.param].name);
                         });

} // namespace

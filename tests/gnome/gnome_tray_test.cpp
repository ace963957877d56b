// The built program's tray item in GNOME Shell's own tray: Debian's AppIndicator extension (the
// StatusNotifierItem host of GNOME) in a private headless gnome-shell, the default device
// emulated through umockdev under the real libusb 0.1. There is no /dev/uinput here, so the
// program runs without a pointer device; the icon and its menu are what this shows.
//
// Accepted by the extension means all three: listed in its RegisteredStatusNotifierItems (an
// item is listed when it registers and dropped a moment later when the extension rejects it), no
// rejection line in the shell's messages, and the menu's layout asked for (GetLayout: the
// extension does that only for an item it shows). Clicks are real: mutter's remote-desktop
// pointer on the icon found in the shell's own screenshot.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "call_monitor.h"
#include "child_process.h"
#include "emulated_program.h"
#include "file_text.h"
#include "gnome_remote.h"
#include "gnome_session.h"
#include "status_item.h"

namespace {

constexpr uint32_t kButtonLeft = 0x110; // evdev codes, as mutter's virtual pointer takes them
constexpr uint32_t kButtonRight = 0x111;

// What the shell says when the extension drops an item or fails on its menu.
const char* const kRejections[] = {"While initalizing proxy", "Impossible to get basic properties",
                                   "While reading menu layout", "is not iterable",
                                   "Could not get menu properties"};

struct Place {
    bool found;
    int32_t x, y;
};

// A picture in PPM (P6) form, as ImageMagick's convert writes it.
struct Picture {
    int32_t width, height;
    std::string pixels; // 3 bytes per pixel, rows top to bottom
};

bool readPicture(const std::string& ppm, Picture* picture) {
    int32_t maximum = 0, offset = 0;
    if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &picture->width, &picture->height, &maximum,
               &offset) != 3 ||
        picture->width <= 0 || picture->height <= 0)
        return false;
    picture->pixels = ppm.substr((size_t)offset + 1);
    return picture->pixels.size() >= 3u * (size_t)picture->width * (size_t)picture->height;
}

bool near(uint8_t value, int32_t wanted) {
    return value >= wanted - 16 && value <= wanted + 16;
}

const uint8_t* pixelAt(const Picture& p, int32_t x, int32_t y) {
    return (const uint8_t*)p.pixels.data() + 3 * ((size_t)y * (size_t)p.width + (size_t)x);
}

class GnomeTray : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!gnomeAvailable())
            GTEST_SKIP() << "gnome-shell or its AppIndicator extension is not installed";
        ASSERT_TRUE(gnomeStart(&session)) << "gnome-shell's tray did not come:\n"
                                          << gnomeShellLog(&session);
    }
    void TearDown() override {
        gnomeRemoteClose();
        childEnd(&program, SIGKILL);
        childEnd(&monitor, SIGTERM);
        gnomeStop(&session);
    }

    // The menu's calls (dbus-monitor) into a file, from before the program starts.
    void watchCalls() {
        callMonitorPrepare(&calls, session.dir,
                           "\"type='method_call',interface='com.canonical.dbusmenu'\" "
                           "\"type='method_call',interface='org.kde.StatusNotifierItem'\"");
        monitor = gnomeSpawn(&session, calls.argv);
        ASSERT_GT(monitor, 0);
        callMonitorWaitListening(&calls);
    }
    // Waits up to limitMs until the menu's entry got its "clicked" event.
    bool clickedWithin(int64_t limitMs) {
        int64_t until = childNowMs() + limitMs;
        while (childNowMs() < until) {
            if (fileText(calls.file).find("string \"clicked\"") != std::string::npos)
                return true;
            childPauseMs(50);
        }
        return false;
    }

    void startProgram() {
        emulatedProgramPrepare(&run, session.dir, STYLARA_EMULATOR, STYLARA_PROGRAM, 120);
        program = gnomeSpawn(&session, run.argv);
        ASSERT_GT(program, 0);
    }
    int waitForExit() { return childExitCode(&program, 20000); }
    bool running() { return childRunning(program); }
    bool released() { return emulatedProgramReleased(&run); }

    std::string registered() { return gnomeToolOutput(&session, kRegisteredItemsCall); }
    // The unique name that owns the program's item name (up to 20 s), "" otherwise.
    std::string itemOwner() {
        int64_t until = childNowMs() + 20000;
        while (childNowMs() < until) {
            std::string name = statusItemName(gnomeToolOutput(&session, kListNamesCall));
            if (!name.empty())
                return statusItemOwner(gnomeToolOutput(&session, getNameOwnerCall(name)));
            childPauseMs(50);
        }
        return "";
    }
    // The shell's first rejection line, or "".
    std::string rejection() {
        std::string log = gnomeShellLog(&session);
        for (const char* line : kRejections) {
            size_t at = log.find(line);
            if (at != std::string::npos)
                return log.substr(at, log.find('\n', at) - at);
        }
        return "";
    }
    // Accepted, as the file's head says; layoutsBefore: GetLayout calls seen before.
    void expectAccepted(const std::string& owner, int32_t layoutsBefore) {
        int64_t until = childNowMs() + 20000;
        while (!statusItemListed(registered(), owner) && childNowMs() < until)
            childPauseMs(50);
        EXPECT_TRUE(statusItemListed(registered(), owner)) << registered();
        EXPECT_TRUE(calledMoreThan(&calls, "GetLayout", layoutsBefore))
            << "the extension never asked for the menu:\n"
            << fileText(calls.file);
        EXPECT_EQ(rejection(), "");
        EXPECT_TRUE(statusItemListed(registered(), owner)) << "dropped: " << registered();
    }

    // The screen now, from the shell's own screenshot.
    bool screen(Picture* picture) {
        std::string png = std::string(session.dir) + "/shot.png";
        std::string ppm = std::string(session.dir) + "/shot.ppm";
        unlink(png.c_str());
        return gnomeRemoteScreenshot(png.c_str()) &&
               gnomeTool(&session, "convert '" + png + "' '" + ppm + "'") == 0 &&
               readPicture(fileText(ppm), picture);
    }
    // The icon in the top bar: the first pixel of its blue title bar (0x2050B0 in the picture;
    // the shell draws it a little darker, 0x204DA8 measured), up to 20 s.
    Place iconPlace() {
        int64_t until = childNowMs() + 20000;
        while (childNowMs() < until) {
            Picture p{};
            if (screen(&p))
                for (int32_t y = 0; y < 32 && y < p.height; ++y)
                    for (int32_t x = p.width / 2; x < p.width; ++x) {
                        const uint8_t* rgb = pixelAt(p, x, y);
                        if (near(rgb[0], 0x20) && near(rgb[1], 0x50) && near(rgb[2], 0xB0))
                            return Place{true, x, y};
                    }
            childPauseMs(100);
        }
        return Place{false, 0, 0};
    }
    // The menu the extension opened, once it has stopped moving (two pictures alike): the box of
    // the pixels below the top bar that differ from the picture before the click, up to 20 s.
    Place menuPlace(const Picture& before, Picture* last) {
        int64_t until = childNowMs() + 20000;
        while (childNowMs() < until) {
            Picture after{};
            if (screen(&after) && after.width == before.width && after.height == before.height) {
                int32_t left = after.width, right = -1, top = after.height, bottom = -1;
                for (int32_t y = 32; y < after.height; ++y)
                    for (int32_t x = 0; x < after.width; ++x) {
                        if (memcmp(pixelAt(after, x, y), pixelAt(before, x, y), 3) == 0)
                            continue;
                        left = x < left ? x : left;
                        right = x > right ? x : right;
                        top = y < top ? y : top;
                        bottom = y > bottom ? y : bottom;
                    }
                if (right - left >= 20 && bottom - top >= 15 && after.pixels == last->pixels)
                    return Place{true, (left + right) / 2, (top + bottom) / 2};
                *last = after;
            }
            childPauseMs(50);
        }
        return Place{false, 0, 0};
    }
    // Waits (up to 10 s) until the pixel at the place differs from the picture: a menu entry
    // shows that the pointer is over it (and takes a click only from then on).
    bool changedAt(const Picture& picture, const Place& place) {
        int64_t until = childNowMs() + 10000;
        while (childNowMs() < until) {
            Picture now{};
            if (screen(&now) && now.width == picture.width && now.height == picture.height &&
                memcmp(pixelAt(now, place.x, place.y), pixelAt(picture, place.x, place.y), 3) != 0)
                return true;
            childPauseMs(50);
        }
        return false;
    }
    // The top right corner, with the menu open and its entry under the pointer, for the README
    // (STYLARA_GNOME_SCREENSHOT, else the build folder).
    void keepScreenshot() {
        const char* target = getenv("STYLARA_GNOME_SCREENSHOT");
        char folder[512];
        std::string path = target != nullptr ? target
                           : getcwd(folder, sizeof folder) != nullptr
                               ? std::string(folder) + "/gnome-tray.png"
                               : "/dev/null";
        std::string png = std::string(session.dir) + "/shot.png";
        if (gnomeRemoteScreenshot(png.c_str()))
            gnomeTool(&session, "convert '" + png + "' -crop 360x110+920+0 +repage -scale 200% '" +
                                    path + "'");
    }

    GnomeSession session{};
    pid_t program = 0;
    pid_t monitor = 0;
    EmulatedProgram run;
    CallMonitor calls;
};

TEST_F(GnomeTray, TheExtensionShowsTheIconALeftClickDoesNotEndItTheMenuEntryDoes) {
    watchCalls();
    startProgram();
    std::string owner = itemOwner();
    ASSERT_NE(owner, "");
    expectAccepted(owner, 0);

    // The remote-desktop session first: its indicator moves the tray icons.
    ASSERT_TRUE(gnomeRemoteOpen()) << "no remote-desktop session";
    Place icon = iconPlace();
    ASSERT_TRUE(icon.found) << "the icon is not drawn in the top bar";

    // A single left click opens the menu, and does not end the program; a second one closes it.
    int32_t opened = callCount(&calls, "Event");
    ASSERT_TRUE(gnomeRemoteMoveTo(icon.x + 2, icon.y + 2));
    ASSERT_TRUE(gnomeRemoteClick(kButtonLeft));
    EXPECT_TRUE(calledMoreThan(&calls, "Event", opened)) << fileText(calls.file);
    childPauseMs(3 * 510); // three times the longest a click takes to act (tot + wts)
    EXPECT_TRUE(running()) << "a left click ended the program";
    ASSERT_TRUE(gnomeRemoteClick(kButtonLeft));

    // A right click opens the menu; its entry ends the program. On a loaded machine the shell
    // was seen to close the menu at the entry's click without activating it (no "clicked"
    // reaches the item, so the program rightly runs on): the gesture is then made again, at most
    // three times in all. The program must still end through the entry's click.
    for (int32_t attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(gnomeRemoteMoveTo(10, 400));
        Picture before{};
        childPauseMs(500); // the menu's closing animation
        ASSERT_TRUE(screen(&before));
        ASSERT_TRUE(gnomeRemoteMoveTo(icon.x + 2, icon.y + 2));
        ASSERT_TRUE(gnomeRemoteClick(kButtonRight));
        Picture open{};
        Place menu = menuPlace(before, &open);
        ASSERT_TRUE(menu.found) << "no menu on a right click";
        EXPECT_TRUE(running()) << "the right click alone ended it (GNOME calls no ContextMenu)";
        ASSERT_TRUE(gnomeRemoteMoveTo(menu.x, menu.y));
        EXPECT_TRUE(changedAt(open, menu)) << "the menu's entry does not show the pointer over it";
        if (attempt == 0)
            keepScreenshot();
        ASSERT_TRUE(gnomeRemoteClick(kButtonLeft));
        if (clickedWithin(5000))
            break;
    }
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_TRUE(released()) << fileText(run.journal);
    EXPECT_NE(fileText(calls.file).find("string \"clicked\""), std::string::npos)
        << fileText(calls.file);
    EXPECT_EQ(callCount(&calls, "ContextMenu"), 0);
}

// Disabled, the extension takes the watcher away: no icon, and the program runs on; enabled
// again, the new watcher gets the item back. Without the extension a signal ends the program.
TEST_F(GnomeTray, TheExtensionDisabledAndEnabledGetsTheIconBackASignalEndsIt) {
    watchCalls();
    startProgram();
    std::string owner = itemOwner();
    ASSERT_NE(owner, "");
    expectAccepted(owner, 0);
    int32_t layouts = callCount(&calls, "GetLayout");

    ASSERT_EQ(gnomeTool(&session, "gsettings set org.gnome.shell enabled-extensions '@as []'"), 0);
    int64_t until = childNowMs() + 20000;
    while (gnomeWatcherThere(&session) && childNowMs() < until)
        childPauseMs(50);
    EXPECT_FALSE(gnomeWatcherThere(&session)) << "the disabled extension's watcher is still there";
    EXPECT_TRUE(running());

    ASSERT_EQ(gnomeTool(&session, std::string("gsettings set org.gnome.shell enabled-extensions "
                                              "\"['") +
                                      kAppIndicatorUuid + "']\""),
              0);
    expectAccepted(owner, layouts);

    ASSERT_EQ(gnomeTool(&session, "gsettings set org.gnome.shell enabled-extensions '@as []'"), 0);
    ASSERT_EQ(kill(program, SIGTERM), 0); // the emulator passes it on to the program
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_TRUE(released()) << fileText(run.journal);
}

TEST_F(GnomeTray, AShellThatEndsUnderTheProgramEndsItPolitely) {
    watchCalls();
    startProgram();
    std::string owner = itemOwner();
    ASSERT_NE(owner, "");
    expectAccepted(owner, 0);
    gnomeKillShell(&session);
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_TRUE(released()) << fileText(run.journal);
}

} // namespace

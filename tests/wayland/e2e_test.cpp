// The built program in a Wayland session: sway with waybar's tray (a real StatusNotifierWatcher
// and host) on a private session bus, the default device emulated through umockdev under the real
// libusb 0.1. Clicks are real: sway runs as a window inside a private Xvfb, whose pointer is
// sway's pointer, and xdotool clicks on waybar's icon and on the menu waybar opens for it. There
// is no /dev/uinput here, so the program runs without a pointer device; everything else must work.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "call_monitor.h"
#include "child_process.h"
#include "emulated_program.h"
#include "file_text.h"
#include "status_item.h"
#include "sway_session.h"
#include "xvfb_session.h"

namespace {

constexpr int32_t kWidth = 1024; // Xvfb, and sway's window in it (wlroots' x11 default size)
constexpr int32_t kHeight = 768;
const char kTip[] = "Stylara (RM=exit)";

struct Place {
    bool found;
    int32_t x, y;
};

class WaylandEndToEnd : public ::testing::Test {
  protected:
    void start(SwayBackend backend) {
        if (backend == kSwayX11) {
            ASSERT_TRUE(xvfbStart(&x, kWidth, kHeight)) << "Xvfb did not start";
            ASSERT_EQ(runTool("xhost +local:"), 0);
        }
        ASSERT_TRUE(sessionStart(&session, backend, backend == kSwayX11 ? x.name : nullptr))
            << "sway did not start";
    }
    void TearDown() override {
        childEnd(&program, SIGKILL);
        childEnd(&monitor, SIGTERM);
        sessionStop(&session);
        if (x.server != 0)
            xvfbStop(&x);
    }

    // stylara under the device emulation, as the session's user; the device only answers reads.
    void startProgram() {
        // The built files as they are when the session's user may run them there, else copies in
        // the session's folder (the build tree may lie where that user cannot go: under /root).
        std::string stylara = STYLARA_PROGRAM, emulator = STYLARA_EMULATOR;
        if (sessionTool(&session,
                        "test -x '" STYLARA_PROGRAM "' && test -x '" STYLARA_EMULATOR "'") != 0) {
            stylara = std::string(session.dir) + "/stylara";
            emulator = std::string(session.dir) + "/stylara-usb-emulator";
            ASSERT_EQ(
                runTool(("install -m 755 '" STYLARA_PROGRAM "' '" + stylara +
                         "' && install -m 755 '" STYLARA_EMULATOR "' '" + emulator +
                         "' && install -m 644 '" STYLARA_MASK_GUARD "' '" + session.dir + "/'")
                            .c_str()),
                0);
        }
        emulatedProgramPrepare(&run, session.dir, emulator, stylara, 90);
        program = sessionSpawn(&session, run.argv);
        ASSERT_GT(program, 0);
    }

    // Waits up to 20 s for the program to end; its exit code, or -1.
    int waitForExit() { return childExitCode(&program, 20000); }
    bool running() { return childRunning(program); }
    bool released() { return emulatedProgramReleased(&run); }

    std::string tool(const std::string& command) {
        static char output[262144]; // the icon pictures printed as hex are about 60 KB
        output[0] = 0;
        sessionToolOutput(&session, (command + " 2>&1").c_str(), output, sizeof output);
        return output;
    }

    // The name of the item on the bus once it is there (up to 20 s), "" otherwise; with the
    // watcher, once the watcher lists it (under the unique name that owns it).
    std::string itemName(bool registered) {
        int64_t until = childNowMs() + 20000;
        while (childNowMs() < until) {
            std::string name = statusItemName(tool(kListNamesCall));
            if (!name.empty() && !registered)
                return name;
            std::string owner = statusItemOwner(tool(getNameOwnerCall(name)));
            if (!name.empty() && statusItemListed(tool(kRegisteredItemsCall), owner))
                return name;
            childPauseMs(50);
        }
        return "";
    }

    // Where waybar draws the icon: the first pixel of its blue title bar in the top bar, from a
    // screenshot (grim, PPM), up to 20 s.
    Place iconPlace() {
        std::string shot = std::string(session.dir) + "/shot.ppm";
        int64_t until = childNowMs() + 20000;
        while (childNowMs() < until) {
            if (sessionTool(&session, "grim -t ppm shot.ppm") == 0) {
                Place place = findTitleBar(fileText(shot));
                if (place.found)
                    return place;
            }
            childPauseMs(50);
        }
        return Place{false, 0, 0};
    }

    static Place findTitleBar(const std::string& ppm) {
        int32_t width = 0, height = 0, maximum = 0, offset = 0;
        if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &offset) != 3)
            return Place{false, 0, 0};
        size_t start = (size_t)offset + 1;
        for (int32_t y = 0; y < 40 && y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                size_t at = start + 3 * ((size_t)y * (size_t)width + (size_t)x);
                if (at + 2 < ppm.size() && (uint8_t)ppm[at] == 0x20 &&
                    (uint8_t)ppm[at + 1] == 0x50 && (uint8_t)ppm[at + 2] == 0xB0)
                    return Place{true, x, y};
            }
        return Place{false, 0, 0};
    }

    // The top right corner, for the README (STYLARA_WAYLAND_SCREENSHOT, else the build folder):
    // once the tooltip shows under the bar (up to 10 s), else the bar alone.
    void keepScreenshot() {
        const char* target = getenv("STYLARA_WAYLAND_SCREENSHOT");
        std::string path = target != nullptr ? target : "wayland-tray.png";
        std::string shot = std::string(session.dir) + "/shot.ppm";
        int64_t until = childNowMs() + 10000;
        while (childNowMs() < until && sessionTool(&session, "grim -t ppm shot.ppm") == 0 &&
               !somethingBelowTheBar(fileText(shot)))
            childPauseMs(100);
        runTool(("convert '" + shot + "' -crop 300x80+" + std::to_string(kWidth - 300) +
                 "+0 +repage -scale 200% '" + path + "'")
                    .c_str());
    }
    static bool somethingBelowTheBar(const std::string& ppm) {
        int32_t width = 0, height = 0, maximum = 0, offset = 0;
        if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &offset) != 3)
            return false;
        size_t start = (size_t)offset + 1;
        size_t background = start + 3 * (size_t)width * 70; // sway's empty desktop
        for (int32_t y = 32; y < 70 && y < height; ++y)
            for (int32_t x = width - 300; x < width; ++x) {
                size_t at = start + 3 * ((size_t)y * (size_t)width + (size_t)x);
                if (at + 2 < ppm.size() && ppm.compare(at, 3, ppm, background, 3) != 0)
                    return true;
            }
        return false;
    }

    // The menu a host opened: the box of the pixels that differ from the picture before the
    // click (before), leaving out the icon itself (a host may draw it pressed), up to 20 s.
    Place menuPlace(const std::string& before, const Place& icon) {
        std::string shot = std::string(session.dir) + "/shot.ppm";
        int64_t until = childNowMs() + 20000;
        while (childNowMs() < until) {
            if (sessionTool(&session, "grim -t ppm shot.ppm") == 0) {
                Place place = findPopup(before, fileText(shot), icon);
                if (place.found)
                    return place;
            }
            childPauseMs(50);
        }
        return Place{false, 0, 0};
    }
    static Place findPopup(const std::string& before, const std::string& after, const Place& icon) {
        int32_t width = 0, height = 0, maximum = 0, offset = 0;
        if (sscanf(after.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &offset) != 3 ||
            before.size() != after.size())
            return Place{false, 0, 0};
        size_t start = (size_t)offset + 1;
        int32_t left = width, right = -1, top = height, bottom = -1;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                size_t at = start + 3 * ((size_t)y * (size_t)width + (size_t)x);
                bool onIcon =
                    x >= icon.x - 4 && x < icon.x + 24 && y >= icon.y - 4 && y < icon.y + 24;
                if (onIcon || after.compare(at, 3, before, at, 3) == 0)
                    continue;
                left = x < left ? x : left;
                right = x > right ? x : right;
                top = y < top ? y : top;
                bottom = y > bottom ? y : bottom;
            }
        // A menu of one entry is some 20 pixels high at least; a stray pixel is not a menu.
        if (right - left < 20 || bottom - top < 15)
            return Place{false, 0, 0};
        return Place{true, (left + right) / 2, (top + bottom) / 2};
    }

    // Watches the session bus for calls of the item's methods (dbus-monitor), into a file.
    void watchCalls() {
        // The item's methods, its menu's, and the program giving up its name (the icon removed:
        // a process that just ends sends no ReleaseName).
        callMonitorPrepare(&calls, session.dir,
                           "\"type='method_call',interface='org.kde.StatusNotifierItem'\" "
                           "\"type='method_call',interface='com.canonical.dbusmenu'\" "
                           "\"type='method_call',member='ReleaseName'\"");
        monitor = sessionSpawn(&session, calls.argv);
        ASSERT_GT(monitor, 0);
        callMonitorWaitListening(&calls);
    }
    // Waits up to 20 s until the member was called.
    bool called(const char* member) { return calledMoreThan(&calls, member, 0); }

    // A method call with gdbus (which reads the argument types from the object's introspection
    // data; "--" lets arguments such as -1 through): "Method args" is a method of the menu,
    // "org.kde.StatusNotifierItem.Method args" one of the item.
    static std::string gdbusCall(const std::string& name, const std::string& call) {
        size_t blank = call.find(' ');
        std::string method = call.substr(0, blank);
        std::string arguments = blank == std::string::npos ? "" : call.substr(blank);
        bool item = method.rfind("org.kde.StatusNotifierItem.", 0) == 0;
        bool qualified = method.find('.') != std::string::npos;
        return "gdbus call --session -d " + name + " -o /StatusNotifierItem" +
               (item ? "" : "/Menu") + " -m " + (qualified ? "" : "com.canonical.dbusmenu.") +
               method + " --" + arguments;
    }

    static std::string send(const std::string& name, const char* call) {
        return "dbus-send --session --print-reply --dest=" + name + " /StatusNotifierItem " + call;
    }

    void click(const Place& icon, int button) {
        char command[96];
        snprintf(command, sizeof command, "xdotool mousemove %d %d click %d", icon.x + 2,
                 icon.y + 1, button);
        ASSERT_EQ(runTool(command), 0);
    }

    // A right click on the icon, then a click on the entry of the menu waybar opens for it.
    void endWithTheMenu(const Place& icon) {
        // The pointer away from the icon first, so that no tooltip shows in the picture before.
        ASSERT_EQ(runTool("xdotool mousemove 10 400"), 0);
        std::string shot = std::string(session.dir) + "/shot.ppm";
        int64_t until = childNowMs() + 10000;
        while (childNowMs() < until && sessionTool(&session, "grim -t ppm shot.ppm") == 0 &&
               somethingBelowTheBar(fileText(shot)))
            childPauseMs(100);
        std::string before = fileText(shot);
        click(icon, 3);
        Place menu = menuPlace(before, icon);
        ASSERT_TRUE(menu.found) << "waybar opened no menu on a right click";
        EXPECT_TRUE(running()) << "the right click alone ended the program";
        char command[96];
        snprintf(command, sizeof command, "xdotool mousemove %d %d click 1", menu.x, menu.y);
        ASSERT_EQ(runTool(command), 0);
    }

    XvfbSession x{};
    SwaySession session{};
    pid_t program = 0;
    pid_t monitor = 0;
    EmulatedProgram run;
    CallMonitor calls;
};

TEST_F(WaylandEndToEnd,
       WaybarShowsTheItemItsTipReadsLeftAndMiddleClicksDoNotEndItItsMenuEntryDoes) {
    start(kSwayX11);
    ASSERT_TRUE(barStart(&session)) << "waybar's watcher did not come";
    startProgram();
    std::string name = itemName(true);
    ASSERT_NE(name, "") << "the item did not register with the watcher";
    std::string tip = tool("gdbus call --session -d " + name +
                           " -o /StatusNotifierItem -m org.freedesktop.DBus.Properties.Get "
                           "org.kde.StatusNotifierItem ToolTip");
    EXPECT_NE(tip.find(std::string("'") + kTip + "'"), std::string::npos) << tip;

    Place icon = iconPlace();
    ASSERT_TRUE(icon.found) << "waybar does not show the icon";
    // The picture for the README: the pointer resting on the icon, waybar's tooltip below it.
    ASSERT_EQ(runTool(("xdotool mousemove " + std::to_string(icon.x + 2) + " " +
                       std::to_string(icon.y + 1))
                          .c_str()),
              0);
    keepScreenshot();

    // A left click reaches the item as Activate and does not end the program: it still runs
    // after three times the longest a click can take to act (tot + wts = 510 ms by default).
    watchCalls();
    click(icon, 1);
    ASSERT_TRUE(called("Activate"));
    click(icon, 2); // the middle button: SecondaryActivate, which does not end it either
    ASSERT_TRUE(called("SecondaryActivate"));
    childPauseMs(3 * 510);
    EXPECT_TRUE(running());

    // With a Menu, waybar opens the item's menu on a right click and calls no ContextMenu; the
    // entry's click (an Event "clicked" on item 1) ends the program.
    endWithTheMenu(icon);
    EXPECT_TRUE(called("Event"));
    EXPECT_NE(fileText(calls.file).find("string \"clicked\""), std::string::npos)
        << fileText(calls.file);
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_TRUE(released()) << fileText(run.journal);
    EXPECT_TRUE(called("ReleaseName")) << "the icon was not removed before the end";
    EXPECT_EQ(fileText(calls.file).find("member=ContextMenu"), std::string::npos);
}

TEST_F(WaylandEndToEnd, ARestartedWaybarShowsTheIconAgainAndItsMenuStillEndsIt) {
    start(kSwayX11);
    ASSERT_TRUE(barStart(&session));
    startProgram();
    ASSERT_NE(itemName(true), "");
    ASSERT_TRUE(iconPlace().found);

    barStop(&session);
    ASSERT_TRUE(barStart(&session)) << "waybar did not come back";
    ASSERT_NE(itemName(true), "") << "the item did not register with the new watcher";
    Place icon = iconPlace();
    ASSERT_TRUE(icon.found) << "the restarted waybar does not show the icon";
    endWithTheMenu(icon);
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_TRUE(released()) << fileText(run.journal);
}

TEST_F(WaylandEndToEnd, ALateWatcherGetsTheItemBadCallsGetErrorsAndSigtermEndsIt) {
    start(kSwayHeadless);
    startProgram();
    // No watcher yet: the item is on the bus, unregistered.
    std::string name = itemName(false);
    ASSERT_NE(name, "");
    ASSERT_TRUE(barStart(&session));
    EXPECT_EQ(itemName(true), name) << "the late watcher did not get the item";

    // Calls with the wrong arguments get the bus's error answer from the item (dbus-send sends
    // exactly the arguments given); the program runs on.
    struct Bad {
        const char* call;
        const char* answer;
    };
    const Bad bad[] = {
        {"org.kde.StatusNotifierItem.ContextMenu string:x", "expecting 'ii'"},
        {"org.kde.StatusNotifierItem.ContextMenu", "expecting 'ii'"},
        {"org.kde.StatusNotifierItem.Activate int32:1", "expecting 'ii'"},
        {"org.kde.StatusNotifierItem.Scroll int32:1 int32:2", "expecting 'is'"},
        {"org.kde.StatusNotifierItem.Quit", "Unknown method"},
        {"org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem string:Nothing",
         "or property Nothing"},
    };
    for (const Bad& b : bad) {
        std::string answer = tool(send(name, b.call));
        EXPECT_NE(answer.find(b.answer), std::string::npos) << b.call << ": " << answer;
    }
    // The same for the menu, and its answers about ids it does not have.
    const Bad badMenu[] = {
        {"GetLayout 2 -1 '@as []'", "The menu has no item 2"},
        {"GetLayout -1 -1 '@as []'", "The menu has no item -1"},
        {"GetProperty 7 label", "The menu has no item 7"},
        {"GetProperty 1 icon-name", "Item 1 has no property icon-name"},
        {"Event 5 clicked '<0>' 0", "The menu has no item 5"},
        {"AboutToShow 3", "The menu has no item 3"},
        {"EventGroup \"[(4, 'clicked', <0>, 0), (0, 'opened', <0>, 0)]\"", "([4],)"},
        {"AboutToShowGroup '[0, 9, 1]'", "(@ai [], [9])"},
        {"GetGroupProperties '[8]' '@as []'", "(@a(ia{sv}) [],)"},
    };
    for (const Bad& b : badMenu) {
        std::string answer = tool(gdbusCall(name, b.call));
        EXPECT_NE(answer.find(b.answer), std::string::npos) << b.call << ": " << answer;
    }

    // The layout: each child is one variant holding its (ia{sv}av) (GNOME's extension loops on
    // a child wrapped in a second one), the properties filtered as asked.
    struct Layout {
        const char* call;
        const char* answer;
    };
    const Layout layouts[] = {
        {"GetLayout 0 -1 '@as []'",
         "(uint32 1, (0, {'children-display': <'submenu'>}, [<(1, {'type': <'standard'>, "
         "'label': <'Exit'>, 'enabled': <true>, 'visible': <true>}, @av [])>]))\n"},
        {"GetLayout 0 -1 \"['type', 'children-display']\"",
         "(uint32 1, (0, {'children-display': <'submenu'>}, [<(1, {'type': <'standard'>}, "
         "@av [])>]))\n"},
        {"GetLayout 0 0 \"['label']\"", "(uint32 1, (0, @a{sv} {}, @av []))\n"},
        {"GetLayout 1 -1 \"['label', 'visible']\"",
         "(uint32 1, (1, {'label': <'Exit'>, 'visible': <true>}, @av []))\n"},
        {"GetGroupProperties '@ai []' \"['label']\"",
         "([(0, @a{sv} {}), (1, {'label': <'Exit'>})],)\n"},
        {"GetProperty 1 label", "(<'Exit'>,)\n"},
        {"AboutToShow 0", "(false,)\n"},
        {"org.freedesktop.DBus.Properties.Get com.canonical.dbusmenu Version", "(<uint32 3>,)\n"},
    };
    for (const Layout& l : layouts)
        EXPECT_EQ(tool(gdbusCall(name, l.call)), l.answer) << l.call;
    EXPECT_EQ(tool("gdbus call --session -d " + name +
                   " -o /StatusNotifierItem -m org.freedesktop.DBus.Properties.Get "
                   "org.kde.StatusNotifierItem Menu"),
              "(<objectpath '/StatusNotifierItem/Menu'>,)\n");

    // The picture at 16, 22, 24, 32 and 48 pixels, four bytes per pixel.
    std::istringstream pixmaps(
        tool(send(name, "org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem "
                        "string:IconPixmap")));
    std::string sizes, line;
    size_t bytes = 0;
    bool inBytes = false;
    while (std::getline(pixmaps, line)) {
        int32_t number = 0;
        if (sscanf(line.c_str(), " int32 %d", &number) == 1)
            sizes += std::to_string(number) + " ";
        else if (line.find("array of bytes [") != std::string::npos)
            inBytes = true;
        else if (inBytes && line.find(']') != std::string::npos)
            inBytes = false;
        else if (inBytes) {
            std::istringstream tokens(line);
            std::string token;
            while (tokens >> token)
                ++bytes;
        }
    }
    EXPECT_EQ(sizes, "16 16 22 22 24 24 32 32 48 48 ");
    EXPECT_EQ(bytes, 4u * (16 * 16 + 22 * 22 + 24 * 24 + 32 * 32 + 48 * 48));
    EXPECT_TRUE(running());

    ASSERT_EQ(kill(program, SIGTERM), 0); // the emulator passes it on to the program
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_TRUE(released()) << fileText(run.journal);
}

// The calls a host makes on the item and its menu: none ends the program but ContextMenu and a
// click on the menu's entry, each of which ends it with exit 0 and the device released. One case
// per ending call, each after every other call has been made.
struct EndingCall {
    const char* name;
    const char* call; // as gdbusCall takes it
};

class WaylandHostCalls : public WaylandEndToEnd,
                         public ::testing::WithParamInterface<EndingCall> {};

TEST_P(WaylandHostCalls, OnlyTheRightClickAndTheMenuEntryEndIt) {
    start(kSwayHeadless);
    startProgram();
    std::string name = itemName(false);
    ASSERT_NE(name, "");
    const char* const harmless[] = {
        "org.kde.StatusNotifierItem.Activate 10 10",
        "org.kde.StatusNotifierItem.SecondaryActivate 10 10",
        "org.kde.StatusNotifierItem.Scroll 3 vertical",
        "Event 0 opened '<0>' 0",
        "AboutToShow 0",
        "Event 1 hovered '<0>' 0",
        "Event 0 clicked '<0>' 0",
        "EventGroup \"[(1, 'hovered', <0>, 0), (0, 'closed', <0>, 0)]\"",
        "AboutToShowGroup '[0, 1]'",
        "Event 0 closed '<0>' 0",
    };
    for (const char* call : harmless) {
        std::string answer = tool(gdbusCall(name, call));
        EXPECT_EQ(answer.rfind("(", 0), 0u) << call << ": " << answer;
    }
    // Three times the longest a click can take to act (tot + wts = 510 ms by default).
    childPauseMs(3 * 510);
    ASSERT_TRUE(running()) << "a call that is no right click ended the program";

    std::string answer = tool(gdbusCall(name, GetParam().call));
    EXPECT_EQ(answer.rfind("(", 0), 0u) << answer;
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_TRUE(released()) << fileText(run.journal);
}

const EndingCall kEndingCalls[] = {
    {"ContextMenu", "org.kde.StatusNotifierItem.ContextMenu 10 10"},
    {"MenuEntryClicked", "Event 1 clicked '<0>' 0"},
    {"MenuEntryClickedInAGroup", "EventGroup \"[(0, 'opened', <0>, 0), (1, 'clicked', <0>, 0)]\""},
};

INSTANTIATE_TEST_SUITE_P(Calls, WaylandHostCalls, ::testing::ValuesIn(kEndingCalls),
                         [](const ::testing::TestParamInfo<EndingCall>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(WaylandEndToEnd, ACompositorThatGoesAwayEndsItPolitely) {
    start(kSwayHeadless);
    startProgram();
    ASSERT_NE(itemName(false), ""); // running, with its desktop open
    compositorKill(&session);
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_TRUE(released()) << fileText(run.journal);
}

} // namespace

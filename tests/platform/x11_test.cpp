// The platform with the X11 desktop under a private Xvfb, watched from a second X client.
// Each test needs a process of its own (the desktop connects once per process); CTest runs them
// that way.
// gtest first: Xlib defines None, which gtest uses as a name.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "message_pump.h"
#include "platform/desktop.h"
#include "platform/desktop_choice.h"
#include "platform/win32.h"
#include "x_window_tree.h"
#include "xvfb_session.h"

namespace {

constexpr UINT kCallback = WM_USER + 1;
const char kTip[] = "Stylara (RM=exit)";

struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Received> gReceived;

LRESULT procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    gReceived.push_back(Received{message, wParam, lParam});
    return DefWindowProcA(window, message, wParam, lParam);
}

bool received(UINT message, LPARAM lParam) {
    for (const Received& r : gReceived)
        if (r.message == message && r.lParam == lParam)
            return true;
    return false;
}

// The tray notifications received so far, moves left out.
std::vector<LPARAM> clicks() {
    std::vector<LPARAM> lParams;
    for (const Received& r : gReceived)
        if (r.message == kCallback && r.lParam != (LPARAM)WM_MOUSEMOVE)
            lParams.push_back(r.lParam);
    return lParams;
}

// A window named with the tip anywhere in the tree; withXembed picks the icon, else the tooltip.
Window findNamed(Display* d, Window top, bool withXembed) {
    Atom xembedInfo = XInternAtom(d, "_XEMBED_INFO", False);
    return xFindWindow(d, top, [&](Window w) {
        char* name = nullptr;
        if (!XFetchName(d, w, &name) || name == nullptr)
            return false;
        bool match = strcmp(name, kTip) == 0 && xHasProperty(d, w, xembedInfo) == withXembed;
        XFree(name);
        return match;
    });
}

struct IconPlace {
    bool docked;
    int x; // centre, root pixels
    int y;
    int right; // the first root column past the icon's right edge
};

// Docked: inside a window other than the root, and viewable.
IconPlace iconPlace(Display* d) {
    IconPlace place{false, 0, 0, 0};
    Window icon = findNamed(d, DefaultRootWindow(d), true);
    if (icon == 0)
        return place;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, icon, &root, &parent, &children, &count))
        return place;
    if (children != nullptr)
        XFree(children);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, icon, &attributes))
        return place;
    Window child = 0;
    XTranslateCoordinates(d, icon, root, attributes.width / 2, attributes.height / 2, &place.x,
                          &place.y, &child);
    int rightY = 0;
    XTranslateCoordinates(d, icon, root, attributes.width, 0, &place.right, &rightY, &child);
    place.docked = parent != root && attributes.map_state == IsViewable;
    return place;
}

class X11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        static int testsInThisProcess = 0;
        ASSERT_EQ(++testsInThisProcess, 1) << "run one test per process (--gtest_filter)";
        ASSERT_TRUE(xvfbStart(&session, screenWidth, screenHeight)) << "Xvfb did not start";
        // The XEmbed icon, whatever session bus this runs beside (a host there would take an item).
        setenv("STYLARA_TRAY", "xembed", 1);
        desktopInstallForSession();
        observer = XOpenDisplay(nullptr);
        ASSERT_NE(observer, nullptr);
    }
    void TearDown() override {
        if (observer != nullptr)
            XCloseDisplay(observer);
        xvfbStop(&session);
    }

    // The program's side: its hidden window and, on request, its tray icon.
    void makeWindow() {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = procedure;
        windowClass.lpszClassName = "x11 test";
        RegisterClassA(&windowClass);
        window = CreateWindowExA(0, "x11 test", "x11 test", 0, 0, 0, CW_USEDEFAULT, CW_USEDEFAULT,
                                 0, 0, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, 0u);
    }
    void addIcon() {
        tray = NOTIFYICONDATAA{};
        tray.cbSize = sizeof tray;
        tray.hWnd = window;
        tray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        tray.uCallbackMessage = kCallback;
        tray.hIcon = LoadIconA(0, IDI_APPLICATION);
        snprintf(tray.szTip, sizeof tray.szTip, "%s", kTip);
        ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &tray));
    }
    bool docked() { return iconPlace(observer).docked; }
    void pointerAt(int* x, int* y) {
        Window root = 0, child = 0;
        int wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(observer, DefaultRootWindow(observer), &root, &child, x, y, &wx, &wy, &mask);
    }
    // SetCursorPos(x, y) puts the pointer at (wantX, wantY) on the root, within 3 s; where: what
    // the failure message starts with.
    void expectCursorLands(int32_t x, int32_t y, int32_t wantX, int32_t wantY,
                           const std::string& where) {
        // Placed again on every pass: after an xrandr command the service thread may still hand
        // over the geometry of a step in between (each step is announced on its own), and only
        // the placements after the last one must land.
        SetCursorPos(x, y);
        int atX = -1, atY = -1;
        pumpUntil([&] {
            pointerAt(&atX, &atY);
            if (atX == wantX && atY == wantY)
                return true;
            SetCursorPos(x, y);
            return false;
        });
        EXPECT_EQ(atX, wantX) << where << "SetCursorPos(" << x << ", " << y << ")";
        EXPECT_EQ(atY, wantY) << where << "SetCursorPos(" << x << ", " << y << ")";
    }

    int32_t screenWidth = 1280; // of the server's screen
    int32_t screenHeight = 1024;
    XvfbSession session{};
    Display* observer = nullptr;
    HWND window = 0;
    NOTIFYICONDATAA tray{};
};

TEST_F(X11Test, CursorLandsExactlyAndOutOfRangeValuesStopAtTheNearestEdge) {
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
    struct Case {
        int32_t x, y;
        int wantX, wantY;
    };
    // Each case lands somewhere else than the one before, so a call that did nothing shows.
    const Case cases[] = {
        {100, 200, 100, 200},
        {1280, 300, 1279, 300},
        {-1, 10, 0, 10},
        {500, 1024, 500, 1023},
        {40000, 20, 1279, 20},
        {-40000, 30, 0, 30},
        {40, 40000, 40, 1023},
        {-2147483647 - 1, 2147483647, 0, 1023},
        {2147483647, -2147483647 - 1, 1279, 0},
        {65536 + 7, 8, 1279, 8},
    };
    for (const Case& c : cases)
        expectCursorLands(c.x, c.y, c.wantX, c.wantY, "");
}

TEST_F(X11Test, CursorIsPlacedOnThePrimaryMonitor) {
    // A primary monitor that does not start at the screen's corner.
    ASSERT_EQ(runTool("xrandr --setmonitor '*side' 400/100x300/75+100+50 none"), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 400);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 300);
    // Below 0 and one past the size stop at the primary monitor's own first and last pixels.
    const int cases[][4] = {
        {0, 0, 100, 50}, {399, 299, 499, 349}, {-100, -50, 100, 50}, {400, 300, 499, 349}};
    for (const auto& c : cases)
        expectCursorLands(c[0], c[1], c[2], c[3], "");
}

TEST_F(X11Test, WithMonitorsBesideThePrimaryThePointerStaysOnThePrimary) {
    // Two monitors side by side over the 1280 x 1024 screen, the primary on the left, then on the
    // right. The mapping's maximum (x = width, one past the last column) and anything beyond stop
    // at the primary's last pixel instead of entering the monitor beside it.
    struct Layout {
        const char* monitors;
        int32_t width, height;
        int cases[4][4]; // SetCursorPos x, y; pointer x, y on the root
    };
    const Layout layouts[] = {
        {"xrandr --setmonitor '*left' 640/170x1024/270+0+0 none"
         " && xrandr --setmonitor right 640/170x1024/270+640+0 none",
         640,
         1024,
         {{640, 1024, 639, 1023}, {600, 10, 600, 10}, {70000, 5, 639, 5}, {-3, 7, 0, 7}}},
        {"xrandr --delmonitor left && xrandr --delmonitor right"
         " && xrandr --setmonitor left 640/170x1024/270+0+0 none"
         " && xrandr --setmonitor '*right' 640/170x512/135+640+256 none",
         640,
         512,
         {{640, 512, 1279, 767}, {0, 0, 640, 256}, {-1, -1, 640, 256}, {10, 511, 650, 767}}},
    };
    for (const Layout& layout : layouts) {
        ASSERT_EQ(runTool(layout.monitors), 0) << layout.monitors;
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), layout.width) << layout.monitors;
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), layout.height) << layout.monitors;
        for (const auto& c : layout.cases)
            expectCursorLands(c[0], c[1], c[2], c[3], std::string(layout.monitors) + ": ");
    }
}

// The program measures the screen once, when the desktop opens; a primary monitor changed after
// that reaches its placements only through what the desktop takes in. Nothing here asks the
// screen size again (GetSystemMetrics would ask the server itself).
TEST_F(X11Test, APrimaryChangedAtRunTimeMovesThePlacementsWithoutAskingAgain) {
    makeWindow(); // opens the desktop: the primary is the whole screen
    expectCursorLands(1280, 1024, 1279, 1023, "at start: ");
    struct Layout {
        const char* commands;
        LPARAM told;     // the WM_DISPLAYCHANGE that says the change was taken in; 0: same size
        int cases[3][4]; // SetCursorPos x, y; pointer x, y on the root
    };
    const Layout layouts[] = {
        // A smaller primary away from the screen's corner: a new corner and a new size. The
        // server tells of a monitor set only with a ConfigureNotify of the root.
        {"xrandr --setmonitor '*side' 400/100x300/75+100+50 none",
         400 + (300 << 16),
         {{0, 0, 100, 50}, {400, 300, 499, 349}, {-1, 299, 100, 349}}},
        // The same size elsewhere: only the corner changes, so no WM_DISPLAYCHANGE tells when it
        // was taken in.
        {"xrandr --delmonitor side && xrandr --setmonitor '*side' 400/100x300/75+700+600 none",
         0,
         {{0, 0, 700, 600}, {400, 300, 1099, 899}, {10, -1, 710, 600}}},
        // A primary read again at a change of the screen's size (RandR's own events).
        {"xrandr --delmonitor side && xrandr --setmonitor '*side' 300/80x200/53+50+60 none"
         " && xrandr --output screen --off --fb 1200x1000",
         300 + (200 << 16),
         {{0, 0, 50, 60}, {300, 200, 349, 259}, {299, -5, 349, 60}}},
    };
    for (const Layout& layout : layouts) {
        std::string where = std::string(layout.commands) + ": ";
        ASSERT_EQ(runTool(layout.commands), 0) << layout.commands;
        if (layout.told != 0) {
            EXPECT_TRUE(pumpUntil([&] { return received(WM_DISPLAYCHANGE, layout.told); }))
                << where << "no WM_DISPLAYCHANGE";
        } else {
            // Placed again on every pass until the change has been taken in.
            const int* c = layout.cases[0];
            int atX = -1, atY = -1;
            pumpUntil([&] {
                SetCursorPos(c[0], c[1]);
                pointerAt(&atX, &atY);
                return atX == c[2] && atY == c[3];
            });
            EXPECT_EQ(atX, c[2]) << where << "the new corner never reached the placements";
            EXPECT_EQ(atY, c[3]) << where << "the new corner never reached the placements";
        }
        for (const auto& c : layout.cases)
            expectCursorLands(c[0], c[1], c[2], c[3], where);
    }
}

// The widest screen Xvfb keeps: it holds the screen's size in 16-bit signed fields (on a screen
// 40000 wide the pointer stays at x = 0). A monitor may still reach past x = 32767, beyond the
// screen's edge; a RandR monitor's corner is 16 bits too (+33000 reads back as -32536).
class X11WideScreenTest : public X11Test {
  protected:
    X11WideScreenTest() {
        screenWidth = 32767;
        screenHeight = 200;
    }
};

// XTest carries 16-bit signed coordinates: a placement past 32767 sent as it is would wrap to the
// far left (32999 goes as -32537). On a primary that reaches past that end the pointer stops at
// the screen's last column (or row); it never jumps back.
TEST_F(X11WideScreenTest, APrimaryReachingPastTheSixteenBitEndNeverWrapsToTheOtherSide) {
    struct Layout {
        const char* monitor;
        int cases[6][4]; // SetCursorPos x, y; pointer x, y on the root
    };
    const Layout layouts[] = {
        {"xrandr --setmonitor '*far' 1000/265x200/53+32000+0 none",
         {{0, 0, 32000, 0},
          {766, 10, 32766, 10},
          {767, 20, 32766, 20},
          {768, 30, 32766, 30},
          {1000, 40, 32766, 40},
          {2147483647, 199, 32766, 199}}},
        // Below the screen: the server keeps the pointer on its last row.
        {"xrandr --delmonitor far && xrandr --setmonitor '*low' 1000/265x1000/265+100+32000 none",
         {{0, 0, 100, 199},
          {10, 767, 110, 199},
          {20, 768, 120, 199},
          {30, 999, 130, 199},
          {40, 1000, 140, 199},
          {50, 2147483647, 150, 199}}},
    };
    for (const Layout& layout : layouts) {
        ASSERT_EQ(runTool(layout.monitor), 0) << layout.monitor;
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1000) << layout.monitor;
        for (const auto& c : layout.cases)
            expectCursorLands(c[0], c[1], c[2], c[3], std::string(layout.monitor) + ": ");
    }
}

// The entries of a /proc folder, counted; with a target prefix, only the links that point there.
int procEntries(const char* folder, const char* targetPrefix) {
    DIR* dir = opendir(folder);
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        char target[256] = "";
        std::string path = std::string(folder) + "/" + entry->d_name;
        if (targetPrefix == nullptr || (readlink(path.c_str(), target, sizeof target - 1) > 0 &&
                                        strncmp(target, targetPrefix, strlen(targetPrefix)) == 0))
            ++count;
    }
    closedir(dir);
    return count;
}

// What stylara-probe asks of the desktop: the primary's size, on a connection of its own that
// is closed again, with no service thread (so no icon, no tray, nothing for the server to show).
TEST_F(X11Test, MeasuringTheScreenLeavesNoThreadAndNoConnection) {
    ASSERT_EQ(runTool("xrandr --setmonitor '*side' 400/100x300/75+100+50 none"), 0);
    int threads = procEntries("/proc/self/task", nullptr);
    int sockets = procEntries("/proc/self/fd", "socket:"); // the observer's connection
    ASSERT_GT(threads, 0);
    ASSERT_GT(sockets, 0);
    for (int i = 0; i < 2; ++i) {
        int32_t width = 0, height = 0;
        EXPECT_TRUE(platformMeasureScreen(&width, &height));
        EXPECT_EQ(width, 400);
        EXPECT_EQ(height, 300);
        EXPECT_EQ(procEntries("/proc/self/task", nullptr), threads) << "a thread was started";
        EXPECT_EQ(procEntries("/proc/self/fd", "socket:"), sockets) << "a connection stays open";
    }
}

TEST_F(X11Test, ButtonEventsFollowFlagOrder) {
    int opcode = 0, event = 0, error = 0;
    ASSERT_TRUE(XQueryExtension(observer, "XInputExtension", &opcode, &event, &error));
    int major = 2, minor = 2;
    ASSERT_EQ(XIQueryVersion(observer, &major, &minor), Success);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, (int)sizeof bits, bits};
    XISelectEvents(observer, DefaultRootWindow(observer), &mask, 1);
    XSync(observer, False);

    SetCursorPos(600, 400);
    mouse_event(0x8002, 600, 400, 0, 0); // left down
    mouse_event(0x800C, 600, 400, 0, 0); // left up and right down, in that order
    mouse_event(0x8010, 600, 400, 0, 0); // right up

    std::vector<std::string> seen;
    pumpUntil([&] {
        while (XPending(observer) > 0) {
            XEvent e;
            XNextEvent(observer, &e);
            if (e.xcookie.type == GenericEvent && e.xcookie.extension == opcode &&
                XGetEventData(observer, &e.xcookie)) {
                const XIRawEvent* raw = (const XIRawEvent*)e.xcookie.data;
                seen.push_back((e.xcookie.evtype == XI_RawButtonPress ? "press " : "release ") +
                               std::to_string(raw->detail));
                XFreeEventData(observer, &e.xcookie);
            }
        }
        return seen.size() >= 4;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"press 1", "release 1", "press 3", "release 3"}));
}

TEST_F(X11Test, IconDocksShowsItsTooltipAndTurnsClicksIntoNotifications) {
    ASSERT_TRUE(trayStart(&session));
    makeWindow();
    addIcon();
    ASSERT_TRUE(pumpUntil([&] { return docked(); })) << "the icon did not dock";
    IconPlace icon = iconPlace(observer);

    // Hovering shows the tooltip window with the tip.
    char command[320];
    snprintf(command, sizeof command, "xdotool mousemove %d %d", icon.x, icon.y);
    ASSERT_EQ(runTool(command), 0);
    Window tooltip = 0;
    ASSERT_TRUE(pumpUntil([&] {
        tooltip = findNamed(observer, DefaultRootWindow(observer), false);
        return tooltip != 0;
    })) << "no tooltip";
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(observer, tooltip, &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_TRUE(attributes.override_redirect);
    const char* shot = getenv("STYLARA_SCREENSHOT");
    std::string path = shot != nullptr ? shot : "tray-tooltip.png";
    pumpUntil([] { return false; }, 300); // let it draw
    EXPECT_EQ(runTool(("import -window root " + path).c_str()), 0);

    // Right click, left click, then a right press released away from the icon and one released
    // on the first pixel past its right edge: neither gives a release notification (the left
    // click after them shows that their events were all taken in).
    snprintf(command, sizeof command,
             "xdotool mousemove %d %d click 3 click 1 mousedown 3 mousemove 10 10 mouseup 3 "
             "mousemove %d %d mousedown 3 mousemove %d %d mouseup 3 mousemove %d %d click 1",
             icon.x, icon.y, icon.x, icon.y, icon.right, icon.y, icon.x, icon.y);
    ASSERT_EQ(runTool(command), 0);
    pumpUntil([] { return clicks().size() >= 8; });
    EXPECT_EQ(clicks(),
              (std::vector<LPARAM>{WM_RBUTTONDOWN, WM_RBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP,
                                   WM_RBUTTONDOWN, WM_RBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    for (const Received& r : gReceived) {
        if (r.message == kCallback) {
            EXPECT_EQ(r.wParam, 0u);
        }
    }

    // Deleting the icon takes it out of the tray.
    ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &tray));
    EXPECT_TRUE(
        pumpUntil([&] { return findNamed(observer, DefaultRootWindow(observer), true) == 0; }));
}

TEST_F(X11Test, ScreenResizeGivesDisplayChangeAndTheIconIsBackInTheRestartedTray) {
    ASSERT_TRUE(trayStart(&session));
    makeWindow();
    addIcon();
    ASSERT_TRUE(pumpUntil([&] { return docked(); }));
    // Watch the icon leave its tray: tint2 starts itself again on a size change (its windows may
    // get the same numbers, so only the icon's own events tell).
    Window icon = findNamed(observer, DefaultRootWindow(observer), true);
    XSelectInput(observer, icon, StructureNotifyMask);
    XSync(observer, False);

    ASSERT_EQ(runTool("xrandr --output screen --off --fb 1024x768"), 0);
    EXPECT_TRUE(pumpUntil([] { return received(WM_DISPLAYCHANGE, 1024 + (768 << 16)); }));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);

    bool leftTray = false;
    EXPECT_TRUE(pumpUntil([&] {
        while (XPending(observer) > 0) {
            XEvent e;
            XNextEvent(observer, &e);
            leftTray =
                leftTray || e.type == DestroyNotify ||
                (e.type == ReparentNotify && e.xreparent.parent == DefaultRootWindow(observer));
        }
        return leftTray && docked();
    })) << "left the tray: "
        << leftTray << ", docked: " << docked();
}

TEST_F(X11Test, IconDocksInANewTrayAndInATrayStartedAfterIt) {
    makeWindow();
    addIcon();
    pumpUntil([] { return false; }, 300);
    EXPECT_FALSE(docked());
    ASSERT_TRUE(trayStart(&session));
    EXPECT_TRUE(pumpUntil([&] { return docked(); })) << "not docked in a tray started later";

    trayStop(&session);
    EXPECT_TRUE(pumpUntil([&] { return !docked(); }));
    ASSERT_TRUE(trayStart(&session));
    EXPECT_TRUE(pumpUntil([&] { return docked(); })) << "not docked in the next tray";
}

// A tray manager of the test's own making: it owns the tray selection and announces itself with
// MANAGER to the root. A real manager puts the root in the event's window field and itself in
// the manager field; wmdocker puts 0 in both (namesItself false).
struct StandInTray {
    Display* d;
    Atom opcode;
    Window manager;
};

StandInTray announceStandInTray(Display* d, bool namesItself) {
    Window root = DefaultRootWindow(d);
    Atom selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
    StandInTray tray{d, XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False),
                     XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0)};
    XSetSelectionOwner(d, selection, tray.manager, CurrentTime);
    XEvent announce{};
    announce.xclient.type = ClientMessage;
    announce.xclient.window = namesItself ? root : 0;
    announce.xclient.message_type = XInternAtom(d, "MANAGER", False);
    announce.xclient.format = 32;
    announce.xclient.data.l[0] = CurrentTime;
    announce.xclient.data.l[1] = (long)selection;
    announce.xclient.data.l[2] = namesItself ? (long)tray.manager : 0;
    XSendEvent(d, root, False, StructureNotifyMask, &announce);
    XSync(d, False);
    return tray;
}

// Takes the dock requests (SYSTEM_TRAY_REQUEST_DOCK) that came since the last call: how many,
// and the window the last one asked for in *asked.
int takeDockRequests(const StandInTray& tray, Window* asked) {
    int requests = 0;
    while (XPending(tray.d) > 0) {
        XEvent e;
        XNextEvent(tray.d, &e);
        if (e.type == ClientMessage && e.xclient.message_type == tray.opcode &&
            e.xclient.data.l[1] == 0) {
            *asked = (Window)e.xclient.data.l[2];
            ++requests;
        }
    }
    return requests;
}

// A tray manager of our own making that announces itself as wmdocker does: MANAGER sent to the
// root with 0 as the event's window and 0 as the manager window. The icon must still ask it.
TEST_F(X11Test, AnAnnouncementKnownOnlyByItsSelectionGetsTheDockRequest) {
    makeWindow();
    addIcon();
    pumpUntil([] { return false; }, 200);
    Display* d = observer;
    Window root = DefaultRootWindow(d);
    StandInTray tray = announceStandInTray(d, false);

    Window asked = 0;
    EXPECT_TRUE(pumpUntil([&] {
        takeDockRequests(tray, &asked);
        return asked != 0;
    })) << "no dock request";
    EXPECT_EQ(asked, findNamed(d, root, true)) << "the request names another window than the icon";
}

// A tray manager of our own making that first embeds the icon in a window too small to show it
// and never grows it (as wmdocker does when it embeds before openbox has taken its window into the
// dock), then, asked again, in a window of the icon's size. The icon must leave the small window
// and ask again, and stay in the big one.
TEST_F(X11Test, ATrayThatKeepsTheIconInATooSmallWindowIsAskedAgain) {
    makeWindow();
    addIcon();
    pumpUntil([] { return false; }, 200);
    Display* d = observer;
    Window root = DefaultRootWindow(d);
    Window small = XCreateSimpleWindow(d, root, 0, 0, 2, 2, 0, 0, 0);
    Window big = XCreateSimpleWindow(d, root, 100, 0, 26, 26, 0, 0, 0);
    XMapWindow(d, small);
    XMapWindow(d, big);
    StandInTray tray = announceStandInTray(d, true);

    int requests = 0;
    Window asked = 0;
    auto takeRequests = [&] { requests += takeDockRequests(tray, &asked); };
    auto parentOf = [&](Window w) {
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(d, w, &rootReturn, &parent, &children, &count) && children != nullptr)
            XFree(children);
        return parent;
    };
    ASSERT_TRUE(pumpUntil([&] {
        takeRequests();
        return requests == 1;
    })) << "no dock request";
    XReparentWindow(d, asked, small, 0, 0);
    XMapWindow(d, asked);
    XSync(d, False);
    ASSERT_TRUE(pumpUntil([&] {
        takeRequests();
        return requests == 2;
    })) << "not asked again";
    EXPECT_NE(parentOf(asked), small) << "the icon was left in the window too small to show it";
    XReparentWindow(d, asked, big, 0, 0);
    XMapWindow(d, asked);
    XSync(d, False);
    pumpUntil(
        [&] {
            takeRequests();
            return false;
        },
        3000); // longer than the icon waits before it looks at its window
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(parentOf(asked), big);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(d, asked, &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);
}

TEST_F(X11Test, TermSignalGivesClose) {
    makeWindow();
    kill(getpid(), SIGTERM);
    EXPECT_TRUE(pumpUntil([] { return received(WM_CLOSE, 0) && received(WM_DESTROY, 0); }));
}

TEST_F(X11Test, EndOfTheServerGivesCloseAndEverythingGoesOnQuietly) {
    ASSERT_TRUE(trayStart(&session));
    makeWindow();
    addIcon();
    ASSERT_TRUE(pumpUntil([&] { return docked(); }));
    XCloseDisplay(observer);
    observer = nullptr;

    xvfbStop(&session);
    EXPECT_TRUE(pumpUntil([] { return received(WM_CLOSE, 0); }));
    SetCursorPos(10, 10);
    mouse_event(0x8002, 0, 0, 0, 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
    Shell_NotifyIconA(NIM_DELETE, &tray);
    MSG msg{};
    while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE) != 0)
        DispatchMessageA(&msg);
}

TEST(X11NoDisplayTest, EveryCallDoesNothingAndTheScreenIsEmpty) {
    unsetenv("DISPLAY");
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.lpszClassName = "no display";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "no display", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    EXPECT_NE(window, 0u); // the messages still work
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 0);
    SetCursorPos(5, 5);
    mouse_event(0x800C, 0, 0, 0, 0);
    NOTIFYICONDATAA data{};
    data.hWnd = window;
    Shell_NotifyIconA(NIM_ADD, &data);
    Shell_NotifyIconA(NIM_DELETE, &data);
    PostMessageA(window, WM_USER, 0, 0);
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_USER);
}

} // namespace

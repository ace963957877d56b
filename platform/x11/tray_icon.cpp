// The tray icon as an XEmbed client of whatever tray manager owns _NET_SYSTEM_TRAY_S<screen>:
// a small window that asks the manager to dock it, draws the icon picture, shows its own tooltip
// after a short hover, and turns pointer events on it into tray notifications.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "platform/desktop.h"
#include "platform/x11/x11_state.h"

namespace {

constexpr long kSystemTrayRequestDock = 0;
constexpr long kXembedMapped = 1;
constexpr int32_t kIconSize = 22;        // pixels, until the manager gives another size
constexpr int64_t kTooltipDelayMs = 500; // hover time before the tooltip shows

struct TrayState {
    Atom trayAtom; // _NET_SYSTEM_TRAY_S<screen>
    Atom managerAtom;
    Atom opcodeAtom;
    Atom xembedInfoAtom;
    Atom netWmNameAtom;
    Atom utf8Atom;
    bool wanted;    // the program has added the icon and not removed it
    Window icon;    // 0 when there is no icon window (none yet, or destroyed with its tray)
    Window manager; // the tray manager last asked to dock us, 0 when none
    Window tooltip; // 0 when not shown
    int32_t width;
    int32_t height;
    char tip[128];
    bool hovering;
    int64_t hoverSinceMs;
    int32_t pointerRootX;
    int32_t pointerRootY;
};

TrayState gTray = {};

int64_t nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

void setNames() {
    Display* d = gX11.display;
    XStoreName(d, gTray.icon, gTray.tip);
    XChangeProperty(d, gTray.icon, gTray.netWmNameAtom, gTray.utf8Atom, 8, PropModeReplace,
                    (const unsigned char*)gTray.tip, (int)strlen(gTray.tip));
}

void createIconWindow() {
    Display* d = gX11.display;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(d, gX11.screen);
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | LeaveWindowMask | StructureNotifyMask;
    gTray.width = kIconSize;
    gTray.height = kIconSize;
    gTray.icon = XCreateWindow(d, gX11.root, 0, 0, kIconSize, kIconSize, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    // XEmbed version 0, and the manager is to map the window once docked.
    long info[2] = {0, kXembedMapped};
    XChangeProperty(d, gTray.icon, gTray.xembedInfoAtom, gTray.xembedInfoAtom, 32, PropModeReplace,
                    (const unsigned char*)info, 2);
    XSizeHints hints{};
    hints.flags = PMinSize | PBaseSize;
    hints.min_width = hints.min_height = 16;
    hints.base_width = hints.base_height = kIconSize;
    XSetWMNormalHints(d, gTray.icon, &hints);
    char resName[] = "stylara";
    char resClass[] = "Stylara";
    XClassHint classHint{resName, resClass};
    XSetClassHint(d, gTray.icon, &classHint);
    setNames();
}

// Asks the manager that owns the tray selection now to embed the icon.
void dock() {
    Display* d = gX11.display;
    Window owner = XGetSelectionOwner(d, gTray.trayAtom);
    if (owner == None)
        return; // a MANAGER announcement will come when a tray starts
    gTray.manager = owner;
    XSelectInput(d, owner, StructureNotifyMask); // to see it go away
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = owner;
    message.xclient.message_type = gTray.opcodeAtom;
    message.xclient.format = 32;
    message.xclient.data.l[0] = CurrentTime;
    message.xclient.data.l[1] = kSystemTrayRequestDock;
    message.xclient.data.l[2] = (long)gTray.icon;
    XSendEvent(d, owner, False, NoEventMask, &message);
    XFlush(d);
}

void hideTooltip() {
    gTray.hovering = false;
    if (gTray.tooltip != 0) {
        XDestroyWindow(gX11.display, gTray.tooltip);
        gTray.tooltip = 0;
    }
}

void showTooltip() {
    Display* d = gX11.display;
    int32_t width = 0, height = 0;
    x11TooltipSize(gTray.tip, &width, &height);
    int32_t screenWidth = DisplayWidth(d, gX11.screen);
    int32_t screenHeight = DisplayHeight(d, gX11.screen);
    // Below the pointer, or above it when the icon sits at the bottom of the screen.
    int32_t x = gTray.pointerRootX - width / 2;
    if (x > screenWidth - width)
        x = screenWidth - width;
    if (x < 0)
        x = 0;
    int32_t y = gTray.pointerRootY + 20;
    if (y + height > screenHeight)
        y = gTray.pointerRootY - 20 - height;
    if (y < 0)
        y = 0;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.save_under = True;
    attributes.background_pixel = WhitePixel(d, gX11.screen);
    attributes.border_pixel = BlackPixel(d, gX11.screen);
    attributes.event_mask = ExposureMask;
    gTray.tooltip = XCreateWindow(
        d, gX11.root, x, y, (unsigned)width, (unsigned)height, 1, CopyFromParent, InputOutput,
        CopyFromParent,
        CWOverrideRedirect | CWSaveUnder | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    XStoreName(d, gTray.tooltip, gTray.tip);
    XMapRaised(d, gTray.tooltip);
    XFlush(d);
}

bool overIcon(int x, int y) {
    // The manager may have resized the icon just now: ask for its size rather than trust ours.
    Window rootReturn = 0;
    int gx = 0, gy = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(gX11.display, gTray.icon, &rootReturn, &gx, &gy, &width, &height, &border,
                     &depth)) {
        gTray.width = (int32_t)width;
        gTray.height = (int32_t)height;
    }
    return x >= 0 && y >= 0 && x < gTray.width && y < gTray.height;
}

// Asked now rather than taken from an old event: a new tray may have docked the icon since.
bool parentIsRoot() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(gX11.display, gTray.icon, &root, &parent, &children, &count))
        return false;
    if (children != nullptr)
        XFree(children);
    return parent == root;
}

UINT buttonMessage(unsigned int button, bool down) {
    switch (button) {
    case Button1:
        return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case Button2:
        return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    case Button3:
        return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    default:
        return 0; // wheel and extra buttons: no notification
    }
}

bool handleIconEvent(const XEvent& event) {
    switch (event.type) {
    case Expose:
        if (event.xexpose.count == 0)
            x11DrawIcon(gTray.icon, gTray.width, gTray.height);
        return true;
    case ConfigureNotify:
        gTray.width = event.xconfigure.width;
        gTray.height = event.xconfigure.height;
        x11DrawIcon(gTray.icon, gTray.width, gTray.height);
        return true;
    case ReparentNotify:
        // Back on the root: the tray went away and the server gave the window back. Keep it out
        // of sight until a new tray docks it.
        if (event.xreparent.parent == gX11.root && parentIsRoot()) {
            XUnmapWindow(gX11.display, gTray.icon);
            gTray.manager = 0;
        }
        return true;
    case DestroyNotify:
        gTray.icon = 0; // destroyed with its tray; made again when a new tray comes
        hideTooltip();
        return true;
    case EnterNotify:
        gTray.hovering = true;
        gTray.hoverSinceMs = nowMs();
        gTray.pointerRootX = event.xcrossing.x_root;
        gTray.pointerRootY = event.xcrossing.y_root;
        return true;
    case LeaveNotify:
        hideTooltip();
        return true;
    case MotionNotify:
        if (!gTray.hovering) {
            gTray.hovering = true;
            gTray.hoverSinceMs = nowMs();
        }
        gTray.pointerRootX = event.xmotion.x_root;
        gTray.pointerRootY = event.xmotion.y_root;
        platformTrayPointer(WM_MOUSEMOVE, overIcon(event.xmotion.x, event.xmotion.y));
        return true;
    case ButtonPress: {
        hideTooltip();
        UINT message = buttonMessage(event.xbutton.button, true);
        if (message != 0)
            platformTrayPointer(message, true);
        return true;
    }
    case ButtonRelease: {
        UINT message = buttonMessage(event.xbutton.button, false);
        if (message != 0)
            platformTrayPointer(message, overIcon(event.xbutton.x, event.xbutton.y));
        return true;
    }
    default:
        return true;
    }
}

} // namespace

void x11TrayStart() {
    Display* d = gX11.display;
    char name[40];
    snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", gX11.screen);
    gTray.trayAtom = XInternAtom(d, name, False);
    gTray.managerAtom = XInternAtom(d, "MANAGER", False);
    gTray.opcodeAtom = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
    gTray.xembedInfoAtom = XInternAtom(d, "_XEMBED_INFO", False);
    gTray.netWmNameAtom = XInternAtom(d, "_NET_WM_NAME", False);
    gTray.utf8Atom = XInternAtom(d, "UTF8_STRING", False);
    // A tray manager that starts announces itself to the root with StructureNotifyMask.
    XSelectInput(d, gX11.root, StructureNotifyMask);
}

void x11ShowTrayIcon(HICON, const char* tip) {
    if (gX11.display == nullptr)
        return;
    snprintf(gTray.tip, sizeof gTray.tip, "%s", tip);
    gTray.wanted = true;
    if (gTray.icon == 0) {
        createIconWindow();
        dock();
    } else {
        setNames();
        if (gTray.tooltip != 0) {
            hideTooltip();
            showTooltip();
        }
    }
    XFlush(gX11.display);
    x11CheckConnection();
}

void x11HideTrayIcon() {
    if (gX11.display == nullptr)
        return;
    gTray.wanted = false;
    hideTooltip();
    if (gTray.icon != 0)
        XDestroyWindow(gX11.display, gTray.icon);
    gTray.icon = 0;
    gTray.manager = 0;
    XFlush(gX11.display);
    x11CheckConnection();
}

bool x11TrayHandleEvent(const XEvent& event) {
    if (event.type == ClientMessage && event.xclient.window == gX11.root) {
        bool trayStarted = event.xclient.message_type == gTray.managerAtom &&
                           (Atom)event.xclient.data.l[1] == gTray.trayAtom;
        if (trayStarted && gTray.wanted) {
            if (gTray.icon == 0)
                createIconWindow();
            dock();
        }
        return true;
    }
    if (event.type == DestroyNotify && gTray.manager != 0 &&
        event.xdestroywindow.window == gTray.manager &&
        event.xdestroywindow.event == gTray.manager) {
        gTray.manager = 0; // the tray went away; a new one announces itself with MANAGER
        return true;
    }
    if (gTray.icon != 0 && event.xany.window == gTray.icon)
        return handleIconEvent(event);
    if (gTray.tooltip != 0 && event.xany.window == gTray.tooltip) {
        if (event.type == Expose && event.xexpose.count == 0)
            x11DrawTooltip(gTray.tooltip, gTray.tip);
        return true;
    }
    return false;
}

void x11TrayTick() {
    if (gTray.icon == 0 || !gTray.hovering || gTray.tooltip != 0)
        return;
    if (nowMs() - gTray.hoverSinceMs >= kTooltipDelayMs)
        showTooltip();
}

void x11TrayForget() {
    gTray.wanted = false;
    gTray.icon = 0;
    gTray.manager = 0;
    gTray.tooltip = 0;
    gTray.hovering = false;
}

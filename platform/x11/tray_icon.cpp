// The tray icon as an XEmbed client of whatever tray manager owns _NET_SYSTEM_TRAY_S<screen>,
// run on the service thread: a small window that asks the manager to dock it, whose picture is
// its background (painted by the server), with its own tooltip after a short hover, and whose
// pointer events go into the inbox as tray notifications.
//
// Never a framed or stray window of ours: the icon window is override-redirect, so no map of it
// ever reaches a window manager (not even the one the server makes by itself when a tray that
// kept the icon in its save-set dies: the icon is then reparented to the tray's nearest
// surviving ancestor and mapped there). Whenever it is anywhere but in the tray it asked, it is
// unmapped at once and put back on the root, unmapped, until a tray docks it again.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "platform/desktop_inbox.h"
#include "platform/x11/x11_state.h"

namespace {

constexpr long kSystemTrayRequestDock = 0;
constexpr long kXembedMapped = 1;
constexpr int32_t kIconSize = 22;        // pixels, until the manager gives another size
constexpr int64_t kTooltipDelayMs = 500; // hover time before the tooltip shows
// A manager that has not embedded the icon this long after being asked is asked again.
constexpr int64_t kDockRetryMs = 2000;
// This long after a manager embedded the icon, the window it put the icon in must be big enough to
// show it, or the icon is taken back and the manager asked again. wmdocker under openbox, when it
// embeds the icon before openbox has taken wmdocker's own window into its dock, grows that window
// while it is still a top-level one: the window manager receives the resize as a request, and
// openbox drops requests for a window it has made a dock app by then. The icon then sits, mapped,
// in a 2x2 window: one pixel of it shows, and the pointer never reaches it. Asked again once its
// window is in the dock, wmdocker grows it for real. (Other trays size their window within
// milliseconds of embedding; the bound is generous for loaded machines.)
constexpr int64_t kShownCheckMs = 2000;
constexpr int32_t kDockTries = 10;

struct TrayState {
    Atom trayAtom; // _NET_SYSTEM_TRAY_S<screen>
    Atom managerAtom;
    Atom opcodeAtom;
    Atom visualAtom; // _NET_SYSTEM_TRAY_VISUAL
    Atom xembedInfoAtom;
    Atom netWmNameAtom;
    Atom utf8Atom;
    bool wanted; // the program has added the icon and not removed it
    char tip[128];
    Window icon;    // 0 when there is no icon window (none yet, or destroyed with its tray)
    Window picture; // the picture's own window inside the icon, 0 with an ARGB icon
    Visual* visual; // the icon's visual and depth (the tray's ARGB visual, or the default)
    int depth;
    Colormap colormap;    // made for an ARGB icon, 0 otherwise
    Window manager;       // the tray manager last asked to dock us, 0 when none
    bool docked;          // inside that manager's windows
    bool shown;           // docked and mapped there (the manager maps a docked icon)
    int64_t askAgainAtMs; // when to ask the manager again while it has not docked the icon
    bool checkShown;      // docked, and whether it can be seen is still to be checked
    int64_t checkShownAtMs;
    int32_t tries;        // requests sent to that manager
    int32_t ownReparents; // our own moves of the icon back to the root, not yet seen
    Window tooltip;       // 0 when not shown
    int32_t width;
    int32_t height;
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
    Display* d = gService.display;
    XStoreName(d, gTray.icon, gTray.tip);
    XChangeProperty(d, gTray.icon, gTray.netWmNameAtom, gTray.utf8Atom, 8, PropModeReplace,
                    (const unsigned char*)gTray.tip, (int)strlen(gTray.tip));
}

// The picture for the icon's present size, as the background of the window that shows it.
void paint() {
    Display* d = gService.display;
    if (gTray.icon == 0)
        return;
    Window target = gTray.picture != 0 ? gTray.picture : gTray.icon;
    if (gTray.picture != 0) {
        int32_t left = 0, top = 0, w = 0, h = 0;
        x11IconInset(gTray.width, gTray.height, &left, &top, &w, &h);
        if (w <= 0 || h <= 0)
            return;
        XMoveResizeWindow(d, gTray.picture, left, top, (unsigned)w, (unsigned)h);
    }
    Pixmap pixmap = x11IconPixmap(target, gTray.width, gTray.height, gTray.depth, gTray.visual);
    if (pixmap == 0)
        return;
    XSetWindowBackgroundPixmap(d, target, pixmap);
    XFreePixmap(d, pixmap); // the window keeps it as long as it needs it
    XClearWindow(d, target);
}

// The visual the tray manager asks its icons to use, when it names a 32-bit (ARGB) one.
Visual* trayArgbVisual(Window owner) {
    Display* d = gService.display;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    VisualID id = 0;
    if (XGetWindowProperty(d, owner, gTray.visualAtom, 0, 1, False, XA_VISUALID, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && count == 1 && format == 32)
        id = (VisualID)((const unsigned long*)data)[0];
    if (data != nullptr)
        XFree(data);
    if (id == 0)
        return nullptr;
    XVisualInfo wanted{};
    wanted.visualid = id;
    wanted.screen = gService.screen;
    int found = 0;
    XVisualInfo* infos = XGetVisualInfo(d, VisualIDMask | VisualScreenMask, &wanted, &found);
    Visual* visual =
        infos != nullptr && found > 0 && infos[0].depth == 32 ? infos[0].visual : nullptr;
    if (infos != nullptr)
        XFree(infos);
    return visual;
}

void destroyIcon() {
    Display* d = gService.display;
    if (gTray.icon != 0)
        XDestroyWindow(d, gTray.icon);
    if (gTray.colormap != 0)
        XFreeColormap(d, gTray.colormap);
    gTray.icon = gTray.picture = 0;
    gTray.colormap = 0;
    gTray.manager = 0;
    gTray.docked = false;
    gTray.shown = false;
    gTray.ownReparents = 0;
}

void createIconWindow(Visual* argbVisual) {
    Display* d = gService.display;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | LeaveWindowMask | StructureNotifyMask;
    unsigned long mask = CWOverrideRedirect | CWEventMask;
    gTray.width = kIconSize;
    gTray.height = kIconSize;
    if (argbVisual != nullptr) {
        gTray.visual = argbVisual;
        gTray.depth = 32;
        gTray.colormap = XCreateColormap(d, gService.root, argbVisual, AllocNone);
        attributes.colormap = gTray.colormap;
        attributes.border_pixel = 0;
        attributes.background_pixel = 0; // transparent until the picture is set
        mask |= CWColormap | CWBorderPixel | CWBackPixel;
    } else {
        gTray.visual = DefaultVisual(d, gService.screen);
        gTray.depth = DefaultDepth(d, gService.screen);
        attributes.background_pixmap = ParentRelative; // the tray's own background
        mask |= CWBackPixmap;
    }
    gTray.icon = XCreateWindow(d, gService.root, 0, 0, kIconSize, kIconSize, 0, gTray.depth,
                               InputOutput, gTray.visual, mask, &attributes);
    if (argbVisual == nullptr) {
        // The picture in a window of its own over the tray's background; it selects no events,
        // so the pointer's go on to the icon window.
        gTray.picture = XCreateSimpleWindow(d, gTray.icon, 0, 0, 1, 1, 0, 0, 0);
        XMapWindow(d, gTray.picture);
    }
    // XEmbed version 0, and the manager is to map the window once docked.
    long info[2] = {0, kXembedMapped};
    XChangeProperty(d, gTray.icon, gTray.xembedInfoAtom, gTray.xembedInfoAtom, 32, PropModeReplace,
                    (const unsigned char*)info, 2);
    // Square: trayer, for one, takes the icon's width from these.
    XSizeHints hints{};
    hints.flags = PMinSize | PBaseSize | PAspect;
    hints.min_width = hints.min_height = kIconSize;
    hints.base_width = hints.base_height = kIconSize;
    hints.min_aspect.x = hints.min_aspect.y = hints.max_aspect.x = hints.max_aspect.y = 1;
    XSetWMNormalHints(d, gTray.icon, &hints);
    char resName[] = "stylara";
    char resClass[] = "Stylara";
    XClassHint classHint{resName, resClass};
    XSetClassHint(d, gTray.icon, &classHint);
    setNames();
    paint();
}

// Asks this manager (the owner of the tray selection) to embed the icon, made first in the
// visual the manager names.
void dock(Window owner) {
    Display* d = gService.display;
    Visual* argbVisual = trayArgbVisual(owner);
    bool visualFits = argbVisual != nullptr ? gTray.visual == argbVisual : gTray.depth != 32;
    if (gTray.icon != 0 && !visualFits)
        destroyIcon();
    if (gTray.icon == 0)
        createIconWindow(argbVisual);
    if (owner != gTray.manager)
        gTray.tries = 0;
    gTray.manager = owner;
    gTray.docked = false;
    gTray.shown = false;
    ++gTray.tries;
    gTray.askAgainAtMs = nowMs() + kDockRetryMs;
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

// Docks with the present owner of the tray selection, unless already asked.
void dockWithOwner() {
    if (!gTray.wanted)
        return;
    Window owner = XGetSelectionOwner(gService.display, gTray.trayAtom);
    if (owner != None && owner != gTray.manager)
        dock(owner);
}

void hideTooltip() {
    gTray.hovering = false;
    if (gTray.tooltip != 0) {
        XDestroyWindow(gService.display, gTray.tooltip);
        gTray.tooltip = 0;
    }
}

void showTooltip() {
    Display* d = gService.display;
    int32_t width = 0, height = 0;
    x11TooltipSize(gTray.tip, &width, &height);
    int32_t screenWidth = DisplayWidth(d, gService.screen);
    int32_t screenHeight = DisplayHeight(d, gService.screen);
    // Below the pointer, or above it when the icon sits at the bottom of the screen.
    // Whole on the screen, its 1-pixel border included.
    int32_t outerWidth = width + 2, outerHeight = height + 2;
    int32_t x = gTray.pointerRootX - outerWidth / 2;
    if (x > screenWidth - outerWidth)
        x = screenWidth - outerWidth;
    if (x < 0)
        x = 0;
    int32_t y = gTray.pointerRootY + 20;
    if (y + outerHeight > screenHeight)
        y = gTray.pointerRootY - 20 - outerHeight;
    if (y < 0)
        y = 0;
    Pixmap text = x11TooltipPixmap(gTray.tip);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.save_under = True;
    attributes.background_pixmap = text; // painted by the server as the window is mapped
    attributes.border_pixel = BlackPixel(d, gService.screen);
    gTray.tooltip =
        XCreateWindow(d, gService.root, x, y, (unsigned)width, (unsigned)height, 1, CopyFromParent,
                      InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWSaveUnder | CWBackPixmap | CWBorderPixel, &attributes);
    if (text != 0)
        XFreePixmap(d, text);
    XStoreName(d, gTray.tooltip, gTray.tip);
    XMapRaised(d, gTray.tooltip);
    XFlush(d);
}

bool overIcon(int x, int y) {
    // The manager may have resized the icon just now: ask for its size rather than trust ours.
    Window rootReturn = 0;
    int gx = 0, gy = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(gService.display, gTray.icon, &rootReturn, &gx, &gy, &width, &height, &border,
                     &depth)) {
        gTray.width = (int32_t)width;
        gTray.height = (int32_t)height;
    }
    return x >= 0 && y >= 0 && x < gTray.width && y < gTray.height;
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

// The icon went somewhere else than into the tray it asked: a tray that ended (the server hands
// the icon back to the tray's nearest surviving ancestor, mapped or not), or a tray that let it
// go. Out of sight at once, back on the root, and docked with a tray that owns the selection now.
void handedBack(Window parent, Window owner) {
    Display* d = gService.display;
    Window previous = gTray.manager;
    gTray.docked = false;
    gTray.shown = false;
    hideTooltip();
    XUnmapWindow(d, gTray.icon);
    if (parent != gService.root) {
        ++gTray.ownReparents;
        XReparentWindow(d, gTray.icon, gService.root, 0, 0);
    }
    XFlush(d);
    if (owner != None && owner != previous) {
        dock(owner); // a new tray is there already
    } else {
        // The same tray let it go while it lives on (it may be ending): ask it, or whichever
        // tray owns the selection by then, again a little later.
        gTray.manager = owner;
        gTray.askAgainAtMs = nowMs() + kDockRetryMs;
    }
}

void handleReparent(const XReparentEvent& event) {
    // A move unmaps the icon first: whatever the pointer did over it before is over, and the
    // tooltip waits until the icon is shown again and the pointer comes.
    gTray.shown = false;
    hideTooltip();
    if (event.parent == gService.root && gTray.ownReparents > 0) {
        --gTray.ownReparents; // our own move back to the root
        return;
    }
    // Asked now rather than judged from the event: when the tray died, its selection is gone
    // (or already someone else's) by the time this question is answered.
    Window owner = XGetSelectionOwner(gService.display, gTray.trayAtom);
    if (event.parent != gService.root && owner != None && owner == gTray.manager) {
        gTray.docked = true;
        gTray.checkShown = true;
        gTray.checkShownAtMs = nowMs() + kShownCheckMs;
        return;
    }
    handedBack(event.parent, owner);
}

void handleIconEvent(const XEvent& event) {
    switch (event.type) {
    case ConfigureNotify:
        if (event.xconfigure.width != gTray.width || event.xconfigure.height != gTray.height) {
            gTray.width = event.xconfigure.width;
            gTray.height = event.xconfigure.height;
            paint();
        }
        return;
    case ReparentNotify:
        handleReparent(event.xreparent);
        return;
    case MapNotify:
        if (!gTray.docked)
            XUnmapWindow(gService.display, gTray.icon); // mapped outside a tray: not for long
        else
            gTray.shown = true;
        return;
    case UnmapNotify:
        gTray.shown = false; // a tray may hide its icons (or is about to let it go)
        hideTooltip();
        return;
    case DestroyNotify:
        // Destroyed with its tray; made again for the next one.
        gTray.icon = gTray.picture = 0;
        if (gTray.colormap != 0)
            XFreeColormap(gService.display, gTray.colormap);
        gTray.colormap = 0;
        gTray.manager = 0;
        gTray.docked = false;
        gTray.shown = false;
        gTray.ownReparents = 0;
        hideTooltip();
        dockWithOwner();
        return;
    case EnterNotify:
        if (event.xcrossing.detail == NotifyInferior)
            return; // back from the picture's window: still over the icon
        gTray.hovering = true;
        gTray.hoverSinceMs = nowMs();
        gTray.pointerRootX = event.xcrossing.x_root;
        gTray.pointerRootY = event.xcrossing.y_root;
        return;
    case LeaveNotify:
        if (event.xcrossing.detail != NotifyInferior)
            hideTooltip();
        return;
    case MotionNotify:
        if (!gTray.hovering) {
            gTray.hovering = true;
            gTray.hoverSinceMs = nowMs();
        }
        gTray.pointerRootX = event.xmotion.x_root;
        gTray.pointerRootY = event.xmotion.y_root;
        inboxPostTrayPointer(WM_MOUSEMOVE, overIcon(event.xmotion.x, event.xmotion.y));
        return;
    case ButtonPress: {
        hideTooltip();
        UINT message = buttonMessage(event.xbutton.button, true);
        if (message != 0)
            inboxPostTrayPointer(message, true);
        return;
    }
    case ButtonRelease: {
        UINT message = buttonMessage(event.xbutton.button, false);
        if (message != 0)
            inboxPostTrayPointer(message, overIcon(event.xbutton.x, event.xbutton.y));
        return;
    }
    default:
        return;
    }
}

} // namespace

void x11TrayStart() {
    Display* d = gService.display;
    char name[40];
    snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", gService.screen);
    gTray = TrayState{};
    gTray.trayAtom = XInternAtom(d, name, False);
    gTray.managerAtom = XInternAtom(d, "MANAGER", False);
    gTray.opcodeAtom = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
    gTray.visualAtom = XInternAtom(d, "_NET_SYSTEM_TRAY_VISUAL", False);
    gTray.xembedInfoAtom = XInternAtom(d, "_XEMBED_INFO", False);
    gTray.netWmNameAtom = XInternAtom(d, "_NET_WM_NAME", False);
    gTray.utf8Atom = XInternAtom(d, "UTF8_STRING", False);
    // A tray manager that starts announces itself to the root with StructureNotifyMask.
    XSelectInput(d, gService.root, StructureNotifyMask);
}

void x11TrayWant(bool wanted, const char* tip) {
    if (gService.display == nullptr)
        return;
    gTray.wanted = wanted;
    snprintf(gTray.tip, sizeof gTray.tip, "%s", tip);
    if (!wanted) {
        hideTooltip();
        destroyIcon();
    } else if (gTray.icon != 0) {
        setNames();
        if (gTray.tooltip != 0) {
            XDestroyWindow(gService.display, gTray.tooltip);
            showTooltip();
        }
    }
    dockWithOwner();
    XFlush(gService.display);
}

void x11TrayHandleEvent(const XEvent& event) {
    if (event.type == ClientMessage && event.xclient.message_type == gTray.managerAtom) {
        // A new manager of our tray selection, known by the selection alone: wmdocker sends the
        // announcement to the root with 0 as the event's window.
        if ((Atom)event.xclient.data.l[1] == gTray.trayAtom)
            dockWithOwner();
        return;
    }
    if (event.type == DestroyNotify && gTray.manager != 0 &&
        event.xdestroywindow.window == gTray.manager &&
        event.xdestroywindow.event == gTray.manager) {
        gTray.manager = 0; // the tray went away; a new one announces itself with MANAGER
        return;
    }
    if (gTray.icon != 0 && event.xany.window == gTray.icon)
        handleIconEvent(event);
}

namespace {

bool askingAgain() {
    return gTray.icon != 0 && gTray.manager != 0 && !gTray.docked && gTray.tries < kDockTries;
}

bool shownCheckDue() {
    return gTray.icon != 0 && gTray.docked && gTray.checkShown;
}

// The window the manager put the icon in, when it is too small to show the icon whole, else 0.
Window parentTooSmall() {
    Display* d = gService.display;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, gTray.icon, &root, &parent, &children, &count))
        return 0;
    if (children != nullptr)
        XFree(children);
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    unsigned int parentWidth = 0, parentHeight = 0;
    if (parent == 0 || parent == root ||
        !XGetGeometry(d, gTray.icon, &root, &x, &y, &width, &height, &border, &depth) ||
        !XGetGeometry(d, parent, &root, &x, &y, &parentWidth, &parentHeight, &border, &depth))
        return 0;
    return parentWidth < width || parentHeight < height ? parent : 0;
}

bool tooltipDue() {
    return gTray.icon != 0 && gTray.shown && gTray.hovering && gTray.tooltip == 0;
}

int32_t untilMs(int64_t atMs, int64_t now) {
    return atMs <= now ? 0 : (int32_t)(atMs - now);
}

} // namespace

int32_t x11TrayWaitMs() {
    int64_t now = nowMs();
    int32_t wait = -1;
    if (tooltipDue())
        wait = untilMs(gTray.hoverSinceMs + kTooltipDelayMs, now);
    if (askingAgain()) {
        int32_t ask = untilMs(gTray.askAgainAtMs, now);
        wait = wait < 0 || ask < wait ? ask : wait;
    }
    if (shownCheckDue()) {
        int32_t check = untilMs(gTray.checkShownAtMs, now);
        wait = wait < 0 || check < wait ? check : wait;
    }
    return wait;
}

void x11TrayTick() {
    int64_t now = nowMs();
    if (shownCheckDue() && untilMs(gTray.checkShownAtMs, now) == 0) {
        gTray.checkShown = false;
        Window parent = parentTooSmall();
        if (parent != 0) // out of the tray, and the tray asked again a little later
            handedBack(parent, XGetSelectionOwner(gService.display, gTray.trayAtom));
    }
    if (tooltipDue() && untilMs(gTray.hoverSinceMs + kTooltipDelayMs, now) == 0)
        showTooltip();
    if (askingAgain() && untilMs(gTray.askAgainAtMs, now) == 0) {
        Window owner = XGetSelectionOwner(gService.display, gTray.trayAtom);
        if (owner != None)
            dock(owner);
        else
            gTray.manager = 0; // a MANAGER announcement will come when a tray starts
    }
}

void x11TrayStop() {
    hideTooltip();
    destroyIcon();
    XFlush(gService.display);
}

void x11TrayForget() {
    gTray = TrayState{};
}

// The tray icon's docking, as an XEmbed client of whatever tray manager owns
// _NET_SYSTEM_TRAY_S<screen>, run on the service thread: the icon window (tray_window.cpp) asks
// the manager to dock it, is asked again while the manager has not, and again when it is handed
// back, in a window too small to show it, or its tray restarts. The icon window's events go to a
// table of handlers here, in this file, tray_window.cpp and tray_tooltip.cpp.
//
// Never a framed or stray window of ours: the icon window is override-redirect, so no map of it
// ever reaches a window manager (not even the one the server makes by itself when a tray that
// kept the icon in its save-set dies: the icon is then reparented to the tray's nearest
// surviving ancestor and mapped there). Whenever it is anywhere but in the tray it asked, it is
// unmapped at once and put back on the root, unmapped, until a tray docks it again.
#include <X11/Xlib.h>
#include <stdio.h>

#include "platform/x11/tray.h"

namespace {

// Asks this manager (the owner of the tray selection) to embed the icon, made first in the
// visual the manager names.
void dock(Window owner) {
    Display* d = gX11Service.display;
    Visual* argbVisual = trayWindowArgbVisual(owner);
    bool visualFits = argbVisual != nullptr ? gX11Tray.visual == argbVisual : gX11Tray.depth != 32;
    if (gX11Tray.icon != 0 && !visualFits)
        trayWindowDestroy();
    if (gX11Tray.icon == 0)
        trayWindowCreate(argbVisual);
    if (owner != gX11Tray.manager)
        gX11Tray.tries = 0;
    gX11Tray.manager = owner;
    gX11Tray.docked = false;
    gX11Tray.shown = false;
    ++gX11Tray.tries;
    gX11Tray.askAgainAtMs = trayNowMs() + kDockRetryMs;
    XSelectInput(d, owner, StructureNotifyMask); // to see it go away
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = owner;
    message.xclient.message_type = gX11Tray.opcodeAtom;
    message.xclient.format = 32;
    message.xclient.data.l[0] = CurrentTime;
    message.xclient.data.l[1] = kSystemTrayRequestDock;
    message.xclient.data.l[2] = (long)gX11Tray.icon;
    XSendEvent(d, owner, False, NoEventMask, &message);
    XFlush(d);
}

// Docks with the present owner of the tray selection, unless already asked.
void dockWithOwner() {
    if (!gX11Tray.wanted)
        return;
    Window owner = XGetSelectionOwner(gX11Service.display, gX11Tray.trayAtom);
    if (owner != None && owner != gX11Tray.manager)
        dock(owner);
}

// The icon went somewhere else than into the tray it asked: a tray that ended (the server hands
// the icon back to the tray's nearest surviving ancestor, mapped or not), or a tray that let it
// go. Out of sight at once, back on the root, and docked with a tray that owns the selection now.
void handedBack(Window parent, Window owner) {
    Display* d = gX11Service.display;
    Window previous = gX11Tray.manager;
    gX11Tray.docked = false;
    gX11Tray.shown = false;
    trayTooltipHide();
    XUnmapWindow(d, gX11Tray.icon);
    if (parent != gX11Service.root) {
        ++gX11Tray.ownReparents;
        XReparentWindow(d, gX11Tray.icon, gX11Service.root, 0, 0);
    }
    XFlush(d);
    if (owner != None && owner != previous) {
        dock(owner); // a new tray is there already
    } else {
        // The same tray let it go while it lives on (it may be ending): ask it, or whichever
        // tray owns the selection by then, again a little later.
        gX11Tray.manager = owner;
        gX11Tray.askAgainAtMs = trayNowMs() + kDockRetryMs;
    }
}

void handleReparent(const XReparentEvent& event) {
    // A move unmaps the icon first: whatever the pointer did over it before is over, and the
    // tooltip waits until the icon is shown again and the pointer comes.
    gX11Tray.shown = false;
    trayTooltipHide();
    if (event.parent == gX11Service.root && gX11Tray.ownReparents > 0) {
        --gX11Tray.ownReparents; // our own move back to the root
        return;
    }
    // Asked now rather than judged from the event: when the tray died, its selection is gone
    // (or already someone else's) by the time this question is answered.
    Window owner = XGetSelectionOwner(gX11Service.display, gX11Tray.trayAtom);
    if (event.parent != gX11Service.root && owner != None && owner == gX11Tray.manager) {
        gX11Tray.docked = true;
        gX11Tray.checkShown = true;
        gX11Tray.checkShownAtMs = trayNowMs() + kShownCheckMs;
        return;
    }
    handedBack(event.parent, owner);
}

void handleMapped(const XEvent&) {
    if (!gX11Tray.docked)
        XUnmapWindow(gX11Service.display, gX11Tray.icon); // mapped outside a tray: not for long
    else
        gX11Tray.shown = true;
}

void handleUnmapped(const XEvent&) {
    gX11Tray.shown = false; // a tray may hide its icons (or is about to let it go)
    trayTooltipHide();
}

void handleDestroyed(const XEvent&) {
    // Destroyed with its tray; made again for the next one.
    gX11Tray.icon = gX11Tray.picture = 0;
    if (gX11Tray.colormap != 0)
        XFreeColormap(gX11Service.display, gX11Tray.colormap);
    gX11Tray.colormap = 0;
    gX11Tray.manager = 0;
    gX11Tray.docked = false;
    gX11Tray.shown = false;
    gX11Tray.ownReparents = 0;
    trayTooltipHide();
    dockWithOwner();
}

void handleReparented(const XEvent& event) {
    handleReparent(event.xreparent);
}

// What each event on the icon window does; events not listed do nothing.
struct IconHandler {
    int type;
    void (*handle)(const XEvent& event);
};

const IconHandler kIconHandlers[] = {
    {ConfigureNotify, trayWindowResized},
    {ReparentNotify, handleReparented},
    {MapNotify, handleMapped},
    {UnmapNotify, handleUnmapped},
    {DestroyNotify, handleDestroyed},
    {EnterNotify, trayTooltipEntered},
    {LeaveNotify, trayTooltipLeft},
    {MotionNotify, trayPointerMoved},
    {ButtonPress, trayButtonPressed},
    {ButtonRelease, trayButtonReleased},
};

void handleIconEvent(const XEvent& event) {
    for (const IconHandler& handler : kIconHandlers)
        if (handler.type == event.type) {
            handler.handle(event);
            return;
        }
}

} // namespace

void x11TrayStart() {
    Display* d = gX11Service.display;
    char name[40];
    snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", gX11Service.screen);
    gX11Tray = TrayState{};
    gX11Tray.trayAtom = XInternAtom(d, name, False);
    gX11Tray.managerAtom = XInternAtom(d, "MANAGER", False);
    gX11Tray.opcodeAtom = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
    gX11Tray.visualAtom = XInternAtom(d, "_NET_SYSTEM_TRAY_VISUAL", False);
    gX11Tray.xembedInfoAtom = XInternAtom(d, "_XEMBED_INFO", False);
    gX11Tray.netWmNameAtom = XInternAtom(d, "_NET_WM_NAME", False);
    gX11Tray.utf8Atom = XInternAtom(d, "UTF8_STRING", False);
    // A tray manager that starts announces itself to the root with StructureNotifyMask.
    XSelectInput(d, gX11Service.root, StructureNotifyMask);
}

void x11TrayWant(bool wanted, const char* tip) {
    if (gX11Service.display == nullptr)
        return;
    gX11Tray.wanted = wanted;
    snprintf(gX11Tray.tip, sizeof gX11Tray.tip, "%s", tip);
    if (!wanted) {
        trayTooltipHide();
        trayWindowDestroy();
    } else if (gX11Tray.icon != 0) {
        trayWindowSetNames();
        if (gX11Tray.tooltip != 0) {
            XDestroyWindow(gX11Service.display, gX11Tray.tooltip);
            trayTooltipShow();
        }
    }
    dockWithOwner();
    XFlush(gX11Service.display);
}

void x11TrayHandleEvent(const XEvent& event) {
    if (event.type == ClientMessage && event.xclient.message_type == gX11Tray.managerAtom) {
        // A new manager of our tray selection, known by the selection alone: wmdocker sends the
        // announcement to the root with 0 as the event's window.
        if ((Atom)event.xclient.data.l[1] == gX11Tray.trayAtom)
            dockWithOwner();
        return;
    }
    if (event.type == DestroyNotify && gX11Tray.manager != 0 &&
        event.xdestroywindow.window == gX11Tray.manager &&
        event.xdestroywindow.event == gX11Tray.manager) {
        gX11Tray.manager = 0; // the tray went away; a new one announces itself with MANAGER
        return;
    }
    if (gX11Tray.icon != 0 && event.xany.window == gX11Tray.icon)
        handleIconEvent(event);
}

namespace {

bool askingAgain() {
    return gX11Tray.icon != 0 && gX11Tray.manager != 0 && !gX11Tray.docked &&
           gX11Tray.tries < kDockTries;
}

bool shownCheckDue() {
    return gX11Tray.icon != 0 && gX11Tray.docked && gX11Tray.checkShown;
}

// The window the manager put the icon in, when it is too small to show the icon whole, else 0.
Window parentTooSmall() {
    Display* d = gX11Service.display;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, gX11Tray.icon, &root, &parent, &children, &count))
        return 0;
    if (children != nullptr)
        XFree(children);
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    unsigned int parentWidth = 0, parentHeight = 0;
    if (parent == 0 || parent == root ||
        !XGetGeometry(d, gX11Tray.icon, &root, &x, &y, &width, &height, &border, &depth) ||
        !XGetGeometry(d, parent, &root, &x, &y, &parentWidth, &parentHeight, &border, &depth))
        return 0;
    return parentWidth < width || parentHeight < height ? parent : 0;
}

int32_t untilMs(int64_t atMs, int64_t now) {
    return atMs <= now ? 0 : (int32_t)(atMs - now);
}

} // namespace

int32_t x11TrayWaitMs() {
    int64_t now = trayNowMs();
    int32_t wait = -1;
    int32_t tooltip = trayTooltipWaitMs(now);
    if (tooltip >= 0)
        wait = tooltip;
    if (askingAgain()) {
        int32_t ask = untilMs(gX11Tray.askAgainAtMs, now);
        wait = wait < 0 || ask < wait ? ask : wait;
    }
    if (shownCheckDue()) {
        int32_t check = untilMs(gX11Tray.checkShownAtMs, now);
        wait = wait < 0 || check < wait ? check : wait;
    }
    return wait;
}

void x11TrayTick() {
    int64_t now = trayNowMs();
    if (shownCheckDue() && untilMs(gX11Tray.checkShownAtMs, now) == 0) {
        gX11Tray.checkShown = false;
        Window parent = parentTooSmall();
        if (parent != 0) // out of the tray, and the tray asked again a little later
            handedBack(parent, XGetSelectionOwner(gX11Service.display, gX11Tray.trayAtom));
    }
    trayTooltipTick(now);
    if (askingAgain() && untilMs(gX11Tray.askAgainAtMs, now) == 0) {
        Window owner = XGetSelectionOwner(gX11Service.display, gX11Tray.trayAtom);
        if (owner != None)
            dock(owner);
        else
            gX11Tray.manager = 0; // a MANAGER announcement will come when a tray starts
    }
}

void x11TrayStop() {
    trayTooltipHide();
    trayWindowDestroy();
    XFlush(gX11Service.display);
}

void x11TrayForget() {
    gX11Tray = TrayState{};
}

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
    Display* d = gService.display;
    Visual* argbVisual = trayWindowArgbVisual(owner);
    bool visualFits = argbVisual != nullptr ? gTray.visual == argbVisual : gTray.depth != 32;
    if (gTray.icon != 0 && !visualFits)
        trayWindowDestroy();
    if (gTray.icon == 0)
        trayWindowCreate(argbVisual);
    if (owner != gTray.manager)
        gTray.tries = 0;
    gTray.manager = owner;
    gTray.docked = false;
    gTray.shown = false;
    ++gTray.tries;
    gTray.askAgainAtMs = trayNowMs() + kDockRetryMs;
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

// The icon went somewhere else than into the tray it asked: a tray that ended (the server hands
// the icon back to the tray's nearest surviving ancestor, mapped or not), or a tray that let it
// go. Out of sight at once, back on the root, and docked with a tray that owns the selection now.
void handedBack(Window parent, Window owner) {
    Display* d = gService.display;
    Window previous = gTray.manager;
    gTray.docked = false;
    gTray.shown = false;
    trayTooltipHide();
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
        gTray.askAgainAtMs = trayNowMs() + kDockRetryMs;
    }
}

void handleReparent(const XReparentEvent& event) {
    // A move unmaps the icon first: whatever the pointer did over it before is over, and the
    // tooltip waits until the icon is shown again and the pointer comes.
    gTray.shown = false;
    trayTooltipHide();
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
        gTray.checkShownAtMs = trayNowMs() + kShownCheckMs;
        return;
    }
    handedBack(event.parent, owner);
}

void handleMapped(const XEvent&) {
    if (!gTray.docked)
        XUnmapWindow(gService.display, gTray.icon); // mapped outside a tray: not for long
    else
        gTray.shown = true;
}

void handleUnmapped(const XEvent&) {
    gTray.shown = false; // a tray may hide its icons (or is about to let it go)
    trayTooltipHide();
}

void handleDestroyed(const XEvent&) {
    // Destroyed with its tray; made again for the next one.
    gTray.icon = gTray.picture = 0;
    if (gTray.colormap != 0)
        XFreeColormap(gService.display, gTray.colormap);
    gTray.colormap = 0;
    gTray.manager = 0;
    gTray.docked = false;
    gTray.shown = false;
    gTray.ownReparents = 0;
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
        trayTooltipHide();
        trayWindowDestroy();
    } else if (gTray.icon != 0) {
        trayWindowSetNames();
        if (gTray.tooltip != 0) {
            XDestroyWindow(gService.display, gTray.tooltip);
            trayTooltipShow();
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
    int64_t now = trayNowMs();
    if (shownCheckDue() && untilMs(gTray.checkShownAtMs, now) == 0) {
        gTray.checkShown = false;
        Window parent = parentTooSmall();
        if (parent != 0) // out of the tray, and the tray asked again a little later
            handedBack(parent, XGetSelectionOwner(gService.display, gTray.trayAtom));
    }
    trayTooltipTick(now);
    if (askingAgain() && untilMs(gTray.askAgainAtMs, now) == 0) {
        Window owner = XGetSelectionOwner(gService.display, gTray.trayAtom);
        if (owner != None)
            dock(owner);
        else
            gTray.manager = 0; // a MANAGER announcement will come when a tray starts
    }
}

void x11TrayStop() {
    trayTooltipHide();
    trayWindowDestroy();
    XFlush(gService.display);
}

void x11TrayForget() {
    gTray = TrayState{};
}

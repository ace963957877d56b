// What the three parts of the X11 tray icon share, on the service thread only:
//   tray_dock.cpp     the XEmbed docking with whatever tray manager owns _NET_SYSTEM_TRAY_S<n>,
//                     the icon window's events (a table of handlers) and the entry points of
//                     x11_state.h
//   tray_window.cpp   the icon window itself: made in the tray's visual, its picture as its
//                     background, its names, and the pointer's events on it
//   tray_tooltip.cpp  the tooltip, shown after a short hover over the docked icon
//   tray_state.cpp    the state below, and the clock
#pragma once

#include <X11/Xlib.h>
#include <stdint.h>

#include "platform/x11/x11_state.h"

constexpr long kSystemTrayRequestDock = 0;
constexpr long kXembedMapped = 1;
constexpr int32_t kIconSize = 22; // pixels, until the manager gives another size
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

extern TrayState gX11Tray;

// Milliseconds on the monotonic clock.
int64_t trayNowMs();

// The icon window (tray_window.cpp).
void trayWindowCreate(Visual* argbVisual); // in this visual when not nullptr, else the default
void trayWindowDestroy();
void trayWindowSetNames(); // the tip as the window's name
void trayWindowPaint();    // the picture for the present size, as the background
// The visual the tray manager asks its icons to use, when it names a 32-bit (ARGB) one.
Visual* trayWindowArgbVisual(Window owner);
void trayWindowResized(const XEvent& event);  // ConfigureNotify
void trayPointerMoved(const XEvent& event);   // MotionNotify
void trayButtonPressed(const XEvent& event);  // ButtonPress
void trayButtonReleased(const XEvent& event); // ButtonRelease

// The tooltip (tray_tooltip.cpp).
void trayTooltipHide(); // also ends the hover
void trayTooltipShow();
void trayTooltipEntered(const XEvent& event); // EnterNotify
void trayTooltipLeft(const XEvent& event);    // LeaveNotify
// The pointer moved over the icon, at these root coordinates.
void trayTooltipHover(int32_t rootX, int32_t rootY);
// Milliseconds until the tooltip is due (-1: not waiting for one), and showing it when due.
int32_t trayTooltipWaitMs(int64_t now);
void trayTooltipTick(int64_t now);

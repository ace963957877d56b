// The desktop seam: how the platform core calls the desktop it runs on. The way back is the inbox
// (platform/desktop_inbox.h): what a desktop sees that the program must hear of (the pointer on the
// tray icon, new monitors, a polite request to end) it posts there, from whichever thread sees it,
// and the core hands it to the program inside PeekMessageA.
//
// A desktop is one constant DesktopTable of functions (no class hierarchy). A program installs
// the desktops the core may use, best first, before its first platform call:
//   the product     the session's desktops (platform/desktop_choice.h: Wayland, X11 or none)
//   the tests       the recording desktop (tests/support/recording_desktop.h), which logs every
//                   call and lets a test script outside events
// The core opens the first one that opens when it first needs the desktop and from then on calls
// that table directly; it never asks which one runs. Without any installed (or none opens), it
// uses kNoDesktop, which does nothing and reports a 0 x 0 screen.
//
// Every desktop call is made on the program's one thread and never waits. Without a usable
// display a desktop does nothing and reports a 0 x 0 screen. A desktop may own a service thread
// for its housekeeping (platform/desktop_service.h); that thread never calls into the core and
// posts what it sees into the inbox.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

// ---------------------------------------------------------------------------------------------
// Desktop side: one table per desktop, called by the platform core.

// X numbering of the three pointer buttons.
enum DesktopButton : int32_t {
    kDesktopButtonLeft = 1,
    kDesktopButtonMiddle = 2,
    kDesktopButtonRight = 3,
};

// A rectangle in the desktop's own coordinates (X11: root pixels; Wayland: logical pixels of the
// compositor's layout).
struct DesktopRect {
    int32_t x;
    int32_t y;
    int32_t width; // 0..INT32_MAX
    int32_t height;
};

// The monitors as one answer of the desktop gave them, so that the primary's corner never goes
// with another answer's size, nor the box with another answer's primary.
struct DesktopGeometry {
    DesktopRect primary;   // the primary monitor (0 x 0 when unknown)
    DesktopRect all;       // the bounding box of all monitors (0 x 0 when none has a size)
    uint32_t bitsPerPixel; // what WM_DISPLAYCHANGE tells in wParam
};

struct DesktopTable {
    const char* name; // as STYLARA_DESKTOP names it: "x11", "wayland", "none"

    // Connects to the desktop. The core calls it once, before any other call but measureScreen.
    // False when no display is usable; the core then tries the next installed desktop.
    bool (*open)();

    // The primary monitor's width and height in pixels, for a program that wants nothing else of
    // the desktop (stylara-probe): it connects only as long as the question takes and makes no
    // pointer device, no tray icon and no bus name. False (and 0 x 0) without a display. Works
    // whether or not the desktop is open.
    bool (*measureScreen)(int32_t* width, int32_t* height);

    // Width and height of the primary monitor in pixels (0 x 0 without a display).
    void (*screenSize)(int32_t* width, int32_t* height);

    // Puts the pointer at (x, y) pixels from the primary monitor's top-left corner. The core has
    // kept (x, y) inside the primary as the desktop last told its size (screenSize, useGeometry);
    // with no size told they may be any 32-bit values, and the desktop keeps them inside what it
    // can carry.
    void (*placeCursor)(int32_t x, int32_t y);

    // Presses (down = true) or releases one button at the current pointer position.
    void (*button)(DesktopButton button, bool down);

    // Shows the tray icon with this image and tip text, or changes both when it is already shown.
    // The tip is a zero-terminated text of at most 127 characters.
    void (*showTrayIcon)(HICON icon, const char* tip);

    // Removes the tray icon (nothing when none is shown).
    void (*hideTrayIcon)();

    // The monitors changed: the newest geometry the desktop posted to the inbox, from now on the
    // one it places in (the primary's corner; on Wayland the device over the box) and whose
    // primary size screenSize answers. Called inside PeekMessageA, before the windows are told of
    // a new size.
    void (*useGeometry)(const DesktopGeometry& geometry);

    // The desktop's own work at the start of every PeekMessageA, without waiting (X11: noticing a
    // lost connection). What the program must hear of goes through the inbox, which the core
    // empties right after this call.
    void (*takeIn)();

    // Lets go of the desktop before the process ends (flushes and closes the connection).
    void (*close)();
};

// The desktop that does nothing: every call returns at once, the screen is 0 x 0.
extern const DesktopTable kNoDesktop;

// ---------------------------------------------------------------------------------------------
// Core side, for the program that installs its desktops (stylara_platform).

// At most this many desktops are installed; more are ignored.
constexpr int32_t kMaxInstalledDesktops = 4;

// The desktops the core may use, best first. Called before the first platform call (a later call
// replaces the list; a desktop already opened stays in use). The list is copied; the tables are
// constant and live as long as the process.
void platformInstallDesktops(const DesktopTable* const* desktops, int32_t count);

// The desktop in use: the first installed one that opened, else kNoDesktop (also before the
// core's first use of the desktop).
const DesktopTable* platformDesktop();

// The primary monitor's size from the first installed desktop that can tell it, without opening
// any (see DesktopTable::measureScreen). False and 0 x 0 when none can.
bool platformMeasureScreen(int32_t* width, int32_t* height);

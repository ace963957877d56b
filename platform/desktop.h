// The desktop seam: what the platform core asks of the desktop it runs on, and what a desktop may
// call back into the core with while it takes in outside events.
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
// for its housekeeping; that thread never calls into the core: what the program must see goes
// through the inbox (platform/desktop_inbox.h), which the desktop's takeIn empties on the
// program's thread.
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

    // Puts the pointer at (x, y) pixels from the primary monitor's top-left corner. Any 32-bit
    // values are accepted; the desktop keeps them inside what it can carry, and inside the
    // primary monitor.
    void (*placeCursor)(int32_t x, int32_t y);

    // Presses (down = true) or releases one button at the current pointer position.
    void (*button)(DesktopButton button, bool down);

    // Shows the tray icon with this image and tip text, or changes both when it is already shown.
    // The tip is a zero-terminated text of at most 127 characters.
    void (*showTrayIcon)(HICON icon, const char* tip);

    // Removes the tray icon (nothing when none is shown).
    void (*hideTrayIcon)();

    // Takes in the outside events that are waiting, without waiting for more. Called at the start
    // of every PeekMessageA. Each event may post one message: the desktop takes in events only
    // while platformQueueHasRoom() says so and leaves the rest waiting for the next call.
    void (*takeIn)();

    // Lets go of the desktop before the process ends (flushes and closes the connection).
    void (*close)();
};

// The desktop that does nothing: every call returns at once, the screen is 0 x 0.
extern const DesktopTable kNoDesktop;

// ---------------------------------------------------------------------------------------------
// Core side: provided by stylara_platform.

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

// Called by a desktop from inside its takeIn:

// True while the posted-message queue can take one more message.
bool platformQueueHasRoom();

// Posts a message as another program would (false when the queue is full or the window is gone).
bool platformPost(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Sends a message as another program would: the window's procedure runs now, and its result is
// returned (0 when the window does not exist).
LRESULT platformSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The primary monitor is now width x height pixels. When that differs from the size last told,
// WM_DISPLAYCHANGE (wParam = bitsPerPixel, lParam = width + (height << 16)) is sent to every
// top-level window.
void platformDisplayChanged(int32_t width, int32_t height, uint32_t bitsPerPixel);

// A polite request to end (a signal, a lost desktop): WM_CLOSE is posted to every top-level window.
void platformRequestClose();

// A pointer event on the tray icon: mouseMessage is WM_MOUSEMOVE or one of WM_[LRM]BUTTON(DOWN|UP);
// overIcon says whether the pointer is over the icon at that moment. Posts the icon's callback
// message to the window of its record (wParam = uID, lParam = mouseMessage), under the rules of a
// notification area: a release counts only over the icon, and a move is dropped while the previous
// move still waits in the queue.
void platformTrayPointer(UINT mouseMessage, bool overIcon);

// The desktop seam: what the platform core asks of the desktop it runs on, and what a desktop may
// call back into the core with while it takes in outside events.
//
// A program links stylara_platform and exactly one provider of the desktop* functions below:
//   stylara_desktops           the product: every desktop it has, one chosen when the core first
//                              opens the desktop (platform/desktop_choice.cpp)
//   stylara_desktop_recording  tests/support: logs every call, events scripted
// Inside stylara_desktops each desktop is the same set of functions under its own prefix,
// gathered in one constant DesktopTable (no class hierarchy); the core never asks which one runs.
//
// Every desktop call is made on the program's one thread and never waits. Without a usable
// display a desktop does nothing and reports a 0 x 0 screen. A desktop may own a service thread
// for its housekeeping; that thread never calls into the core: what the program must see goes
// through the inbox (platform/desktop_inbox.h), which desktopTakeIn empties on the program's
// thread.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

// ---------------------------------------------------------------------------------------------
// Desktop side: provided by the desktop, called by the platform core.

// X numbering of the three pointer buttons.
enum DesktopButton : int32_t {
    kDesktopButtonLeft = 1,
    kDesktopButtonMiddle = 2,
    kDesktopButtonRight = 3,
};

// Connects to the desktop. The core calls it once, before any other desktop call. False when no
// display is usable; every later call then does nothing.
bool desktopOpen();

// Width and height of the primary monitor in pixels (0 x 0 without a display).
void desktopScreenSize(int32_t* width, int32_t* height);

// Puts the pointer at (x, y) pixels from the primary monitor's top-left corner. Any 32-bit values
// are accepted; the desktop keeps them inside what it can carry.
void desktopPlaceCursor(int32_t x, int32_t y);

// Presses (down = true) or releases one button at the current pointer position.
void desktopButton(DesktopButton button, bool down);

// Shows the tray icon with this image and tip text, or changes both when it is already shown.
// The tip is a zero-terminated text of at most 127 characters.
void desktopShowTrayIcon(HICON icon, const char* tip);

// Removes the tray icon (nothing when none is shown).
void desktopHideTrayIcon();

// Takes in the outside events that are waiting, without waiting for more. Called at the start of
// every PeekMessageA. Each event may post one message: the desktop takes in events only while
// platformQueueHasRoom() says so and leaves the rest waiting for the next call.
void desktopTakeIn();

// Lets go of the desktop before the process ends (flushes and closes the connection).
void desktopClose();

// ---------------------------------------------------------------------------------------------
// The desktops of the product, each one table of the functions above.

struct DesktopTable {
    const char* name; // as STYLARA_DESKTOP names it: "x11", "wayland", "none"
    bool (*open)();
    void (*screenSize)(int32_t* width, int32_t* height);
    void (*placeCursor)(int32_t x, int32_t y);
    void (*button)(DesktopButton button, bool down);
    void (*showTrayIcon)(HICON icon, const char* tip);
    void (*hideTrayIcon)();
    void (*takeIn)();
    void (*close)();
};

extern const DesktopTable kX11Desktop;     // platform/x11/
extern const DesktopTable kWaylandDesktop; // platform/wayland/
extern const DesktopTable kNoDesktop;      // platform/desktop_choice.cpp: every call does nothing

// ---------------------------------------------------------------------------------------------
// Core side: provided by stylara_platform, called by a desktop from inside desktopTakeIn.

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

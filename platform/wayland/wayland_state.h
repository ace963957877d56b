// State and functions shared by the files of the Wayland desktop (the only code that includes
// wayland-client and libevdev headers; the tray item, on the session bus, is platform/sni/).
//
// Threads: the pointer part (uinput) runs on the program's thread only. The compositor
// connection and the tray item are served by the desktop's service thread (service.cpp), which
// hands the program what it must see through the inbox (platform/desktop_inbox.h): the output
// layout as the desktop's geometry, which the core gives back to waylandUseGeometry.
#pragma once

#include <stdint.h>

#include "platform/desktop.h"

// One output's place in the compositor's layout, in logical pixels.
struct WaylandOutputBox {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// The layout as the pointer and the screen size need it, in logical pixels.
struct WaylandLayout {
    int32_t left; // top-left corner of the bounding box of all outputs
    int32_t top;
    int32_t width; // size of that box, 0..INT32_MAX; 0 x 0 when no output has a size
    int32_t height;
    int32_t primaryX; // the primary output: the one the compositor names, else the one at
                      // (0, 0), else the first announced
    int32_t primaryY;
    int32_t primaryWidth; // 0..INT32_MAX
    int32_t primaryHeight;
};

// The layout of these outputs (in the order the compositor announced them). Outputs without a
// width or height are left out of the bounding box; a box wider than 32 bits is cut to INT32_MAX.
void waylandComputeLayout(const WaylandOutputBox* outputs, int32_t count, WaylandLayout* layout);
// The same layout as the core's geometry record, and back (the bits per pixel are 32).
DesktopGeometry waylandGeometryOf(const WaylandLayout& layout);
WaylandLayout waylandLayoutOf(const DesktopGeometry& geometry);

// The desktop functions of platform/desktop.h, as this desktop provides them (kWaylandDesktop).
bool waylandOpen();
bool waylandMeasureScreen(int32_t* width, int32_t* height);
void waylandScreenSize(int32_t* width, int32_t* height);
void waylandPlaceCursor(int32_t x, int32_t y);
void waylandButton(DesktopButton button, bool down);
void waylandShowTrayIcon(HICON icon, const char* tip);
void waylandHideTrayIcon();
void waylandUseGeometry(const DesktopGeometry& geometry);
void waylandTakeIn();
void waylandClose();

// The pointer: one absolute uinput device whose ranges are the layout's bounding box, made here
// where /dev/uinput may be opened, else by the pointer service. Program thread only.
// Takes a layout: the device is made again when the box's size changed (ranges are fixed when a
// device is made); with neither way there is no device and placing does nothing.
void waylandPointerUseLayout(const WaylandLayout& layout);
// The primary output's origin + (x, y), clamped into the box: ABS_X, ABS_Y, SYN_REPORT.
void waylandPointerPlace(int32_t x, int32_t y);
// One key event and SYN_REPORT.
void waylandPointerButton(DesktopButton button, bool down);
// Removes the device (or ends the connection to the service).
void waylandPointerRelease();
// True while a device exists here or the service is connected.
bool waylandPointerReady();
// The device's event node (/dev/input/eventN), or nullptr; and the uinput file it is written
// through, or -1 (for the tests and the benchmark on a real kernel; the direct way only).
const char* waylandPointerNode();
int waylandPointerFd();

// The connection to the pointer service (pointer_link.cpp), never waiting: a new box connects
// and sends its hello (false if that failed); a record on a lost connection connects again first,
// at most once a second.
const char* pointerLinkPath(); // STYLARA_POINTER_SOCKET, or the installed service's socket
bool pointerLinkUse(uint32_t width, uint32_t height);
void pointerLinkPlace(uint32_t x, uint32_t y); // device values
void pointerLinkButton(uint32_t which, bool down);
void pointerLinkRelease();
bool pointerLinkConnected();

// The compositor's outputs (outputs.cpp). Open on the program's thread, then served by the
// service thread only.
bool waylandOutputsConnect(); // false without a compositor
int waylandOutputsFd();
// Dispatches what is queued; false when the connection is gone. The three-step read of
// libwayland: prepare (before polling), then read or cancel (after).
bool waylandOutputsPrepare();
bool waylandOutputsAfterPoll(bool readable);
void waylandOutputsDisconnect();
// The layout as the connection found it, for the program's thread before the service thread
// starts.
void waylandOutputsLayout(WaylandLayout* layout);
// A question without a service thread: connects, asks mutter once for its primary (KWin's order
// comes with the outputs' first events), computes the layout and disconnects; nothing is posted.
// False (and an empty layout) without a compositor.
bool waylandOutputsMeasure(WaylandLayout* layout);
// The compositor names its primary output ("": none): the layout is computed again, on the
// service thread (or before it starts).
void waylandOutputsNamePrimary(const char* name);

// State shared by the files of the X11 desktop (the only place that includes X headers).
#pragma once

#include <X11/Xlib.h>
#include <stdint.h>

#include "platform/desktop.h"

struct X11State {
    Display* display; // nullptr without a display, and after the connection was lost
    int screen;
    Window root;
    bool haveRandr;
    int randrEventBase;
    int32_t originX; // top-left corner of the primary monitor, root pixels
    int32_t originY;
};

extern X11State gX11;

// The desktop functions of platform/desktop.h, as this desktop provides them (kX11Desktop).
bool x11Open();
void x11ScreenSize(int32_t* width, int32_t* height);
void x11PlaceCursor(int32_t x, int32_t y);
void x11Button(DesktopButton button, bool down);
void x11ShowTrayIcon(HICON icon, const char* tip);
void x11HideTrayIcon();
void x11TakeIn();
void x11Close();

// Called after Xlib calls that talk to the server: when the connection broke during them, the
// desktop stops using the display, and a close request is owed to the windows.
void x11CheckConnection();

// Primary monitor geometry, asked of the server now (XRandR monitors, else the whole screen).
void x11QueryPrimary(int32_t* x, int32_t* y, int32_t* width, int32_t* height);

// The tray icon's part of the desktop.
void x11TrayStart(); // after the display is open: atoms, watch for tray managers
bool x11TrayHandleEvent(const XEvent& event); // true when the event was the tray's
void x11TrayTick();                           // time-driven work (the tooltip), at every take-in
void x11TrayForget();                         // the display is gone: drop all window state

// Drawing of the icon picture and the tooltip.
void x11DrawIcon(Window window, int32_t width, int32_t height);
void x11TooltipSize(const char* text, int32_t* width, int32_t* height);
void x11DrawTooltip(Window window, const char* text);
void x11ImageForget();

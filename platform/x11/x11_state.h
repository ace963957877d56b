// State shared by the files of the X11 desktop (the only place that includes X headers).
//
// Two connections to the same server, each used by one thread only:
//   gX11      the program's thread: XTest pointer requests and screen-size questions. It selects
//             no events, so nothing ever waits in its queue.
//   gX11Service  the desktop's service thread (service.cpp): the tray icon, its tooltip, tray
//             managers coming and going, and screen changes, answered as soon as the server
//             sends them. It never calls into the platform core: what the program must see goes
//             into the inbox (platform/desktop_inbox.h), which x11TakeIn empties.
// Two connections rather than one shared: neither thread ever waits for the other's round trips,
// the thread can sleep in poll() on its own socket, and each connection learns of a lost server by
// itself. XInitThreads still comes before the first connection: Xlib's process-wide state (its
// list of displays, the error handlers) is shared by both.
#pragma once

#include <X11/Xlib.h>
#include <stdint.h>

#include <atomic>

#include "platform/desktop.h"

struct X11State {
    Display* display; // nullptr without a display, and after the connection was lost
    int screen;
    Window root;
    bool haveRandr;
    // The primary monitor in root pixels (0 x 0 when unknown), always from one answer of the
    // server. Program's thread only: set at open and by every screen-size question on this
    // connection, and from the service thread's answers (the inbox's geometry) at take-in.
    DesktopRect primary;
};

extern X11State gX11;

// The desktop functions of platform/desktop.h, as this desktop provides them (kX11Desktop).
bool x11Open();
bool x11MeasureScreen(int32_t* width, int32_t* height);
void x11ScreenSize(int32_t* width, int32_t* height);
void x11PlaceCursor(int32_t x, int32_t y);
void x11Button(DesktopButton button, bool down);
void x11ShowTrayIcon(HICON icon, const char* tip);
void x11HideTrayIcon();
void x11UseGeometry(const DesktopGeometry& geometry);
void x11TakeIn();
void x11Close();

// Program's thread, after Xlib calls on gX11 that talk to the server: when the connection broke
// during them (or the service thread found the server gone), the program's connection is dropped
// and a close request is owed to the windows.
void x11CheckConnection();

// Either side found the server gone: one close request for the program, whoever saw it first
// (service.cpp).
void x11ConnectionLost();

// The monitors (monitors.cpp), asked of the server now on this connection: the primary (XRandR's
// primary monitor, else the first, else the whole screen) and the bounding box of all, from one
// answer. Zero when the connection is lost during the question.
void x11QueryGeometry(Display* display, int screen, bool haveRandr, DesktopGeometry* geometry);

// ---------------------------------------------------------------------------------------------
// The service thread (service.cpp), started by x11Open and ended by x11Close or at process end.

struct X11Service {
    Display* display; // the thread's own connection; nullptr once lost or closed
    int screen;
    Window root;
    bool haveRandr;
    int randrEventBase;
};

extern X11Service gX11Service; // touched by the service thread only, once started

bool x11ServiceStart(const char* displayName); // its own connection to this display
void x11ServiceStop(); // asks the thread to end and waits for it (nothing when not running)
// What the program wants shown, handed to the thread (it takes it at once).
void x11ServiceWantIcon(bool wanted, const char* tip);
// True once the service thread found the server gone.
bool x11ServiceLost();
// Called by the thread after Xlib calls: true (and the display dropped) when the server is gone.
bool x11ServiceCheckLost();

// ---------------------------------------------------------------------------------------------
// The tray icon (tray_dock.cpp, tray_window.cpp, tray_tooltip.cpp), run on the service thread.

void x11TrayStart(); // after the thread's display is open: atoms, watch for tray managers
// The program's wish: an icon with this tip, or none. Called whenever it changes.
void x11TrayWant(bool wanted, const char* tip);
void x11TrayHandleEvent(const XEvent& event);
// Milliseconds until the tray has time-driven work (the tooltip), -1 when none.
int32_t x11TrayWaitMs();
void x11TrayTick();   // does the time-driven work that is due
void x11TrayStop();   // destroys the windows (the display is still usable)
void x11TrayForget(); // the display is gone: drop all window state

// ---------------------------------------------------------------------------------------------
// Which tray the icon is in (tray_choice.cpp): a StatusNotifierItem where a host shows them, else
// the XEmbed icon above, never both; STYLARA_TRAY=xembed or sni overrides. Service thread.

enum X11TrayMode : uint8_t { kX11TrayModeAuto, kX11TrayModeXembed, kX11TrayModeSni };
enum X11TrayKind : uint8_t { kX11TrayNone, kX11TrayXembed, kX11TraySni };
// An item whose host went away stays this long, for a watcher that restarts (kded5 under Plasma).
constexpr int64_t kHostGoneGraceMs = 5000;
// At start, the bus's first answer about a host is awaited this long before the XEmbed icon.
constexpr int64_t kFirstAnswerMs = 2000;

// STYLARA_TRAY's value (nullptr when unset): "xembed", "sni", anything else automatic.
X11TrayMode x11TrayModeOf(const char* value);

struct X11TrayFacts {
    X11TrayMode mode;
    bool hostKnown;       // the bus answered (or there is none)
    bool hostShown;       // a watcher with a registered host is there now
    X11TrayKind shown;    // what the icon is now
    int64_t nowMs;        // monotonic
    int64_t startedMs;    // when the choice began
    int64_t hostSeenAtMs; // when a host was last there, -1 never
};
// The kind the icon is to be now, by the rule in tray_choice.cpp (pure).
X11TrayKind x11TrayChoose(const X11TrayFacts& facts);

void x11TrayChoiceBegin(X11TrayMode mode, bool debug); // connects to the session bus unless xembed
void x11TrayChoiceWant(bool wanted, const char* tip);  // the program's wish
void x11TrayChoiceUpdate();                            // after the bus was served
int32_t x11TrayChoiceWaitMs();                         // until the rule may change, -1 none
void x11TrayChoiceEnd();

// ---------------------------------------------------------------------------------------------
// The pictures (tray_image.cpp), on the service thread: pixmaps the server paints by itself as
// window backgrounds.

// The generic application picture, width x height pixels, of the given depth. With depth 32
// (an ARGB visual) the margin around the picture is fully transparent; otherwise the pixmap holds
// only the picture itself, which sits at x11IconInset from the window's corner over a window whose
// background is the tray's own (ParentRelative).
Pixmap x11IconPixmap(Window window, int32_t width, int32_t height, int depth, Visual* visual);
void x11IconInset(int32_t width, int32_t height, int32_t* left, int32_t* top, int32_t* innerWidth,
                  int32_t* innerHeight);
void x11TooltipSize(const char* text, int32_t* width, int32_t* height);
Pixmap x11TooltipPixmap(const char* text);
void x11ImageForget();
void x11ImageFree(); // frees the font (the display is still usable)

// The program's connection to the X server, the primary monitor, the icon wished of the service
// thread, and the end of the connection.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <signal.h>
#include <stdlib.h>

#include "platform/desktop.h"
#include "platform/x11/x11_state.h"

X11State gX11 = {};

namespace {

Display* volatile gLostDisplay = nullptr; // kept only so that its memory stays reachable
std::atomic<bool> gConnectionBroke{false};

// Protocol errors are ignored: no result of ours is examined (a tray window that vanished under
// a request, say).
int ignoreProtocolError(Display*, XErrorEvent*) {
    return 0;
}

// The default handler exits the process. Ours returns, and the exit handler below returns as
// well (libX11 1.7 and later), so the Xlib call in progress comes back and the loop goes on.
int onConnectionError(Display*) {
    return 0;
}
void onConnectionExit(Display*, void*) {
    gConnectionBroke = true;
}

void stopAtProcessEnd() {
    x11ServiceStop();
}

} // namespace

void x11CheckConnection() {
    if (gX11.display == nullptr || (!gConnectionBroke && !x11ServiceLost()))
        return;
    gLostDisplay = gX11.display;
    gX11.display = nullptr;
    x11ConnectionLost();
}

bool x11Open() {
    // Xlib's own state (the display list, the error handlers) is shared by the two threads'
    // connections: it must be locked from before the first connection on.
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    // A write to a server that went away must come back as an error, not end the process.
    signal(SIGPIPE, SIG_IGN);
    XSetErrorHandler(ignoreProtocolError);
    XSetIOErrorHandler(onConnectionError);
    XSetIOErrorExitHandler(display, onConnectionExit, nullptr);

    gX11.display = display;
    gX11.screen = DefaultScreen(display);
    gX11.root = RootWindow(display, gX11.screen);
    int eventBase = 0, errorBase = 0;
    gX11.haveRandr = XRRQueryExtension(display, &eventBase, &errorBase) != 0;
    DesktopGeometry geometry = {};
    x11QueryGeometry(display, gX11.screen, gX11.haveRandr, &geometry);
    gX11.primary = geometry.primary;
    static bool stopRegistered = false;
    if (!stopRegistered) {
        stopRegistered = true;
        atexit(stopAtProcessEnd);
    }
    x11ServiceStart(DisplayString(display));
    x11CheckConnection();
    return gX11.display != nullptr;
}

bool x11MeasureScreen(int32_t* width, int32_t* height) {
    *width = *height = 0;
    if (gX11.display != nullptr) {
        x11ScreenSize(width, height);
        return gX11.display != nullptr;
    }
    // One question on a connection of its own: no service thread, no tray icon.
    XInitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XSetErrorHandler(ignoreProtocolError);
    int eventBase = 0, errorBase = 0;
    bool haveRandr = XRRQueryExtension(display, &eventBase, &errorBase) != 0;
    DesktopGeometry geometry = {};
    x11QueryGeometry(display, DefaultScreen(display), haveRandr, &geometry);
    XCloseDisplay(display);
    *width = geometry.primary.width;
    *height = geometry.primary.height;
    return true;
}

void x11ScreenSize(int32_t* width, int32_t* height) {
    *width = *height = 0;
    x11CheckConnection();
    if (gX11.display == nullptr)
        return;
    DesktopGeometry answer = {};
    x11QueryGeometry(gX11.display, gX11.screen, gX11.haveRandr, &answer);
    x11CheckConnection();
    if (gX11.display == nullptr)
        return;
    gX11.primary = answer.primary;
    *width = answer.primary.width;
    *height = answer.primary.height;
}

void x11Close() {
    x11ServiceStop(); // takes the icon away with the thread's connection
    if (gX11.display == nullptr)
        return;
    XCloseDisplay(gX11.display); // flushes what is still buffered
    gX11.display = nullptr;
}

// The icon is the service thread's to show, at once.
void x11ShowTrayIcon(HICON, const char* tip) {
    x11CheckConnection();
    if (gX11.display != nullptr)
        x11ServiceWantIcon(true, tip);
}

void x11HideTrayIcon() {
    x11CheckConnection();
    if (gX11.display != nullptr)
        x11ServiceWantIcon(false, "");
}

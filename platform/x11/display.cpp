// The connection to the X server, the primary monitor, and the end of the connection.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <signal.h>

#include "platform/desktop.h"
#include "platform/x11/x11_state.h"

X11State gX11 = {};

namespace {

Display* volatile gLostDisplay = nullptr; // kept only so that its memory stays reachable
volatile bool gConnectionBroke = false;
bool gCloseOwed = false;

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

} // namespace

void x11CheckConnection() {
    if (!gConnectionBroke || gX11.display == nullptr)
        return;
    gLostDisplay = gX11.display;
    gX11.display = nullptr;
    x11TrayForget();
    x11ImageForget();
    gCloseOwed = true;
}

void x11QueryPrimary(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    *x = *y = *width = *height = 0;
    if (gX11.display == nullptr)
        return;
    if (gX11.haveRandr) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(gX11.display, gX11.root, True, &count);
        // The primary monitor, else the first one.
        int chosen = monitors != nullptr && count > 0 ? 0 : -1;
        for (int i = 0; i < count && monitors != nullptr; ++i)
            if (monitors[i].primary) {
                chosen = i;
                break;
            }
        if (chosen >= 0) {
            *x = monitors[chosen].x;
            *y = monitors[chosen].y;
            *width = monitors[chosen].width;
            *height = monitors[chosen].height;
        }
        if (monitors != nullptr)
            XRRFreeMonitors(monitors);
        x11CheckConnection();
        if (chosen >= 0 || gX11.display == nullptr)
            return;
    }
    // No monitor is active (Xvfb with its one output switched off): the screen itself.
    Window rootReturn = 0;
    int rx = 0, ry = 0;
    unsigned int rw = 0, rh = 0, border = 0, depth = 0;
    if (XGetGeometry(gX11.display, gX11.root, &rootReturn, &rx, &ry, &rw, &rh, &border, &depth)) {
        *width = (int32_t)rw;
        *height = (int32_t)rh;
    }
    x11CheckConnection();
}

bool x11Open() {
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
    int errorBase = 0;
    gX11.haveRandr = XRRQueryExtension(display, &gX11.randrEventBase, &errorBase) != 0;
    if (gX11.haveRandr)
        XRRSelectInput(display, gX11.root,
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask |
                           RROutputChangeNotifyMask);
    int32_t width = 0, height = 0;
    x11QueryPrimary(&gX11.originX, &gX11.originY, &width, &height);
    x11TrayStart();
    XFlush(display);
    x11CheckConnection();
    return gX11.display != nullptr;
}

void x11ScreenSize(int32_t* width, int32_t* height) {
    int32_t x = 0, y = 0;
    x11QueryPrimary(&x, &y, width, height);
}

// Any RandR event: look again, and tell the windows when the primary size changed.
void x11DisplayMayHaveChanged(const XEvent& event) {
    XEvent copy = event;
    XRRUpdateConfiguration(&copy);
    int32_t width = 0, height = 0;
    x11QueryPrimary(&gX11.originX, &gX11.originY, &width, &height);
    if (gX11.display == nullptr)
        return;
    platformDisplayChanged(width, height, (uint32_t)DefaultDepth(gX11.display, gX11.screen));
}

bool x11TakeOwedClose() {
    if (!gCloseOwed || !platformQueueHasRoom())
        return false;
    gCloseOwed = false;
    platformRequestClose();
    return true;
}

void x11Close() {
    if (gX11.display == nullptr)
        return;
    x11HideTrayIcon();
    XCloseDisplay(gX11.display); // flushes what is still buffered
    gX11.display = nullptr;
}

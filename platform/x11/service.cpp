// The X11 desktop's service thread: its own connection, on which it answers the server as soon as
// something happens (a tray manager starting or going away, the icon handed back, the pointer
// over the icon, the tooltip's time, a screen change), whatever the program's thread is doing.
//
// The thread is the desktops' one skeleton (platform/desktop_service.h) with this desktop's table:
// it sleeps in poll() on its connection and on the outbox's wake-up eventfd, which the program's
// thread signals when it changes what it wants (icon, tip, end), and on the session bus where the
// icon may be a StatusNotifierItem (tray_choice.cpp). It runs no program code: tray pointer
// events, the monitors and a lost server go into the inbox.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>

#include "platform/desktop_inbox.h"
#include "platform/desktop_service.h"
#include "platform/sni/sni.h"
#include "platform/x11/x11_state.h"

X11Service gX11Service = {};

namespace {

DesktopService gX11ServiceThread = DESKTOP_SERVICE_INITIALIZER;
// Read from the environment on the program's thread before the thread starts.
X11TrayMode gX11TrayMode = kX11TrayModeAuto;
bool gX11TrayDebug = false;
std::atomic<bool> gLost{false};
std::atomic<bool> gServiceBroke{false};
std::atomic<bool> gCloseOwed{false}; // one close request, whichever thread found the server gone
Display* volatile gLostServiceDisplay = nullptr; // kept only so that its memory stays reachable

void onServiceConnectionExit(Display*, void*) {
    gServiceBroke = true;
}

void displayMayHaveChanged(const XEvent& event) {
    XEvent copy = event;
    XRRUpdateConfiguration(&copy);
    // The monitors of one answer go together: the program's thread takes them in as one.
    DesktopGeometry geometry = {};
    x11QueryGeometry(gX11Service.display, gX11Service.screen, gX11Service.haveRandr, &geometry);
    if (x11ServiceCheckLost())
        return;
    inboxPostGeometry(geometry);
}

void handleEvent(const XEvent& event) {
    int offset = event.type - gX11Service.randrEventBase;
    if (gX11Service.haveRandr && (offset == RRScreenChangeNotify || offset == RRNotify)) {
        displayMayHaveChanged(event);
        return;
    }
    // A monitor set or deleted (xrandr --setmonitor, --delmonitor) comes with no RandR event:
    // the server tells of it only by a ConfigureNotify of the root (StructureNotifyMask, which
    // x11TrayStart selects on the root for the tray managers' announcements).
    if (gX11Service.haveRandr && event.type == ConfigureNotify &&
        event.xconfigure.window == gX11Service.root) {
        displayMayHaveChanged(event);
        return;
    }
    x11TrayHandleEvent(event);
}

void serveBegin() {
    x11TrayChoiceBegin(gX11TrayMode, gX11TrayDebug);
}

int32_t sooner(int32_t a, int64_t b) {
    if (b < 0)
        return a;
    return a < 0 || b < a ? (int32_t)b : a;
}

// The bus's waiting calls and replies and the tray's choice; the events that came, then the
// tooltip's time and what that wrote; then the connection and the bus with the tray's time-out,
// or nothing once the server is gone.
void serveBeforeWait(ServiceWaits* waits) {
    sniProcess();
    if (gX11Service.display != nullptr)
        x11TrayChoiceUpdate();
    while (gX11Service.display != nullptr && XPending(gX11Service.display) > 0) {
        XEvent event;
        XNextEvent(gX11Service.display, &event);
        handleEvent(event);
        if (x11ServiceCheckLost())
            break;
    }
    if (x11ServiceCheckLost())
        return; // nothing more to answer: the thread waits for its end only
    x11TrayTick();
    XFlush(gX11Service.display);
    if (x11ServiceCheckLost())
        return;
    waits->fds[0] = pollfd{ConnectionNumber(gX11Service.display), POLLIN, 0};
    int busFd = sniFd();
    waits->fds[1] = pollfd{busFd, busFd >= 0 ? sniEvents() : (short)0, 0};
    waits->count = 2;
    // Events that arrived during the work above are already in Xlib's queue: no sleep then.
    int32_t timeout = sooner(sooner(x11TrayWaitMs(), sniTimeoutMs()), x11TrayChoiceWaitMs());
    waits->timeoutMs = XEventsQueued(gX11Service.display, QueuedAlready) > 0 ? 0 : timeout;
}

// The events are read at the start of the next round.
void serveAfterWait(const ServiceWaits&) {}

void serveEnd() {
    x11TrayChoiceEnd();
    if (gX11Service.display == nullptr)
        return;
    x11TrayStop();
    x11ImageFree();
    XCloseDisplay(gX11Service.display);
    gX11Service.display = nullptr;
}

const DesktopServiceTable kX11ServiceTable = {
    .begin = serveBegin,
    .beforeWait = serveBeforeWait,
    .afterWait = serveAfterWait,
    .wantTray = x11TrayChoiceWant,
    .end = serveEnd,
};

} // namespace

bool x11ServiceCheckLost() {
    if (gX11Service.display == nullptr)
        return true;
    if (!gServiceBroke)
        return false;
    gLostServiceDisplay = gX11Service.display;
    gX11Service.display = nullptr;
    x11TrayForget();
    x11ImageForget();
    gLost = true;
    x11ConnectionLost();
    return true;
}

bool x11ServiceLost() {
    return gLost;
}

void x11ConnectionLost() {
    if (!gCloseOwed.exchange(true))
        inboxPostClose();
}

bool x11ServiceStart(const char* displayName) {
    if (gX11ServiceThread.running)
        return true;
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr)
        return false;
    XSetIOErrorExitHandler(display, onServiceConnectionExit, nullptr);
    gX11Service.display = display;
    gX11Service.screen = DefaultScreen(display);
    gX11Service.root = RootWindow(display, gX11Service.screen);
    int errorBase = 0;
    gX11Service.haveRandr =
        XRRQueryExtension(display, &gX11Service.randrEventBase, &errorBase) != 0;
    if (gX11Service.haveRandr)
        XRRSelectInput(display, gX11Service.root,
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask |
                           RROutputChangeNotifyMask);
    x11TrayStart();
    XFlush(display);
    gX11TrayMode = x11TrayModeOf(getenv("STYLARA_TRAY"));
    const char* debug = getenv("STYLARA_DEBUG");
    gX11TrayDebug = debug != nullptr && strcmp(debug, "1") == 0;
    sniPixmaps(); // drawn here, once, before the thread reads them
    if (!serviceStart(&gX11ServiceThread, &kX11ServiceTable)) {
        x11TrayForget();
        XCloseDisplay(display);
        gX11Service.display = nullptr;
        return false;
    }
    return true;
}

void x11ServiceStop() {
    serviceStop(&gX11ServiceThread);
}

void x11ServiceWantIcon(bool wanted, const char* tip) {
    serviceWantTray(&gX11ServiceThread, wanted, tip);
}

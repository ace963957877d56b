// The X11 desktop's service thread: its own connection, on which it answers the server as soon as
// something happens (a tray manager starting or going away, the icon handed back, the pointer
// over the icon, the tooltip's time, a screen change), whatever the program's thread is doing.
//
// The thread sleeps in poll() on its connection and on the outbox's wake-up eventfd, which the
// program's thread signals when it changes what it wants (icon, tip, end). It runs no program
// code: tray pointer events, display changes and a lost server go into the inbox.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/desktop_inbox.h"
#include "platform/desktop_outbox.h"
#include "platform/x11/x11_state.h"

X11Service gX11Service = {};

namespace {

DesktopOutbox gX11Outbox = DESKTOP_OUTBOX_INITIALIZER;

bool gRunning = false; // program's thread only
pthread_t gThread;
std::atomic<bool> gLost{false};
std::atomic<bool> gServiceBroke{false};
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

// Takes the program's latest wish; false when the thread is to end.
bool takeWish(uint32_t* seen) {
    bool changed = false, wanted = false;
    char tip[128];
    if (!outboxTake(&gX11Outbox, seen, &changed, &wanted, tip))
        return false;
    if (changed)
        x11TrayWant(wanted, tip);
    return true;
}

void* serviceMain(void*) {
    uint32_t seen = 0;
    for (;;) {
        if (!takeWish(&seen))
            break;
        while (gX11Service.display != nullptr && XPending(gX11Service.display) > 0) {
            XEvent event;
            XNextEvent(gX11Service.display, &event);
            handleEvent(event);
            if (x11ServiceCheckLost())
                break;
        }
        if (gX11Service.display == nullptr || x11ServiceCheckLost()) {
            // The server is gone: nothing more to answer. Wait for the end only.
            pollfd wakeOnly{outboxFd(&gX11Outbox), POLLIN, 0};
            poll(&wakeOnly, 1, -1);
            outboxDrain(&gX11Outbox);
            continue;
        }
        x11TrayTick();
        XFlush(gX11Service.display);
        if (x11ServiceCheckLost())
            continue;
        pollfd fds[2] = {{ConnectionNumber(gX11Service.display), POLLIN, 0},
                         {outboxFd(&gX11Outbox), POLLIN, 0}};
        // Events that arrived during the work above are already in Xlib's queue: no sleep then.
        int waitMs = XEventsQueued(gX11Service.display, QueuedAlready) > 0 ? 0 : x11TrayWaitMs();
        poll(fds, 2, waitMs);
        if ((fds[1].revents & POLLIN) != 0)
            outboxDrain(&gX11Outbox);
    }
    if (gX11Service.display != nullptr) {
        x11TrayStop();
        x11ImageFree();
        XCloseDisplay(gX11Service.display);
        gX11Service.display = nullptr;
    }
    return nullptr;
}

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

bool x11ServiceStart() {
    if (gRunning)
        return true;
    Display* display = XOpenDisplay(DisplayString(gX11.display));
    if (display == nullptr)
        return false;
    XSetIOErrorExitHandler(display, onServiceConnectionExit, nullptr);
    if (!outboxOpen(&gX11Outbox)) {
        XCloseDisplay(display);
        return false;
    }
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
    if (pthread_create(&gThread, nullptr, serviceMain, nullptr) != 0) {
        x11TrayForget();
        XCloseDisplay(display);
        gX11Service.display = nullptr;
        outboxClose(&gX11Outbox);
        return false;
    }
    gRunning = true;
    return true;
}

void x11ServiceStop() {
    if (!gRunning)
        return;
    outboxStop(&gX11Outbox);
    pthread_join(gThread, nullptr);
    gRunning = false;
    outboxClose(&gX11Outbox);
}

void x11ServiceWantIcon(bool wanted, const char* tip) {
    outboxWantTray(&gX11Outbox, wanted, tip);
}

// The program's thread: the icon is the service thread's to show, at once.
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

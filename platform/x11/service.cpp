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

X11Service gService = {};

namespace {

DesktopOutbox gOutbox = DESKTOP_OUTBOX_INITIALIZER;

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
    // Corner and size of one answer go together: the program's thread takes them in as one.
    InboxDisplay display = {};
    x11QueryPrimary(gService.display, gService.root, gService.haveRandr, &display.x, &display.y,
                    &display.width, &display.height);
    if (x11ServiceCheckLost())
        return;
    display.bitsPerPixel = (uint32_t)DefaultDepth(gService.display, gService.screen);
    inboxPostDisplay(display);
}

void handleEvent(const XEvent& event) {
    int offset = event.type - gService.randrEventBase;
    if (gService.haveRandr && (offset == RRScreenChangeNotify || offset == RRNotify)) {
        displayMayHaveChanged(event);
        return;
    }
    x11TrayHandleEvent(event);
}

// Takes the program's latest wish; false when the thread is to end.
bool takeWish(uint32_t* seen) {
    bool changed = false, wanted = false;
    char tip[128];
    if (!outboxTake(&gOutbox, seen, &changed, &wanted, tip))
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
        while (gService.display != nullptr && XPending(gService.display) > 0) {
            XEvent event;
            XNextEvent(gService.display, &event);
            handleEvent(event);
            if (x11ServiceCheckLost())
                break;
        }
        if (gService.display == nullptr || x11ServiceCheckLost()) {
            // The server is gone: nothing more to answer. Wait for the end only.
            pollfd wakeOnly{outboxFd(&gOutbox), POLLIN, 0};
            poll(&wakeOnly, 1, -1);
            outboxDrain(&gOutbox);
            continue;
        }
        x11TrayTick();
        XFlush(gService.display);
        if (x11ServiceCheckLost())
            continue;
        pollfd fds[2] = {{ConnectionNumber(gService.display), POLLIN, 0},
                         {outboxFd(&gOutbox), POLLIN, 0}};
        // Events that arrived during the work above are already in Xlib's queue: no sleep then.
        int waitMs = XEventsQueued(gService.display, QueuedAlready) > 0 ? 0 : x11TrayWaitMs();
        poll(fds, 2, waitMs);
        if ((fds[1].revents & POLLIN) != 0)
            outboxDrain(&gOutbox);
    }
    if (gService.display != nullptr) {
        x11TrayStop();
        x11ImageFree();
        XCloseDisplay(gService.display);
        gService.display = nullptr;
    }
    return nullptr;
}

} // namespace

bool x11ServiceCheckLost() {
    if (gService.display == nullptr)
        return true;
    if (!gServiceBroke)
        return false;
    gLostServiceDisplay = gService.display;
    gService.display = nullptr;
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
    if (!outboxOpen(&gOutbox)) {
        XCloseDisplay(display);
        return false;
    }
    gService.display = display;
    gService.screen = DefaultScreen(display);
    gService.root = RootWindow(display, gService.screen);
    int errorBase = 0;
    gService.haveRandr = XRRQueryExtension(display, &gService.randrEventBase, &errorBase) != 0;
    if (gService.haveRandr)
        XRRSelectInput(display, gService.root,
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask |
                           RROutputChangeNotifyMask);
    x11TrayStart();
    XFlush(display);
    if (pthread_create(&gThread, nullptr, serviceMain, nullptr) != 0) {
        x11TrayForget();
        XCloseDisplay(display);
        gService.display = nullptr;
        outboxClose(&gOutbox);
        return false;
    }
    gRunning = true;
    return true;
}

void x11ServiceStop() {
    if (!gRunning)
        return;
    outboxStop(&gOutbox);
    pthread_join(gThread, nullptr);
    gRunning = false;
    outboxClose(&gOutbox);
}

void x11ServiceWantIcon(bool wanted, const char* tip) {
    outboxWantTray(&gOutbox, wanted, tip);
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

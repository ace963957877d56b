// The X11 desktop's service thread: its own connection, on which it answers the server as soon as
// something happens (a tray manager starting or going away, the icon handed back, the pointer
// over the icon, the tooltip's time, a screen change), whatever the program's thread is doing.
//
// The thread sleeps in poll() on its connection and on a wake-up pipe; the program's thread
// writes one byte to the pipe when it changes what it wants (icon, tip, end). It runs no program
// code: tray pointer events, display changes and a lost server go into the inbox.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/desktop_inbox.h"
#include "platform/x11/x11_state.h"

X11Service gService = {};

namespace {

// What the program's thread asks of the service thread, behind one lock.
struct Wish {
    pthread_mutex_t lock;
    bool wanted; // the program has added the icon and not removed it
    char tip[128];
    uint32_t changes; // counts every change, so the thread sees each one
    bool stop;
};

Wish gWish = {PTHREAD_MUTEX_INITIALIZER, false, {}, 0, false};

bool gRunning = false; // program's thread only
pthread_t gThread;
int gWake[2] = {-1, -1};
std::atomic<bool> gLost{false};
std::atomic<bool> gServiceBroke{false};
Display* volatile gLostServiceDisplay = nullptr; // kept only so that its memory stays reachable

void onServiceConnectionExit(Display*, void*) {
    gServiceBroke = true;
}

void wake() {
    if (gWake[1] < 0)
        return;
    char byte = 1;
    ssize_t written = write(gWake[1], &byte, 1); // a full pipe already says "look again"
    (void)written;
}

void drainWake() {
    char bytes[64];
    while (read(gWake[0], bytes, sizeof bytes) > 0) {
    }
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
    pthread_mutex_lock(&gWish.lock);
    bool stop = gWish.stop;
    bool changed = gWish.changes != *seen;
    bool wanted = gWish.wanted;
    char tip[128];
    memcpy(tip, gWish.tip, sizeof tip);
    *seen = gWish.changes;
    pthread_mutex_unlock(&gWish.lock);
    if (!stop && changed)
        x11TrayWant(wanted, tip);
    return !stop;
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
            pollfd wakeOnly{gWake[0], POLLIN, 0};
            poll(&wakeOnly, 1, -1);
            drainWake();
            continue;
        }
        x11TrayTick();
        XFlush(gService.display);
        if (x11ServiceCheckLost())
            continue;
        pollfd fds[2] = {{ConnectionNumber(gService.display), POLLIN, 0}, {gWake[0], POLLIN, 0}};
        // Events that arrived during the work above are already in Xlib's queue: no sleep then.
        int waitMs = XEventsQueued(gService.display, QueuedAlready) > 0 ? 0 : x11TrayWaitMs();
        poll(fds, 2, waitMs);
        if ((fds[1].revents & POLLIN) != 0)
            drainWake();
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
    if (pipe2(gWake, O_NONBLOCK | O_CLOEXEC) != 0) {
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
    pthread_mutex_lock(&gWish.lock);
    gWish.stop = false;
    pthread_mutex_unlock(&gWish.lock);
    if (pthread_create(&gThread, nullptr, serviceMain, nullptr) != 0) {
        x11TrayForget();
        XCloseDisplay(display);
        gService.display = nullptr;
        return false;
    }
    gRunning = true;
    return true;
}

void x11ServiceStop() {
    if (!gRunning)
        return;
    pthread_mutex_lock(&gWish.lock);
    gWish.stop = true;
    pthread_mutex_unlock(&gWish.lock);
    wake();
    pthread_join(gThread, nullptr);
    gRunning = false;
    close(gWake[0]);
    close(gWake[1]);
    gWake[0] = gWake[1] = -1;
}

void x11ServiceWantIcon(bool wanted, const char* tip) {
    pthread_mutex_lock(&gWish.lock);
    gWish.wanted = wanted;
    snprintf(gWish.tip, sizeof gWish.tip, "%s", tip);
    ++gWish.changes;
    pthread_mutex_unlock(&gWish.lock);
    wake();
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

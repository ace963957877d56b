// The Wayland desktop's service thread, and the desktop functions the core calls.
//
// Why a thread: the program takes in desktop events only between device reads, up to tot + wts
// milliseconds (510 by default) apart. A tray host that reads the item's properties, or calls
// ContextMenu, would wait that long for each answer (waybar, for one, shows no icon until its
// reads are answered), and the compositor's output events would queue up meanwhile. So one
// thread polls the compositor's socket, the session bus and the outbox's eventfd, and answers both
// at once. It never runs program code: clicks, the output layout and the loss of the compositor
// go into the inbox (platform/desktop_inbox.h), which the core hands to the program on the
// program's thread (the layout through waylandUseGeometry).
// The pointer stays on the program's thread: writing an event is one write() to the device, and
// a placement must leave in the order the program made it.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/desktop_inbox.h"
#include "platform/desktop_outbox.h"
#include "platform/wayland/wayland_state.h"

namespace {

struct Service {
    bool open;
    pthread_t thread;
    WaylandLayout applied; // the layout the pointer and the screen size use (program's thread)
};

// What the program's thread asks of the service thread (the tray icon, the end).
DesktopOutbox gWaylandOutbox = DESKTOP_OUTBOX_INITIALIZER;
Service gWaylandService = {};

// Returns false when the program asked the thread to end.
bool takeRequests(uint32_t* seen) {
    bool changed = false, shown = false;
    char tip[128];
    if (!outboxTake(&gWaylandOutbox, seen, &changed, &shown, tip))
        return false;
    if (changed)
        waylandTraySet(shown, tip);
    return true;
}

void* serve(void*) {
    waylandTrayConnect();
    bool compositor = true;
    uint32_t seen = 0;
    for (;;) {
        if (!takeRequests(&seen))
            break;
        waylandTrayProcess();
        if (compositor && !waylandOutputsPrepare()) {
            compositor = false;
            inboxPostClose();
        }
        pollfd fds[3] = {{outboxFd(&gWaylandOutbox), POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
        if (compositor)
            fds[1] = pollfd{waylandOutputsFd(), POLLIN, 0};
        int busFd = waylandTrayFd();
        if (busFd >= 0)
            fds[2] = pollfd{busFd, waylandTrayEvents(), 0};
        int64_t timeout = waylandTrayTimeoutMs();
        if (poll(fds, 3, (int)timeout) < 0) {
            fds[0].revents = fds[1].revents = fds[2].revents = 0;
        }
        if (compositor) {
            bool readable = (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            if (!waylandOutputsAfterPoll(readable)) {
                // The compositor went away: the same polite close as a lost X server.
                compositor = false;
                inboxPostClose();
            }
        }
        if ((fds[0].revents & POLLIN) != 0)
            outboxDrain(&gWaylandOutbox);
    }
    waylandTrayDisconnect();
    return nullptr;
}

void requestTray(bool shown, const char* tip) {
    if (gWaylandService.open)
        outboxWantTray(&gWaylandOutbox, shown, tip);
}

} // namespace

bool waylandOpen() {
    if (gWaylandService.open)
        return true;
    if (!waylandOutputsConnect())
        return false;
    // A write to a compositor or bus that went away must come back as an error, not a signal.
    signal(SIGPIPE, SIG_IGN);
    trayPixmaps(); // drawn here, once, before the thread reads them
    waylandOutputsLayout(&gWaylandService.applied);
    waylandPointerUseLayout(gWaylandService.applied);

    bool outbox = outboxOpen(&gWaylandOutbox);
    // The thread blocks every signal: the program's handlers run on the program's thread.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    bool started = outbox && pthread_create(&gWaylandService.thread, nullptr, serve, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!started) {
        outboxClose(&gWaylandOutbox);
        waylandPointerRelease();
        waylandOutputsDisconnect();
        return false;
    }
    gWaylandService.open = true;
    return true;
}

bool waylandMeasureScreen(int32_t* width, int32_t* height) {
    *width = *height = 0;
    if (gWaylandService.open) {
        waylandScreenSize(width, height);
        return true;
    }
    // The outputs' first events only: no pointer device, no thread, no bus connection.
    if (!waylandOutputsConnect())
        return false;
    WaylandLayout layout{};
    waylandOutputsLayout(&layout);
    waylandOutputsDisconnect();
    *width = layout.primaryWidth;
    *height = layout.primaryHeight;
    return true;
}

void waylandScreenSize(int32_t* width, int32_t* height) {
    *width = gWaylandService.open ? gWaylandService.applied.primaryWidth : 0;
    *height = gWaylandService.open ? gWaylandService.applied.primaryHeight : 0;
}

void waylandPlaceCursor(int32_t x, int32_t y) {
    waylandPointerPlace(x, y);
}

void waylandButton(DesktopButton button, bool down) {
    waylandPointerButton(button, down);
}

void waylandShowTrayIcon(HICON, const char* tip) {
    requestTray(true, tip);
}

void waylandHideTrayIcon() {
    requestTray(false, "");
}

// The new layout before the windows hear of a new size, so that the next placement meets a
// device of the new box.
void waylandUseGeometry(const DesktopGeometry& geometry) {
    if (!gWaylandService.open)
        return;
    gWaylandService.applied = waylandLayoutOf(geometry);
    waylandPointerUseLayout(gWaylandService.applied);
}

// Nothing of its own: what the compositor and the bus say comes through the inbox.
void waylandTakeIn() {}

void waylandClose() {
    if (!gWaylandService.open)
        return;
    outboxStop(&gWaylandOutbox);
    pthread_join(gWaylandService.thread, nullptr);
    outboxClose(&gWaylandOutbox);
    waylandOutputsDisconnect();
    waylandPointerRelease();
    gWaylandService = Service{};
}

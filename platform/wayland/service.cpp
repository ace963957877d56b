// The Wayland desktop's service thread, and the desktop functions the core calls.
//
// Why a thread: the program takes in desktop events only between device reads, up to tot + wts
// milliseconds (510 by default) apart. A tray host that reads the item's properties, or calls
// ContextMenu, would wait that long for each answer (waybar, for one, shows no icon until its
// reads are answered), and the compositor's output events would queue up meanwhile. So one
// thread (the desktops' skeleton, platform/desktop_service.h, with the table below) polls the
// compositor's socket, the session bus (the tray item's connection, and mutter's DisplayConfig on
// a connection of its own: GNOME's primary monitor) and the outbox's eventfd, and answers all at
// once. It never runs program code: clicks, the output layout and the loss of the compositor go
// into the inbox (platform/desktop_inbox.h), which the core hands to the program on the
// program's thread (the layout through waylandUseGeometry).
// The pointer stays on the program's thread: writing an event is one write() to the device, and
// a placement must leave in the order the program made it.
#include <poll.h>
#include <signal.h>

#include "platform/desktop_inbox.h"
#include "platform/desktop_service.h"
#include "platform/sni/sni.h"
#include "platform/wayland/primary.h"
#include "platform/wayland/wayland_state.h"

namespace {

struct Service {
    bool open;
    WaylandLayout applied; // the layout the pointer and the screen size use (program's thread)
};

Service gWaylandService = {};
DesktopService gWaylandServiceThread = DESKTOP_SERVICE_INITIALIZER;
bool gCompositor = false; // service thread only: its connection still works

// The compositor went away: the same polite close as a lost X server.
void compositorLost() {
    gCompositor = false;
    inboxPostClose();
}

// mutter named GNOME's primary monitor (or nothing any more).
void mutterNamed(const char* name) {
    if (gCompositor)
        waylandOutputsNamePrimary(name);
}

void serveBegin() {
    gCompositor = true;
    sniConnect();
    mutterPrimaryConnect(mutterNamed);
}

void serveEnd() {
    mutterPrimaryDisconnect();
    sniDisconnect();
}

// The earlier of two time-outs (-1: none).
int32_t earlier(int64_t a, int64_t b) {
    if (a < 0)
        return (int32_t)b;
    if (b < 0)
        return (int32_t)a;
    return (int32_t)(a < b ? a : b);
}

// The bus's waiting calls and replies, the compositor's queued events; then both connections.
void serveBeforeWait(ServiceWaits* waits) {
    sniProcess();
    mutterPrimaryProcess();
    if (gCompositor && !waylandOutputsPrepare())
        compositorLost();
    waits->fds[0] = pollfd{gCompositor ? waylandOutputsFd() : -1, POLLIN, 0};
    int busFd = sniFd();
    waits->fds[1] = pollfd{busFd, busFd >= 0 ? sniEvents() : (short)0, 0};
    int mutterFd = mutterPrimaryFd();
    waits->fds[2] = pollfd{mutterFd, mutterFd >= 0 ? mutterPrimaryEvents() : (short)0, 0};
    waits->count = 3;
    waits->timeoutMs = earlier(sniTimeoutMs(), mutterPrimaryTimeoutMs());
}

// The compositor's read finished (or cancelled); the bus is served in the next round.
void serveAfterWait(const ServiceWaits& waits) {
    if (!gCompositor)
        return;
    bool readable = (waits.fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    if (!waylandOutputsAfterPoll(readable))
        compositorLost();
}

const DesktopServiceTable kWaylandServiceTable = {
    .begin = serveBegin,
    .beforeWait = serveBeforeWait,
    .afterWait = serveAfterWait,
    .wantTray = sniSet,
    .end = serveEnd,
};

void requestTray(bool shown, const char* tip) {
    if (gWaylandService.open)
        serviceWantTray(&gWaylandServiceThread, shown, tip);
}

} // namespace

bool waylandOpen() {
    if (gWaylandService.open)
        return true;
    if (!waylandOutputsConnect())
        return false;
    // A write to a compositor or bus that went away must come back as an error, not a signal.
    signal(SIGPIPE, SIG_IGN);
    sniPixmaps(); // drawn here, once, before the thread reads them
    waylandOutputsLayout(&gWaylandService.applied);
    waylandPointerUseLayout(gWaylandService.applied);

    if (!serviceStart(&gWaylandServiceThread, &kWaylandServiceTable)) {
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
    // No pointer device, no thread, no connection kept.
    WaylandLayout layout{};
    if (!waylandOutputsMeasure(&layout))
        return false;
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
    serviceStop(&gWaylandServiceThread);
    waylandOutputsDisconnect();
    waylandPointerRelease();
    gWaylandService = Service{};
}

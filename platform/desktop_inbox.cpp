// The inbox in the core's record: a fixed ring of events, the newest geometry and a close flag,
// behind one mutex. The lock is held only to copy entries in or out, never while the core runs.
#include "platform/desktop_inbox.h"

#include <pthread.h>

#include "platform/core.h"
#include "platform/core_state.h"

namespace {

CoreInbox& gInbox = gCore.inbox;

CoreInboxEvent& eventAt(int32_t index) {
    return gInbox.events[(gInbox.first + index) % kInboxCapacity];
}

bool isTrayMove(const CoreInboxEvent& event) {
    return event.kind == CoreInboxKind::TrayPointer && event.message == WM_MOUSEMOVE;
}

void postEvent(const CoreInboxEvent& event) {
    pthread_mutex_lock(&gInbox.lock);
    if (isTrayMove(event) && gInbox.count > 0 && isTrayMove(eventAt(gInbox.count - 1))) {
        // The newest waiting event is a move: it now says where the pointer is.
        eventAt(gInbox.count - 1).overIcon = event.overIcon;
    } else if (gInbox.count < kInboxCapacity) {
        eventAt(gInbox.count) = event;
        ++gInbox.count;
    }
    pthread_mutex_unlock(&gInbox.lock);
}

bool takeGeometry(DesktopGeometry* geometry) {
    pthread_mutex_lock(&gInbox.lock);
    bool waiting = gInbox.geometryWaiting;
    if (waiting)
        *geometry = gInbox.geometry;
    gInbox.geometryWaiting = false;
    pthread_mutex_unlock(&gInbox.lock);
    return waiting;
}

bool takeEvent(CoreInboxEvent* event) {
    pthread_mutex_lock(&gInbox.lock);
    bool waiting = gInbox.count > 0;
    if (waiting) {
        *event = eventAt(0);
        gInbox.first = (gInbox.first + 1) % kInboxCapacity;
        --gInbox.count;
    }
    pthread_mutex_unlock(&gInbox.lock);
    return waiting;
}

bool takeClose() {
    pthread_mutex_lock(&gInbox.lock);
    bool waiting = gInbox.closeWaiting;
    gInbox.closeWaiting = false;
    pthread_mutex_unlock(&gInbox.lock);
    return waiting;
}

void deliver(const CoreInboxEvent& event) {
    switch (event.kind) {
    case CoreInboxKind::TrayPointer:
        coreTrayPointer(event.message, event.overIcon);
        break;
    case CoreInboxKind::Posted:
        corePost(event.window, event.message, event.wParam, event.lParam);
        break;
    case CoreInboxKind::Sent:
        coreSend(event.window, event.message, event.wParam, event.lParam);
        break;
    }
}

} // namespace

void inboxPostTrayPointer(UINT mouseMessage, bool overIcon) {
    postEvent(CoreInboxEvent{CoreInboxKind::TrayPointer, overIcon, mouseMessage, 0, 0, 0});
}

void inboxPostGeometry(const DesktopGeometry& geometry) {
    pthread_mutex_lock(&gInbox.lock);
    gInbox.geometryWaiting = true;
    gInbox.geometry = geometry;
    pthread_mutex_unlock(&gInbox.lock);
}

void inboxPostClose() {
    pthread_mutex_lock(&gInbox.lock);
    gInbox.closeWaiting = true;
    pthread_mutex_unlock(&gInbox.lock);
}

void inboxPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool sent) {
    CoreInboxKind kind = sent ? CoreInboxKind::Sent : CoreInboxKind::Posted;
    postEvent(CoreInboxEvent{kind, false, message, window, wParam, lParam});
}

int32_t inboxWaiting() {
    pthread_mutex_lock(&gInbox.lock);
    int32_t waiting =
        gInbox.count + (gInbox.geometryWaiting ? 1 : 0) + (gInbox.closeWaiting ? 1 : 0);
    pthread_mutex_unlock(&gInbox.lock);
    return waiting;
}

bool inboxEmpty() {
    return inboxWaiting() == 0;
}

void coreInboxDeliver(const DesktopTable& desktop) {
    // The geometry is told with sent messages: it needs no room in the queue. The desktop takes
    // it first, so that a window that asks for the screen size on hearing of it gets the new one.
    DesktopGeometry geometry = {};
    if (takeGeometry(&geometry)) {
        desktop.useGeometry(geometry);
        coreNotePrimarySize(geometry.primary.width, geometry.primary.height);
        coreDisplayChanged(geometry.primary.width, geometry.primary.height, geometry.bitsPerPixel);
    }
    // One event at a time, so that the lock is never held while the core posts or a procedure
    // runs.
    CoreInboxEvent event = {};
    while (coreQueueHasRoom() && takeEvent(&event))
        deliver(event);
    if (coreQueueHasRoom() && takeClose())
        coreRequestClose();
}

void coreInboxClear() {
    pthread_mutex_lock(&gInbox.lock);
    gInbox.first = 0;
    gInbox.count = 0;
    gInbox.geometryWaiting = false;
    gInbox.closeWaiting = false;
    pthread_mutex_unlock(&gInbox.lock);
}

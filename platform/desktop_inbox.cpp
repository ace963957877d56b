// The inbox between a desktop's service thread and the program's thread: a fixed ring of tray
// pointer events, the latest display size and a close flag, behind one mutex. The lock is held
// only to copy entries in or out, never while the core runs.
#include "platform/desktop_inbox.h"

#include <pthread.h>

#include "platform/desktop.h"

namespace {

struct PointerEntry {
    UINT mouseMessage;
    bool overIcon;
};

struct Inbox {
    pthread_mutex_t lock;
    PointerEntry pointer[kInboxCapacity];
    int32_t first;
    int32_t count;
    bool displayWaiting;
    InboxDisplay display;
    bool closeWaiting;
};

Inbox gInbox = {PTHREAD_MUTEX_INITIALIZER, {}, 0, 0, false, {}, false};

PointerEntry& entryAt(int32_t index) {
    return gInbox.pointer[(gInbox.first + index) % kInboxCapacity];
}

} // namespace

void inboxPostTrayPointer(UINT mouseMessage, bool overIcon) {
    pthread_mutex_lock(&gInbox.lock);
    if (mouseMessage == WM_MOUSEMOVE && gInbox.count > 0 &&
        entryAt(gInbox.count - 1).mouseMessage == WM_MOUSEMOVE) {
        // The newest waiting event is a move: it now says where the pointer is.
        entryAt(gInbox.count - 1).overIcon = overIcon;
    } else if (gInbox.count < kInboxCapacity) {
        entryAt(gInbox.count) = PointerEntry{mouseMessage, overIcon};
        ++gInbox.count;
    }
    pthread_mutex_unlock(&gInbox.lock);
}

void inboxPostDisplay(const InboxDisplay& display) {
    pthread_mutex_lock(&gInbox.lock);
    gInbox.displayWaiting = true;
    gInbox.display = display;
    pthread_mutex_unlock(&gInbox.lock);
}

void inboxPostDisplayChanged(int32_t width, int32_t height, uint32_t bitsPerPixel) {
    inboxPostDisplay(InboxDisplay{0, 0, width, height, bitsPerPixel});
}

bool inboxTakeDisplay(InboxDisplay* display) {
    pthread_mutex_lock(&gInbox.lock);
    bool waiting = gInbox.displayWaiting;
    if (waiting)
        *display = gInbox.display;
    gInbox.displayWaiting = false;
    pthread_mutex_unlock(&gInbox.lock);
    return waiting;
}

void inboxPostClose() {
    pthread_mutex_lock(&gInbox.lock);
    gInbox.closeWaiting = true;
    pthread_mutex_unlock(&gInbox.lock);
}

void inboxDeliver() {
    // The display change is a sent message: it needs no room in the queue.
    InboxDisplay display = {};
    if (inboxTakeDisplay(&display))
        platformDisplayChanged(display.width, display.height, display.bitsPerPixel);

    // One entry at a time, so that the lock is never held while the core posts.
    for (;;) {
        if (!platformQueueHasRoom())
            return;
        pthread_mutex_lock(&gInbox.lock);
        if (gInbox.count == 0) {
            pthread_mutex_unlock(&gInbox.lock);
            break;
        }
        PointerEntry entry = entryAt(0);
        gInbox.first = (gInbox.first + 1) % kInboxCapacity;
        --gInbox.count;
        pthread_mutex_unlock(&gInbox.lock);
        platformTrayPointer(entry.mouseMessage, entry.overIcon);
    }

    pthread_mutex_lock(&gInbox.lock);
    bool close = gInbox.closeWaiting && platformQueueHasRoom();
    if (close)
        gInbox.closeWaiting = false;
    pthread_mutex_unlock(&gInbox.lock);
    if (close)
        platformRequestClose();
}

bool inboxEmpty() {
    pthread_mutex_lock(&gInbox.lock);
    bool empty = gInbox.count == 0 && !gInbox.displayWaiting && !gInbox.closeWaiting;
    pthread_mutex_unlock(&gInbox.lock);
    return empty;
}

void inboxClear() {
    pthread_mutex_lock(&gInbox.lock);
    gInbox.first = 0;
    gInbox.count = 0;
    gInbox.displayWaiting = false;
    gInbox.closeWaiting = false;
    pthread_mutex_unlock(&gInbox.lock);
}

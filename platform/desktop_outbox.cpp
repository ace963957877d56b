// The outbox from the program's thread to a desktop's service thread: one lock, one eventfd.
#include "platform/desktop_outbox.h"

#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

void wake(DesktopOutbox* outbox) {
    if (outbox->wake < 0)
        return;
    uint64_t one = 1;
    ssize_t written = write(outbox->wake, &one, sizeof one);
    (void)written; // a counter that is already set wakes the thread just as well
}

} // namespace

bool outboxOpen(DesktopOutbox* outbox) {
    pthread_mutex_lock(&outbox->lock);
    outbox->stop = false;
    outbox->trayShown = false;
    outbox->tip[0] = 0;
    outbox->changes = 0;
    pthread_mutex_unlock(&outbox->lock);
    outbox->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return outbox->wake >= 0;
}

void outboxClose(DesktopOutbox* outbox) {
    if (outbox->wake >= 0)
        close(outbox->wake);
    outbox->wake = -1;
}

void outboxWantTray(DesktopOutbox* outbox, bool shown, const char* tip) {
    pthread_mutex_lock(&outbox->lock);
    outbox->trayShown = shown;
    snprintf(outbox->tip, sizeof outbox->tip, "%s", tip != nullptr ? tip : "");
    ++outbox->changes;
    pthread_mutex_unlock(&outbox->lock);
    wake(outbox);
}

void outboxStop(DesktopOutbox* outbox) {
    pthread_mutex_lock(&outbox->lock);
    outbox->stop = true;
    pthread_mutex_unlock(&outbox->lock);
    wake(outbox);
}

int outboxFd(const DesktopOutbox* outbox) {
    return outbox->wake;
}

void outboxDrain(DesktopOutbox* outbox) {
    uint64_t count = 0;
    ssize_t got = read(outbox->wake, &count, sizeof count);
    (void)got; // nothing to read is as good as having read it
}

bool outboxTake(DesktopOutbox* outbox, uint32_t* seen, bool* trayChanged, bool* trayShown,
                char* tip) {
    pthread_mutex_lock(&outbox->lock);
    bool stop = outbox->stop;
    *trayChanged = outbox->changes != *seen;
    if (*trayChanged) {
        *trayShown = outbox->trayShown;
        memcpy(tip, outbox->tip, sizeof outbox->tip);
        *seen = outbox->changes;
    }
    pthread_mutex_unlock(&outbox->lock);
    return !stop;
}

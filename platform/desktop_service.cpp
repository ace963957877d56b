// The service-thread skeleton: the outbox, the rounds of wait and work, the start and the stop.
#include "platform/desktop_service.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

namespace {

// Takes the program's latest wish; false when the thread is to end.
bool takeWish(DesktopService* service, uint32_t* seen) {
    bool changed = false, shown = false;
    char tip[128];
    if (!outboxTake(&service->outbox, seen, &changed, &shown, tip))
        return false;
    if (changed)
        service->table->wantTray(shown, tip);
    return true;
}

void* serve(void* argument) {
    DesktopService* service = (DesktopService*)argument;
    const DesktopServiceTable& table = *service->table;
    table.begin();
    uint32_t seen = 0;
    while (takeWish(service, &seen)) {
        ServiceWaits waits = {};
        waits.timeoutMs = -1;
        table.beforeWait(&waits);
        // The outbox first, then the desktop's own.
        pollfd fds[1 + kServiceMaxWaits] = {{outboxFd(&service->outbox), POLLIN, 0}};
        int32_t count = waits.count < kServiceMaxWaits ? waits.count : kServiceMaxWaits;
        for (int32_t i = 0; i < count; ++i)
            fds[1 + i] = pollfd{waits.fds[i].fd, waits.fds[i].events, 0};
        if (poll(fds, (nfds_t)(1 + count), waits.timeoutMs) < 0)
            for (pollfd& fd : fds)
                fd.revents = 0;
        for (int32_t i = 0; i < count; ++i)
            waits.fds[i].revents = fds[1 + i].revents;
        table.afterWait(waits);
        if ((fds[0].revents & POLLIN) != 0)
            outboxDrain(&service->outbox);
    }
    table.end();
    return nullptr;
}

} // namespace

bool serviceStart(DesktopService* service, const DesktopServiceTable* table) {
    if (service->running)
        return true;
    if (!outboxOpen(&service->outbox))
        return false;
    service->table = table;
    // The thread inherits this mask: the program's handlers run on the program's thread only.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    bool started = pthread_create(&service->thread, nullptr, serve, service) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!started) {
        outboxClose(&service->outbox);
        return false;
    }
    service->running = true;
    return true;
}

void serviceStop(DesktopService* service) {
    if (!service->running)
        return;
    outboxStop(&service->outbox);
    pthread_join(service->thread, nullptr);
    service->running = false;
    outboxClose(&service->outbox);
}

void serviceWantTray(DesktopService* service, bool shown, const char* tip) {
    if (service->running)
        outboxWantTray(&service->outbox, shown, tip);
}

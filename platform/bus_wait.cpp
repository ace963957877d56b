// Waiting on an sd-bus connection in a poll loop of one's own: see bus_wait.h.
#include "platform/bus_wait.h"

#include <time.h>

int busWaitFd(sd_bus* bus) {
    return bus != nullptr ? sd_bus_get_fd(bus) : -1;
}

short busWaitEvents(sd_bus* bus) {
    if (bus == nullptr)
        return 0;
    int events = sd_bus_get_events(bus);
    return events > 0 ? (short)events : 0;
}

int64_t busWaitTimeoutMs(sd_bus* bus) {
    uint64_t due = 0;
    if (bus == nullptr || sd_bus_get_timeout(bus, &due) < 0 || due == UINT64_MAX)
        return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t nowUs = (uint64_t)now.tv_sec * 1000000u + (uint64_t)now.tv_nsec / 1000u;
    if (due <= nowUs)
        return 0;
    uint64_t ms = (due - nowUs + 999u) / 1000u;
    return ms > 60000u ? 60000 : (int64_t)ms;
}

bool busServeWaiting(sd_bus* bus) {
    if (bus == nullptr)
        return true;
    int result = 0;
    while ((result = sd_bus_process(bus, nullptr)) > 0) {
    }
    return result >= 0;
}

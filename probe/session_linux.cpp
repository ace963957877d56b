// The stop request and the clock of watch and learn on Linux: the signals that end a terminal
// program, and CLOCK_MONOTONIC.
#include <signal.h>
#include <string.h>
#include <time.h>

#include "probe/session.h"

namespace {

volatile sig_atomic_t gStop = 0;

void onStop(int) {
    gStop = 1;
}

} // namespace

void catchStopSignals() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool stopRequested() {
    return gStop != 0;
}

int64_t monotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

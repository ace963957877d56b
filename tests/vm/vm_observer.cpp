// vm_observer: a second X client that prints what reaches the X server, for the guest cases.
//
//     vm_observer [--times] [--count N] [--seconds S] [--ready FILE]
//
// Prints one line per pointer position after a motion ("at X,Y") and per button press or release
// ("press B", "release B"), as soon as it sees them (tests/e2e/pointer_observer.h); with --times
// each line starts with the microsecond of CLOCK_MONOTONIC at which it was taken in. Creates FILE
// once it is watching. Ends after N lines (exit 0) or after S seconds (default 60; exit 0 without
// --count, 1 when fewer than N lines came).
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "pointer_observer.h"

namespace {

int64_t nowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

} // namespace

int main(int argc, char** argv) {
    bool times = false;
    long count = -1;
    long seconds = 60;
    const char* ready = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--times") == 0)
            times = true;
        else if (strcmp(argv[i], "--count") == 0 && i + 1 < argc)
            count = strtol(argv[++i], nullptr, 10);
        else if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = strtol(argv[++i], nullptr, 10);
        else if (strcmp(argv[i], "--ready") == 0 && i + 1 < argc)
            ready = argv[++i];
        else {
            fprintf(stderr,
                    "usage: vm_observer [--times] [--count N] [--seconds S] [--ready FILE]\n");
            return 2;
        }
    }
    PointerObserver* observer = observerOpen();
    if (observer == nullptr) {
        fprintf(stderr, "vm_observer: no X display with XInput 2\n");
        return 2;
    }
    if (ready != nullptr) {
        FILE* file = fopen(ready, "w");
        if (file != nullptr)
            fclose(file);
    }
    size_t printed = 0;
    int64_t until = nowMs() + seconds * 1000;
    while (nowMs() < until && (count < 0 || printed < (size_t)count)) {
        observerPoll(observer);
        const std::vector<std::string>& lines = observerLines(observer);
        const std::vector<int64_t>& atUs = observerLineTimesUs(observer);
        for (; printed < lines.size() && (count < 0 || printed < (size_t)count); ++printed) {
            if (times)
                printf("%lld ", (long long)atUs[printed]);
            printf("%s\n", lines[printed].c_str());
        }
        fflush(stdout);
        pollfd connection{observerConnection(observer), POLLIN, 0};
        poll(&connection, 1, 100);
    }
    observerClose(observer);
    return count < 0 || printed >= (size_t)count ? 0 : 1;
}

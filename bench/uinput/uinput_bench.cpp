// The Wayland desktop's pointer path against a bare read -> uinput loop, on one uinput device in
// one run, on a real kernel (/dev/uinput; the VM test bed). Reports of the default layout arrive
// through a pipe, one per millisecond, stamped when written; each path reads them, and the
// device's event node is read back on another thread with CLOCK_MONOTONIC event times.
//   stylara path: read -> decodeReport -> mapAndInject -> SetCursorPos / mouse_event (the
//                 platform core) -> the Wayland pointer (libevdev, uinput)
//   bare path:    read -> fixed-offset decode -> scale -> write() of three input events
// Printed: latency from a report's write to its SYN_REPORT on the event node (p50, p99), CPU time
// of the reading thread per 1,000 reports, and heap allocations per report of the reading thread
// (every malloc, calloc and realloc, the libraries' included) while the reports flow; the ratios
// stylara / bare. Rounds alternate between the paths. No time is asserted. Exit 77 without
// /dev/uinput, 1 when the stylara path allocates or events go missing, else 0; the event node's
// overruns (SYN_DROPPED) are printed beside the missing events.
//
//   bench_wayland_pointer [reports per round, default 1000] [rounds per path, default 3]
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "platform/desktop.h"
#include "platform/wayland/wayland_state.h"
#include "pointer/decode.h"
#include "pointer/inject.h"
#include "settings/settings.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
}

namespace {

volatile long gAllocations = 0;
// Only the reading thread's allocations count: the feeding and watching threads stand in for the
// device and the compositor.
__thread bool tCounting = false;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kMaxReports = 20000;

int64_t nowUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

int64_t threadCpuUs() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return ((int64_t)usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
           usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

struct Round {
    int32_t reports;
    int pipeRead;
    int pipeWrite;
    int64_t sentUs[kMaxReports];
    int64_t seenUs[kMaxReports];
    volatile int32_t seen;
    int32_t overruns; // SYN_DROPPED: the event node's buffer was full, the kernel dropped events
};

Round gRound;
int gEvents = -1; // the device's event node

// Report i: X and Y differ from report i - 1 by whole pixels, so every report makes a frame.
void makeReport(int32_t i, uint8_t report[8]) {
    uint32_t step = (uint32_t)(i * 37 % 100);
    uint32_t x = step * 100, y = (99 - step) * 60;
    uint8_t r[8] = {0x10, 0, (uint8_t)x, (uint8_t)(x >> 8), (uint8_t)y, (uint8_t)(y >> 8), 0, 0};
    memcpy(report, r, 8);
}

void* feed(void*) {
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (int32_t i = 0; i < gRound.reports; ++i) {
        next.tv_nsec += 1000000;
        if (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        uint8_t report[8];
        makeReport(i, report);
        gRound.sentUs[i] = nowUs();
        if (write(gRound.pipeWrite, report, 8) != 8)
            break;
    }
    return nullptr;
}

void* watch(void*) {
    int64_t quietUntil = nowUs() + 5000000;
    while (gRound.seen < gRound.reports && nowUs() < quietUntil) {
        pollfd p{gEvents, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        input_event events[64];
        ssize_t got = read(gEvents, events, sizeof events);
        for (ssize_t k = 0; k < got / (ssize_t)sizeof(input_event); ++k) {
            if (events[k].type == EV_SYN && events[k].code == SYN_DROPPED)
                gRound.overruns = gRound.overruns + 1;
            if (events[k].type == EV_SYN && events[k].code == SYN_REPORT &&
                gRound.seen < gRound.reports) {
                gRound.seenUs[gRound.seen] =
                    (int64_t)events[k].input_event_sec * 1000000 + events[k].input_event_usec;
                gRound.seen = gRound.seen + 1;
                quietUntil = nowUs() + 5000000;
            }
        }
    }
    return nullptr;
}

// The stylara path for one report.
void stylaraPass(const uint8_t* report) {
    RawSample sample{};
    if (decodeReport(8, report, sample))
        mapAndInject(sample, kWidth, kHeight);
}

// The bare path for one report: the default layout read at fixed offsets, one write.
void barePass(const uint8_t* report) {
    if (report[0] != 0x10)
        return;
    int64_t x = report[2] | (report[3] << 8), y = report[4] | (report[5] << 8);
    input_event events[3] = {};
    events[0].type = EV_ABS;
    events[0].code = ABS_X;
    events[0].value = (int32_t)(kWidth * x / 10000);
    events[1].type = EV_ABS;
    events[1].code = ABS_Y;
    events[1].value = (int32_t)(kHeight * y / 6000);
    events[2].type = EV_SYN;
    events[2].code = SYN_REPORT;
    ssize_t written = write(waylandPointerFd(), events, sizeof events);
    (void)written;
}

struct Result {
    int64_t latencies[kMaxReports * 8];
    int32_t count;
    int64_t cpuUs;
    int64_t reports;
    long allocations;
    int32_t missing;
    int32_t overruns;
};

Result gStylara, gBare;

void runRound(void (*pass)(const uint8_t*), Result* result, int32_t reports) {
    int fds[2];
    if (pipe(fds) != 0)
        return;
    gRound.reports = reports;
    gRound.pipeRead = fds[0];
    gRound.pipeWrite = fds[1];
    gRound.seen = 0;
    gRound.overruns = 0;
    pthread_t feeder, watcher;
    pthread_create(&watcher, nullptr, watch, nullptr);
    pthread_create(&feeder, nullptr, feed, nullptr);
    long allocationsBefore = gAllocations;
    int64_t cpuBefore = threadCpuUs();
    uint8_t report[8];
    tCounting = true;
    for (int32_t i = 0; i < reports; ++i) {
        if (read(gRound.pipeRead, report, 8) != 8)
            break;
        pass(report);
    }
    tCounting = false;
    result->cpuUs += threadCpuUs() - cpuBefore;
    result->allocations += gAllocations - allocationsBefore;
    pthread_join(feeder, nullptr);
    pthread_join(watcher, nullptr);
    close(fds[0]);
    close(fds[1]);
    result->reports += reports;
    result->missing += reports - gRound.seen;
    result->overruns += gRound.overruns;
    for (int32_t i = 0; i < gRound.seen; ++i)
        result->latencies[result->count++] = gRound.seenUs[i] - gRound.sentUs[i];
}

int64_t percentile(Result* result, int32_t percent) {
    if (result->count == 0)
        return 0;
    std::sort(result->latencies, result->latencies + result->count);
    int32_t index = (int32_t)((int64_t)(result->count - 1) * percent / 100);
    return result->latencies[index];
}

double ratio(int64_t a, int64_t b) {
    return b > 0 ? (double)a / (double)b : 0.0;
}

} // namespace

extern "C" {
void* malloc(size_t size) {
    if (tCounting)
        gAllocations = gAllocations + 1;
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    if (tCounting)
        gAllocations = gAllocations + 1;
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
    if (tCounting)
        gAllocations = gAllocations + 1;
    return __libc_realloc(block, size);
}
}

// The desktop of the benchmark: the Wayland desktop's pointer, without a compositor (the test bed
// has none; the compositor's part is the same for both paths).
namespace {
bool benchOpen() {
    return true;
}
bool benchMeasureScreen(int32_t* width, int32_t* height) {
    *width = kWidth;
    *height = kHeight;
    return true;
}
void benchScreenSize(int32_t* width, int32_t* height) {
    benchMeasureScreen(width, height);
}
void benchShowTrayIcon(HICON, const char*) {}
void benchUseGeometry(const DesktopGeometry&) {}
void benchNothing() {}

const DesktopTable kBenchDesktop = {
    .name = "bench",
    .open = benchOpen,
    .measureScreen = benchMeasureScreen,
    .screenSize = benchScreenSize,
    .placeCursor = waylandPointerPlace,
    .button = waylandPointerButton,
    .showTrayIcon = benchShowTrayIcon,
    .hideTrayIcon = benchNothing,
    .useGeometry = benchUseGeometry,
    .takeIn = benchNothing,
    .close = benchNothing,
};
} // namespace

int main(int argc, char** argv) {
    if (access("/dev/uinput", F_OK) != 0) {
        printf("no /dev/uinput: skipped\n");
        return 77;
    }
    int32_t reports = argc > 1 ? atoi(argv[1]) : 1000;
    int32_t rounds = argc > 2 ? atoi(argv[2]) : 3;
    reports = std::max(10, std::min(reports, kMaxReports));
    rounds = std::max(1, std::min(rounds, 8));

    const DesktopTable* desktops[] = {&kBenchDesktop};
    platformInstallDesktops(desktops, 1);
    parseCommandLine(CommandLineArguments{0, nullptr}, gSettings);
    gLayout = validateSettings(gSettings);
    WaylandOutputBox output{0, 0, kWidth, kHeight};
    WaylandLayout layout{};
    waylandComputeLayout(&output, 1, &layout);
    waylandPointerUseLayout(layout);
    const char* node = waylandPointerNode();
    for (int tries = 0; tries < 200 && gEvents < 0 && node != nullptr; ++tries) {
        gEvents = open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (gEvents < 0)
            usleep(10000);
    }
    if (gEvents < 0) {
        printf("no pointer device or event node\n");
        return 1;
    }
    int clock = CLOCK_MONOTONIC;
    ioctl(gEvents, EVIOCSCLOCKID, &clock);
    // The feeding, reading and watching threads on one processor. Under QEMU's TCG each guest
    // processor is a host thread that a loaded host stops now and then: the watcher stopped on
    // one while the feeder writes on the other fills the event node's buffer, and the kernel
    // drops events (SYN_DROPPED) that neither path lost. On one processor all three stop together.
    cpu_set_t one;
    CPU_ZERO(&one);
    int processor = sched_getcpu();
    CPU_SET(processor >= 0 ? processor : 0, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0)
        printf("could not keep the threads on one processor\n");

    // A warm-up round each, then the rounds alternating.
    static Result warm;
    runRound(stylaraPass, &warm, 100);
    runRound(barePass, &warm, 100);
    for (int32_t round = 0; round < rounds; ++round) {
        runRound(stylaraPass, &gStylara, reports);
        runRound(barePass, &gBare, reports);
    }
    int64_t p50s = percentile(&gStylara, 50), p99s = percentile(&gStylara, 99);
    int64_t p50b = percentile(&gBare, 50), p99b = percentile(&gBare, 99);
    int64_t cpuS = gStylara.cpuUs * 1000 / std::max<int64_t>(1, gStylara.reports);
    int64_t cpuB = gBare.cpuUs * 1000 / std::max<int64_t>(1, gBare.reports);
    printf("reports per path: %lld in %d rounds, one per ms\n", (long long)gStylara.reports,
           rounds);
    printf("latency report -> evdev event, p50: stylara %lld us, bare %lld us, ratio %.2f\n",
           (long long)p50s, (long long)p50b, ratio(p50s, p50b));
    printf("latency report -> evdev event, p99: stylara %lld us, bare %lld us, ratio %.2f\n",
           (long long)p99s, (long long)p99b, ratio(p99s, p99b));
    printf("CPU per 1,000 reports: stylara %lld us, bare %lld us, ratio %.2f\n", (long long)cpuS,
           (long long)cpuB, ratio(cpuS, cpuB));
    printf("allocations per report: stylara %ld/%lld, bare %ld/%lld\n", gStylara.allocations,
           (long long)gStylara.reports, gBare.allocations, (long long)gBare.reports);
    printf("events missing: stylara %d, bare %d\n", gStylara.missing, gBare.missing);
    printf("event node overruns (SYN_DROPPED): stylara %d, bare %d\n", gStylara.overruns,
           gBare.overruns);
    waylandPointerRelease();
    return gStylara.allocations == 0 && gStylara.missing == 0 && gBare.missing == 0 ? 0 : 1;
}

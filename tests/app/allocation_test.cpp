// The main loop allocates nothing in steady state, also inside the platform layer and the
// library calls of a pass: thousands of passes of the whole program, with a report every pass,
// a button changing every few passes and a message drain every pass, under an allocation counter.
//
// Only allocations on the program's own thread count: the device emulation answers the usbfs
// requests on a thread of its own, and that is the test's machinery, not the program's.
#include <gtest/gtest.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>

#include "recording_desktop.h"
#include "scenario.h"
#include "trace.h"
#include "usb_emulation.h"

namespace {
pthread_t gProgramThread;
volatile bool gCounting = false;
volatile long gAllocations = 0;

void countAllocation() {
    if (gCounting && pthread_equal(pthread_self(), gProgramThread))
        gAllocations = gAllocations + 1;
}
} // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime owns malloc; it calls these hooks on every allocation and release.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
namespace {
void mallocHook(const volatile void*, size_t) {
    countAllocation();
}
void freeHook(const volatile void*) {}
void installCounter() {
    __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);
}
} // namespace
#else
// Every allocation function of the C library, interposed: the program, libusb, libstdc++ and the
// platform layer all allocate through these.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) {
    countAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    countAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
    countAllocation();
    return __libc_realloc(block, size);
}
void* memalign(size_t alignment, size_t size) {
    countAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** block, size_t alignment, size_t size) {
    *block = memalign(alignment, size);
    return *block != nullptr ? 0 : 12;
}
}
namespace {
void installCounter() {}
} // namespace
#endif

namespace {
constexpr int32_t kWarmUpPasses = 200;
constexpr int32_t kCountedPasses = 3000;
int gTablet = -1;

TEST(Allocation, NoAllocationPerPassInSteadyState) {
    ScenarioOutcome outcome = runScenario("stylara /wts:0 /tot:50", [] {
        installCounter();
        gProgramThread = pthread_self();
        gTablet = addDefaultDevice();
        onRead([](int32_t n) {
            // The test's own work inside the read is not the program's: not counted.
            bool counting = gCounting;
            gCounting = false;
            // Each read finds one new report waiting.
            defaultReport(gTablet, 0, (uint8_t)((n / 3) & 7), (uint16_t)(n * 7 % 10000),
                          (uint16_t)(n * 3 % 6000));
            if (n == kWarmUpPasses) {
                gAllocations = 0;
                counting = true;
            }
            // Some drains have work: tray moves and a left click on the icon.
            if (n % 100 == 0)
                recordingInjectTrayMouse(WM_MOUSEMOVE, true);
            if (n % 1000 == 0) {
                recordingInjectTrayMouse(WM_LBUTTONDOWN, true);
                recordingInjectTrayMouse(WM_LBUTTONUP, true);
            }
            if (n == kWarmUpPasses + kCountedPasses) {
                counting = false;
                traceRecord("allocations in %d passes: %ld", kCountedPasses, gAllocations);
                rightClickTrayIcon();
            }
            gCounting = counting;
        });
    });
    ASSERT_TRUE(endedWith(outcome, 0));
    EXPECT_EQ(linesWith(outcome, {"SetCursorPos"}).size(),
              (size_t)(kWarmUpPasses + kCountedPasses));
    EXPECT_EQ(linesWith(outcome, {"allocations"}),
              std::vector<std::string>{"allocations in 3000 passes: 0"});
}

} // namespace

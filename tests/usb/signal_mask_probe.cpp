// signal_mask_probe: run by stylara-usb-emulator as the program is. Two threads make path calls
// that umockdev's preload library wraps, the second with every signal blocked (as the Wayland
// desktop's service thread has them); the first has to keep its own mask, SIGTERM open,
// throughout. Exit 0 when it did, 1 when it found SIGTERM blocked (how often is printed), 2 when
// umockdev's preload library is not loaded (the calls would show nothing).
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace {

constexpr int32_t kRounds = 100000;

std::atomic<bool> gGo{false};

int findUmockdev(dl_phdr_info* info, size_t, void* found) {
    if (info->dlpi_name != nullptr && strstr(info->dlpi_name, "libumockdev-preload") != nullptr)
        *static_cast<bool*>(found) = true;
    return 0;
}

void* blockedCaller(void*) {
    while (!gGo.load())
        ;
    for (int32_t i = 0; i < kRounds; ++i)
        access("./.", F_OK); // relative: umockdev resolves it under its lock
    return nullptr;
}

} // namespace

int main() {
    bool umockdev = false;
    dl_iterate_phdr(findUmockdev, &umockdev);
    if (!umockdev) {
        fprintf(stderr, "signal_mask_probe: umockdev's preload library is not loaded\n");
        return 2;
    }
    sigset_t open;
    sigemptyset(&open);
    pthread_sigmask(SIG_SETMASK, &open, nullptr);

    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t other;
    if (pthread_create(&other, nullptr, blockedCaller, nullptr) != 0)
        return 3;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    gGo.store(true);
    int32_t blocked = 0;
    for (int32_t i = 0; i < kRounds; ++i) {
        access("./.", F_OK); // relative: umockdev resolves it under its lock
        sigset_t now;
        pthread_sigmask(SIG_SETMASK, nullptr, &now);
        if (sigismember(&now, SIGTERM) == 1) {
            ++blocked;
            pthread_sigmask(SIG_SETMASK, &open, nullptr); // open again, to count the next time
        }
    }
    pthread_join(other, nullptr);
    if (blocked != 0) {
        printf("SIGTERM found blocked after %d of %d path calls\n", blocked, kRounds);
        return 1;
    }
    return 0;
}

// stylara-usb-emulator: runs a command against emulated USB devices.
//
//     stylara-usb-emulator [--journal FILE] [--deliveries FILE] [--timeout SECONDS] SCRIPT --
//                          COMMAND [ARGS...]
//
// Sets up the devices and timed events of SCRIPT (format in usb_emulation.h; event times count
// from each device's first interrupt read), runs COMMAND with umockdev's preload library (behind
// our signal mask guard, signal_mask_guard.cpp) and the testbed's environment, answers the devices'
// requests until COMMAND exits, and exits with its exit code (128 + the signal number when it was
// killed by one). SIGINT, SIGTERM and SIGHUP are passed on to COMMAND. With --timeout, COMMAND gets
// SIGTERM after that many seconds and SIGKILL 5 s later. With --journal, what every device was
// asked is written to FILE at the end, one "BBB/DDD: <request>" line each. With --deliveries, the
// CLOCK_MONOTONIC time in microseconds at which each report completed its read is written to FILE,
// one "BBB/DDD <index> <us>" line each (for the end-to-end benchmark). Exit code 125: the emulation
// could not be set up.
#include "usb_emulation.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#ifndef STYLARA_UMOCKDEV_PRELOAD
#define STYLARA_UMOCKDEV_PRELOAD "libumockdev-preload.so.0"
#endif
#ifndef STYLARA_MASK_GUARD_PRELOAD
#define STYLARA_MASK_GUARD_PRELOAD "libstylara-signal-mask-guard.so"
#endif

namespace {

constexpr const char* kMaskGuardName = "libstylara-signal-mask-guard.so";

volatile sig_atomic_t gChild = 0;
volatile sig_atomic_t gTimedOut = 0;

void passOn(int signalNumber) {
    if (gChild > 0)
        kill(gChild, signalNumber);
}

void onAlarm(int) {
    if (gChild <= 0)
        return;
    if (gTimedOut == 0) {
        gTimedOut = 1;
        kill(gChild, SIGTERM);
        alarm(5);
    } else {
        kill(gChild, SIGKILL);
    }
}

int usage() {
    fprintf(stderr,
            "usage: stylara-usb-emulator [--journal FILE] [--deliveries FILE] [--timeout SECONDS] "
            "SCRIPT -- "
            "COMMAND [ARGS...]\n");
    return 125;
}

// The signal mask guard: next to this executable when it was copied there with it, else where
// it was built.
std::string maskGuardPath() {
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        self[length] = 0;
        std::string beside(self);
        beside = beside.substr(0, beside.rfind('/') + 1) + kMaskGuardName;
        if (access(beside.c_str(), R_OK) == 0)
            return beside;
    }
    return STYLARA_MASK_GUARD_PRELOAD;
}

// The mask guard, then umockdev's preload library first in LD_PRELOAD (the guard has to come
// before it to see its calls); ASan (if the command uses it) then has to be told that its runtime
// is not the first library loaded.
void prepareEnvironment() {
    std::string preload = maskGuardPath() + ":" + STYLARA_UMOCKDEV_PRELOAD;
    const char* old = getenv("LD_PRELOAD");
    if (old != nullptr && old[0] != '\0')
        preload += std::string(":") + old;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    std::string asan = "verify_asan_link_order=0";
    const char* oldAsan = getenv("ASAN_OPTIONS");
    if (oldAsan != nullptr && oldAsan[0] != '\0')
        asan = std::string(oldAsan) + ":" + asan;
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
}

void writeDeliveries(const char* path) {
    std::ofstream out(path);
    for (int device = 0; device < usbEmuDeviceCount(); ++device) {
        std::string name = usbEmuDeviceName(device);
        std::vector<int64_t> times = usbEmuDeliveryTimesUs(device);
        for (size_t i = 0; i < times.size(); ++i)
            out << name << " " << i << " " << times[i] << "\n";
    }
}

void writeJournal(const char* path) {
    std::ofstream out(path);
    for (int device = 0; device < usbEmuDeviceCount(); ++device) {
        std::string name = usbEmuDeviceName(device);
        for (const std::string& line : usbEmuJournal(device))
            out << name << ": " << line << "\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* journalPath = nullptr;
    const char* deliveriesPath = nullptr;
    long timeoutSeconds = 0;
    int at = 1;
    for (; at < argc && strncmp(argv[at], "--", 2) == 0 && argv[at][2] != '\0'; at += 2) {
        if (at + 1 >= argc)
            return usage();
        if (strcmp(argv[at], "--journal") == 0)
            journalPath = argv[at + 1];
        else if (strcmp(argv[at], "--deliveries") == 0)
            deliveriesPath = argv[at + 1];
        else if (strcmp(argv[at], "--timeout") == 0)
            timeoutSeconds = strtol(argv[at + 1], nullptr, 10);
        else
            return usage();
    }
    if (at + 2 >= argc || strcmp(argv[at + 1], "--") != 0)
        return usage();
    const char* scriptPath = argv[at];
    char** command = argv + at + 2;

    std::ifstream scriptFile(scriptPath);
    if (!scriptFile) {
        fprintf(stderr, "stylara-usb-emulator: cannot read %s\n", scriptPath);
        return 125;
    }
    std::stringstream script;
    script << scriptFile.rdbuf();

    prepareEnvironment();
    if (!usbEmuStart() || !usbEmuLoadScript(script.str().c_str()))
        return 125;

    struct sigaction action = {};
    action.sa_handler = passOn;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    action.sa_handler = onAlarm;
    sigaction(SIGALRM, &action, nullptr);

    pid_t child = fork();
    if (child < 0) {
        perror("stylara-usb-emulator: fork");
        return 125;
    }
    if (child == 0) {
        execvp(command[0], command);
        fprintf(stderr, "stylara-usb-emulator: cannot run %s: %s\n", command[0], strerror(errno));
        _exit(127);
    }
    gChild = child;
    if (timeoutSeconds > 0)
        alarm(static_cast<unsigned>(timeoutSeconds));

    // The devices are served on umockdev's worker thread; this thread only waits.
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    alarm(0);
    gChild = 0;

    if (journalPath != nullptr)
        writeJournal(journalPath);
    if (deliveriesPath != nullptr)
        writeDeliveries(deliveriesPath);
    usbEmuStop();
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 125;
}

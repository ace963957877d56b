/*
 * Forks a child for a scenario and judges it by the end of a pipe, the exit status and the shared
 * trace. Trace memory and pipe are set up before the fork so that both processes have them. In the
 * child, arrange places devices and the read action before the program starts, and the wrapped
 * calls then come back here. The parent collects the trace once the child is reaped, and endedWith
 * turns the outcome into a test result.
 */
#include "scenario.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "app/main_loop.h"
#include "app/shell.h"
#include "line_log.h"
#include "recording_desktop.h"
#include "trace.h"
#include "usb_emulation.h"
#include "usb_wraps.h"

extern "C" {
// With the linker's --wrap option, calls to ExitProcess land in __wrap_ExitProcess, and this name
// reaches the original.
[[noreturn]] void __real_ExitProcess(UINT exitCode);
LPSTR __real_GetCommandLineA(void);
}

namespace {
const char* gCommandLine = nullptr;
void (*gReadAction)(int32_t) = nullptr;
int32_t gReads = 0;

void readHook(void*) {
    // Counts even without an action, so the first read is number 1.
    ++gReads;
    if (gReadAction != nullptr)
        gReadAction(gReads);
}

int64_t nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// The child holds the write end of the pipe until it ends, so its end is the end of the pipe.
// False when the limit passed first.
bool waitForEnd(int fd, int32_t limitSeconds) {
    int64_t deadline = nowMs() + (int64_t)limitSeconds * 1000;
    for (;;) {
        // Recomputed on each pass, so a poll interrupted by a signal does not extend the limit.
        int64_t left = deadline - nowMs();
        if (left <= 0)
            return false;
        pollfd end{fd, POLLIN, 0};
        int ready = poll(&end, 1, (int)left);
        if (ready < 0 && errno != EINTR)
            return false;
        char byte;
        // Nothing is written to the pipe, so poll wakes on the hang-up and read returns 0.
        if (ready > 0 && read(fd, &byte, 1) <= 0)
            return true;
    }
}
} // namespace

extern "C" {

// The program's command line is the scenario's.
LPSTR __wrap_GetCommandLineA(void) {
    traceRecord("GetCommandLineA() = \"%s\"", gCommandLine);
    return (LPSTR)gCommandLine;
}

// The end of the program: the trace already lies in the memory the parent reads.
[[noreturn]] void __wrap_ExitProcess(UINT exitCode) {
    // Must stay the last trace line: runScenario looks for it there to set ran.
    traceRecord("ExitProcess(%u)", exitCode);
    usbEmuStop();
    __real_ExitProcess(exitCode);
}

} // extern "C"

ScenarioOutcome runScenario(const char* commandLine, void (*arrange)(), int32_t limitSeconds) {
    ScenarioOutcome outcome{false, false, limitSeconds, -1, {}};
    int ends[2];
    if (!traceShareWithChildren() || pipe(ends) != 0)
        return outcome;
    traceReset();
    // Output still buffered at the fork would be copied into the child and could appear twice.
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        return outcome;
    }
    if (child == 0) {
        close(ends[0]);
        gCommandLine = commandLine;
        if (!usbEmuStart())
            _exit(125);
        traceReset();
        usbWrapReset();
        usbWrapSetReadHook(readHook, nullptr);
        recordingInstall();
        arrange();
        runStylara();
    }
    // While the parent held its own write end, the pipe could not end and the wait would run to
    // the limit.
    close(ends[1]);
    outcome.timedOut = !waitForEnd(ends[0], limitSeconds);
    close(ends[0]);
    if (outcome.timedOut)
        kill(child, SIGKILL);
    int status = 0;
    // A child ended by SIGKILL fails WIFEXITED, so exitCode stays -1 and ran false.
    bool exited = waitpid(child, &status, 0) == child && WIFEXITED(status);
    outcome.trace = traceLines();
    if (exited)
        outcome.exitCode = WEXITSTATUS(status);
    outcome.ran =
        exited && !outcome.trace.empty() && outcome.trace.back().rfind("ExitProcess(", 0) == 0;
    return outcome;
}

::testing::AssertionResult endedWith(const ScenarioOutcome& outcome, int exitCode) {
    if (outcome.ran && outcome.exitCode == exitCode)
        return ::testing::AssertionSuccess();
    // A loop that spins until the time limit can fill the whole trace: its start and its end
    // tell the story.
    constexpr size_t kHead = 100, kTail = 300;
    std::string trace;
    const std::vector<std::string>& lines = outcome.trace;
    for (size_t i = 0; i < lines.size(); ++i) {
        // With 1000 lines, 0 to 99 are printed, then "600 lines left out", and i jumps to 700; 400
        // lines or fewer print whole.
        if (i == kHead && lines.size() > kHead + kTail) {
            trace += "... " + std::to_string(lines.size() - kHead - kTail) + " lines left out\n";
            i = lines.size() - kTail;
        }
        trace += lines[i] + "\n";
    }
    std::string how =
        outcome.ran ? "ended with exit code " + std::to_string(outcome.exitCode)
        : outcome.timedOut
            ? "did not end within " + std::to_string(outcome.limitSeconds) + " s and was stopped"
            : std::string("did not end through ExitProcess");
    return ::testing::AssertionFailure()
           << how << ", expected exit code " << exitCode
           << (outcome.timedOut ? "; trace so far:\n" : "; trace:\n") << trace;
}

std::vector<std::string> linesWith(const ScenarioOutcome& outcome,
                                   const std::vector<std::string>& prefixes) {
    return linesStartingWith(outcome.trace, prefixes);
}

// A plain function pointer, so a lambda passed here cannot capture. Set inside arrange, it stays
// in that child.
void onRead(void (*action)(int32_t)) {
    gReadAction = action;
}

void rightClickTrayIcon() {
    recordingInjectTrayMouse(WM_RBUTTONDOWN, true);
    recordingInjectTrayMouse(WM_RBUTTONUP, true);
}

HWND scenarioWindow() {
    return gHiddenWindow;
}

// These IDs equal the vid and pid defaults (5935 and 50), so the command line need not name them.
int addDefaultDevice() {
    return usbEmuAddDevice(1, 2, 0x172F, 0x0032);
}

void defaultReport(int device, int32_t atMs, uint8_t buttons, uint16_t x, uint16_t y,
                   uint8_t reportId) {
    // Low byte first: x = 1000 (0x03E8) puts 0xE8 in byte 2 and 0x03 in byte 3, where the default
    // xp of 16 bits points.
    usbEmuReport(device, atMs,
                 {reportId, buttons, (uint8_t)(x & 0xFF), (uint8_t)(x >> 8), (uint8_t)(y & 0xFF),
                  (uint8_t)(y >> 8), 0, 0});
}

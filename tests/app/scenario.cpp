#include "scenario.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/main_loop.h"
#include "app/shell.h"
#include "line_log.h"
#include "recording_desktop.h"
#include "trace.h"
#include "usb_emulation.h"
#include "usb_wraps.h"

extern "C" {
[[noreturn]] void __real_ExitProcess(UINT exitCode);
LPSTR __real_GetCommandLineA(void);
}

namespace {
const char* gCommandLine = nullptr;
int gTraceFd = -1;
void (*gReadAction)(int32_t) = nullptr;
int32_t gReads = 0;

void readHook(void*) {
    ++gReads;
    if (gReadAction != nullptr)
        gReadAction(gReads);
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= (size_t)written;
    }
    return true;
}

std::string readAll(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof(chunk))) > 0)
        text.append(chunk, (size_t)got);
    return text;
}
} // namespace

extern "C" {

// The program's command line is the scenario's.
LPSTR __wrap_GetCommandLineA(void) {
    traceRecord("GetCommandLineA() = \"%s\"", gCommandLine);
    return (LPSTR)gCommandLine;
}

// The end of the program: the trace goes to the parent first, then the process ends for real.
[[noreturn]] void __wrap_ExitProcess(UINT exitCode) {
    traceRecord("ExitProcess(%u)", exitCode);
    std::string text = traceText();
    writeAll(gTraceFd, text.data(), text.size());
    close(gTraceFd);
    usbEmuStop();
    __real_ExitProcess(exitCode);
}

} // extern "C"

ScenarioOutcome runScenario(const char* commandLine, void (*arrange)()) {
    ScenarioOutcome outcome{false, -1, {}};
    int fds[2];
    if (pipe(fds) != 0)
        return outcome;
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0)
        return outcome;
    if (child == 0) {
        close(fds[0]);
        gTraceFd = fds[1];
        gCommandLine = commandLine;
        if (!usbEmuStart())
            _exit(125);
        traceReset();
        usbWrapReset();
        usbWrapSetReadHook(readHook, nullptr);
        arrange();
        runStylara();
    }
    close(fds[1]);
    std::string text = readAll(fds[0]);
    close(fds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return outcome;
    outcome.exitCode = WEXITSTATUS(status);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        outcome.trace.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    outcome.ran = !outcome.trace.empty() && outcome.trace.back().rfind("ExitProcess(", 0) == 0;
    return outcome;
}

::testing::AssertionResult endedWith(const ScenarioOutcome& outcome, int exitCode) {
    if (outcome.ran && outcome.exitCode == exitCode)
        return ::testing::AssertionSuccess();
    std::string trace;
    for (const std::string& line : outcome.trace)
        trace += line + "\n";
    return ::testing::AssertionFailure()
           << (outcome.ran ? "ended with exit code " + std::to_string(outcome.exitCode)
                           : std::string("did not end through ExitProcess"))
           << ", expected " << exitCode << "; trace:\n"
           << trace;
}

std::vector<std::string> linesWith(const ScenarioOutcome& outcome,
                                   const std::vector<std::string>& prefixes) {
    return linesStartingWith(outcome.trace, prefixes);
}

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

int addDefaultDevice() {
    return usbEmuAddDevice(1, 2, 0x172F, 0x0032);
}

void defaultReport(int device, int32_t atMs, uint8_t buttons, uint16_t x, uint16_t y,
                   uint8_t reportId) {
    usbEmuReport(device, atMs,
                 {reportId, buttons, (uint8_t)(x & 0xFF), (uint8_t)(x >> 8), (uint8_t)(y & 0xFF),
                  (uint8_t)(y >> 8), 0, 0});
}

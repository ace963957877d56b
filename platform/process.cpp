// Pauses, the module handle, the end of the process, and the polite requests to end (signals).
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>

#include "platform/core.h"
#include "platform/desktop.h"

namespace {

volatile sig_atomic_t gCloseSignal = 0;
bool gHandlersInstalled = false;

// Only sets the flag: the next take-in turns it into WM_CLOSE for every top-level window.
void onCloseSignal(int) {
    gCloseSignal = 1;
}

} // namespace

void coreInstallSignalHandlers() {
    if (gHandlersInstalled)
        return;
    gHandlersInstalled = true;
    struct sigaction action {};
    action.sa_handler = onCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool coreTakeCloseSignal() {
    if (gCloseSignal == 0)
        return false;
    gCloseSignal = 0;
    return true;
}

void coreKeepCloseSignal() {
    gCloseSignal = 1;
}

// The whole pause is made: a signal interrupts nanosleep, which then goes on with what is left.
extern "C" void Sleep(DWORD milliseconds) {
    timespec left{(time_t)(milliseconds / 1000u), (long)(milliseconds % 1000u) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Only the program's own module exists; it has no name to look up.
extern "C" HMODULE GetModuleHandleA(LPCSTR moduleName) {
    return moduleName == nullptr ? kProgramModule : 0;
}

// The desktop connection is closed politely (pending requests flushed) before the process ends.
// Linux keeps the low 8 bits of the code.
extern "C" void ExitProcess(UINT exitCode) {
    if (coreDesktopOpened())
        platformDesktop()->close();
    exit((int)exitCode);
}

// The stop request and the clock of watch and learn on Windows: the console's Ctrl-C, Ctrl-Break
// and close, and the tick count since boot.
#include <windows.h>

#include "probe/session.h"

namespace {

// Written by the console's handler thread, read by the program's.
volatile LONG gStop = 0;

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    InterlockedExchange(&gStop, 1);
    return TRUE;
}

} // namespace

void catchStopSignals() {
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool stopRequested() {
    return InterlockedCompareExchange(&gStop, 0, 0) != 0;
}

int64_t monotonicMs() {
    return static_cast<int64_t>(GetTickCount64());
}

// Link-time wrappers of the two input calls (-Wl,--wrap=SetCursorPos,--wrap=mouse_event): each
// call is recorded in the trace, then handed on to the platform layer. X and Y are printed as
// signed 32-bit numbers, the way the program computed them, also where mouse_event carries them
// as DWORDs.
#include <stdint.h>

#include "platform/win32.h"
#include "trace.h"

extern "C" {

BOOL __real_SetCursorPos(int32_t x, int32_t y);
void __real_mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, DWORD extraInfo);

BOOL __wrap_SetCursorPos(int32_t x, int32_t y) {
    traceRecord("SetCursorPos(%d, %d)", x, y);
    return __real_SetCursorPos(x, y);
}

void __wrap_mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, DWORD extraInfo) {
    traceRecord("mouse_event(0x%X, %d, %d, %u, %u)", (unsigned)flags, (int)(int32_t)dx,
                (int)(int32_t)dy, (unsigned)data, (unsigned)extraInfo);
    __real_mouse_event(flags, dx, dy, data, extraInfo);
}

} // extern "C"

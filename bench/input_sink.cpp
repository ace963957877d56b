// The two input calls as a sink that does nothing, in a translation unit of its own so that the
// calls stay real calls in both benchmarked paths.
#include "platform/win32.h"

extern "C" BOOL SetCursorPos(int32_t, int32_t) {
    return 1;
}

extern "C" void mouse_event(DWORD, DWORD, DWORD, DWORD, DWORD) {}

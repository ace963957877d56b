// What watch asks of the desktop on Windows: the primary screen's size from the system, and the
// program's mapping without the two input calls, so that the pointer does not move.
#include <windows.h>

#include "pointer/inject.h"
#include "probe/watch_screen.h"

void watchMeasureScreen(uint32_t* width, uint32_t* height) {
    int measuredWidth = GetSystemMetrics(SM_CXSCREEN);
    int measuredHeight = GetSystemMetrics(SM_CYSCREEN);
    *width = measuredWidth > 0 ? static_cast<uint32_t>(measuredWidth) : 0;
    *height = measuredHeight > 0 ? static_cast<uint32_t>(measuredHeight) : 0;
}

void watchMapSample(const RawSample& sample, uint32_t width, uint32_t height, int32_t* x,
                    int32_t* y) {
    PointerMove move = mapSample(sample, width, height);
    *x = move.x;
    *y = move.y;
}

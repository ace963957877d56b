// What watch asks of the desktop on Linux: the session's desktops, measured without opening one,
// and the program's own mapping and input calls, caught by watch's input sink.
#include "platform/desktop_choice.h"
#include "pointer/inject.h"
#include "probe/watch_screen.h"
#include "probe/watch_sink.h"

void watchMeasureScreen(uint32_t* width, uint32_t* height) {
    desktopInstallForSession();
    watchUseDesktop(width, height);
}

void watchMapSample(const RawSample& sample, uint32_t width, uint32_t height, int32_t* x,
                    int32_t* y) {
    mapAndInject(sample, width, height);
    watchLastPixel(x, y);
}

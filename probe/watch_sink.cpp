/*
 * Catches the program's pointer calls so that nothing moves: watchUseDesktop installs a sink and
 * clears the stored pixel, each position call then overwrites that pixel, and watchLastPixel
 * returns it. Button events are dropped.
 */
#include "probe/watch_sink.h"

#include "platform/desktop.h"
#include "platform/input_sink.h"

namespace {

int32_t gPixelX = 0;
int32_t gPixelY = 0;

void notePixel(int32_t x, int32_t y) {
    gPixelX = x;
    gPixelY = y;
}

void ignoreButtons(DWORD, DWORD, DWORD, DWORD, DWORD) {}

const InputSink kWatchSink = {.setCursorPos = notePixel, .mouseEvent = ignoreButtons};

} // namespace

void watchUseDesktop(uint32_t* width, uint32_t* height) {
    platformInstallInputSink(&kWatchSink);
    gPixelX = 0;
    gPixelY = 0;
    int32_t measuredWidth = 0;
    int32_t measuredHeight = 0;
    platformMeasureScreen(&measuredWidth, &measuredHeight);
    *width = static_cast<uint32_t>(measuredWidth);
    *height = static_cast<uint32_t>(measuredHeight);
}

void watchLastPixel(int32_t* x, int32_t* y) {
    *x = gPixelX;
    *y = gPixelY;
}

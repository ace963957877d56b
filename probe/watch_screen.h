// What watch asks of the desktop, one piece per system: the primary screen's size, and the pixel
// the program would put the pointer at for a report, without moving the pointer. On Linux
// (watch_linux.cpp) the session's desktops measure without opening one, and the program's own
// input calls go to watch's input sink (watch_sink.h); on Windows (watch_windows.cpp) the system
// measures (GetSystemMetrics), and the mapping runs without its two calls, which are the
// system's there.
#pragma once

#include <stdint.h>

#include "pointer/decode.h"

// The primary screen's size, 0 x 0 without a display.
void watchMeasureScreen(uint32_t* width, uint32_t* height);

// Maps one accepted sample as the program does (gPointerState moves on); the pixel it places.
void watchMapSample(const RawSample& sample, uint32_t width, uint32_t height, int32_t* x,
                    int32_t* y);

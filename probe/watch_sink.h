// What watch asks of the desktop: the screen size, and the pixel the program would put the
// pointer at. The size is measured by the installed desktops without opening one (no pointer
// device, no tray icon, no bus name), and the program's two input calls go to an input sink that
// only notes the pixel, so the pointer does not move.
#pragma once

#include <stdint.h>

// Installs the sink and measures the primary monitor (0 x 0 without a display).
void watchUseDesktop(uint32_t* width, uint32_t* height);

// The pixel of the last SetCursorPos the program made since watchUseDesktop (0, 0 before any).
void watchLastPixel(int32_t* x, int32_t* y);

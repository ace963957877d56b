// Turning a sample into a screen position and button changes, and handing them to the desktop.
#pragma once

#include <stdint.h>

#include "pointer/decode.h"

struct PointerState {
    int32_t lastX; // screen pixels passed to SetCursorPos for the last accepted report
    int32_t lastY;
    uint32_t lastButtons; // buttons of the last accepted report
};

extern PointerState gPointerState;

// What one accepted report asks of the desktop: the pixel and mouse_event's flags.
struct PointerMove {
    int32_t x;
    int32_t y;
    uint32_t flags; // MOUSEEVENTF_ABSOLUTE plus a DOWN or UP flag for each button that changed
};

// Scales, applies the dead band, finds the button changes and updates gPointerState, without
// calling the desktop (stylara-probe watch shows the result on Windows, where the two calls are
// the system's).
PointerMove mapSample(const RawSample& sample, uint32_t screenWidth, uint32_t screenHeight);

// mapSample, then SetCursorPos and mouse_event with its result.
void mapAndInject(const RawSample& sample, uint32_t screenWidth, uint32_t screenHeight);

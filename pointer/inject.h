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

// Scales, applies the dead band, calls SetCursorPos then mouse_event, and updates gPointerState.
void mapAndInject(const RawSample& sample, uint32_t screenWidth, uint32_t screenHeight);

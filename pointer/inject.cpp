#include "pointer/inject.h"

#include "platform/win32.h"
#include "settings/settings.h"

PointerState gPointerState = {0, 0, 0};

namespace {

// dimension × value div maximum in signed 64 bits, truncated toward zero. The dimension is
// widened without sign (a screen may be up to 2^32 − 1 pixels), the value with its sign; the
// product's magnitude stays below 2^63. Only the low 32 bits of the quotient are kept: for values
// from 0 to maximum it lies between 0 and the dimension, and only a negative value from a full
// 32-bit field can take it outside the 32-bit range.
int32_t scaleToScreen(int32_t value, uint32_t dimension, int32_t maximum) {
    int64_t quotient = (int64_t)dimension * (int64_t)value / (int64_t)maximum;
    return (int32_t)(uint32_t)(uint64_t)quotient;
}

// Holds `position` at `last` when they differ by less than `band` pixels. The difference and its
// magnitude wrap in 32 bits, as the positions do: a difference of −2^31 keeps a negative
// magnitude, which is below any band, so that position is held even with a band of 0.
int32_t applyDeadBand(int32_t position, int32_t last, int32_t band) {
    uint32_t difference = (uint32_t)position - (uint32_t)last;
    uint32_t magnitude = (int32_t)difference < 0 ? 0u - difference : difference;
    return (int32_t)magnitude < band ? last : position;
}

// MOUSEEVENTF_ABSOLUTE plus a DOWN flag for every button that went from 0 to 1 and an UP flag for
// every one that went from 1 to 0. Bit 0 is left, bit 1 right, bit 2 middle.
DWORD eventWord(uint32_t lastButtons, uint32_t buttons) {
    uint32_t down = buttons & ~lastButtons;
    uint32_t up = lastButtons & ~buttons;
    DWORD word = MOUSEEVENTF_ABSOLUTE;
    if ((down & 1u) != 0)
        word |= MOUSEEVENTF_LEFTDOWN;
    if ((up & 1u) != 0)
        word |= MOUSEEVENTF_LEFTUP;
    if ((down & 2u) != 0)
        word |= MOUSEEVENTF_RIGHTDOWN;
    if ((up & 2u) != 0)
        word |= MOUSEEVENTF_RIGHTUP;
    if ((down & 4u) != 0)
        word |= MOUSEEVENTF_MIDDLEDOWN;
    if ((up & 4u) != 0)
        word |= MOUSEEVENTF_MIDDLEUP;
    return word;
}

} // namespace

PointerMove mapSample(const RawSample& sample, uint32_t screenWidth, uint32_t screenHeight) {
    PointerState& state = gPointerState;

    // 1. device units to screen pixels
    int32_t x = scaleToScreen(sample.x, screenWidth, gSettings.mx);
    int32_t y = scaleToScreen(sample.y, screenHeight, gSettings.my);

    // 2. dead band against the last position sent, each axis on its own
    x = applyDeadBand(x, state.lastX, gSettings.tx);
    y = applyDeadBand(y, state.lastY, gSettings.ty);

    // 3. button changes
    DWORD word = eventWord(state.lastButtons, sample.buttons);

    // 6. remember what is sent (the calls of steps 4 and 5 read nothing of it)
    state.lastX = x;
    state.lastY = y;
    state.lastButtons = sample.buttons;
    return {x, y, static_cast<uint32_t>(word)};
}

void mapAndInject(const RawSample& sample, uint32_t screenWidth, uint32_t screenHeight) {
    PointerMove move = mapSample(sample, screenWidth, screenHeight);

    // 4, 5. both calls for every accepted report; their results are not examined. The event
    // carries the same pixels as the placement (a negative X goes as its 32-bit pattern).
    SetCursorPos(move.x, move.y);
    mouse_event(static_cast<DWORD>(move.flags), (DWORD)move.x, (DWORD)move.y, 0, 0);
}

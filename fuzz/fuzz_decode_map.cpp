// libFuzzer target: arbitrary settings (through validation) and arbitrary transfers through
// decodeReport, then mapAndInject with arbitrary samples, pointer states and screen sizes.
//
// Input, read in order (missing bytes read as 0): 22 settings of 4 bytes, the transfer count
// (2 bytes), 64 transfer bytes, then for each of two mappings a screen width and height and a
// PointerState (4 bytes each, buttons included), and last an arbitrary sample (x, y, buttons).
//
// The transfer goes into a heap block of exactly 64 bytes, so that AddressSanitizer reports any
// read outside the report buffer on either side.
//
// Aborts when one of these breaks: a transfer is accepted exactly when its count reaches len and
// its first byte is the report ID; an accepted sample lies at most at mx and my, with buttons in
// 0..7, and is negative only from a field of all 32 bits; each mapping makes one cursor placement
// and one mouse event at the same coordinates, with MOUSEEVENTF_ABSOLUTE, button flags only and
// never both edges of one button, and leaves the state at what it sent; a sample within 0..max
// lands within 0..dimension pixels unless the dead band held the axis.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/input_sink.h"
#include "platform/win32.h"
#include "pointer/decode.h"
#include "pointer/inject.h"
#include "settings/settings.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at;
};

uint8_t takeByte(Input& in) {
    return in.at < in.size ? in.data[in.at++] : 0;
}

uint32_t take32(Input& in) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= (uint32_t)takeByte(in) << (8 * i);
    return value;
}

// Settings leave parsing non-negative. The top bit of the raw word picks between the whole
// 31-bit range and a small value, where the layout's edges lie.
int32_t takeSetting(Input& in) {
    uint32_t raw = take32(in);
    uint32_t value = raw & 0x7FFFFFFFu;
    return (int32_t)((raw & 0x80000000u) != 0 ? value : value % 1024u);
}

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fprintf(stderr, "check failed: %s (line %d)\n", #condition, __LINE__);                 \
            abort();                                                                               \
        }                                                                                          \
    } while (0)

// The input sinks: the last arguments and the number of calls.
int gPlaceCalls = 0;
int gEventCalls = 0;
int32_t gPlacedX = 0, gPlacedY = 0;
DWORD gFlags = 0, gEventX = 0, gEventY = 0, gData = 0, gExtraInfo = 0;

// One mapping from the given state; checks the two calls and the state they leave.
void mapAndCheck(const RawSample& sample, uint32_t width, uint32_t height,
                 const PointerState& start) {
    gPointerState = start;
    gPlaceCalls = 0;
    gEventCalls = 0;
    mapAndInject(sample, width, height);

    CHECK(gPlaceCalls == 1 && gEventCalls == 1);
    CHECK(gEventX == (DWORD)gPlacedX && gEventY == (DWORD)gPlacedY);
    CHECK(gData == 0 && gExtraInfo == 0);
    // MOUSEEVENTF_ABSOLUTE and button flags only, never both edges of one button.
    CHECK((gFlags & ~(DWORD)0x7E) == MOUSEEVENTF_ABSOLUTE);
    CHECK((gFlags & 0x06) != 0x06 && (gFlags & 0x18) != 0x18 && (gFlags & 0x60) != 0x60);
    CHECK(gPointerState.lastX == gPlacedX && gPointerState.lastY == gPlacedY);
    CHECK(gPointerState.lastButtons == sample.buttons);
    // A sample within 0..max lands within 0..dimension pixels, unless the dead band held the
    // axis at its last position.
    if (sample.x >= 0 && sample.x <= gSettings.mx && width <= 0x7FFFFFFFu)
        CHECK(gPlacedX == start.lastX || (gPlacedX >= 0 && (uint32_t)gPlacedX <= width));
    if (sample.y >= 0 && sample.y <= gSettings.my && height <= 0x7FFFFFFFu)
        CHECK(gPlacedY == start.lastY || (gPlacedY >= 0 && (uint32_t)gPlacedY <= height));
}

// The two input calls of the platform, caught by an input sink of this target.
void notePlacement(int32_t x, int32_t y) {
    ++gPlaceCalls;
    gPlacedX = x;
    gPlacedY = y;
}

void noteEvent(DWORD flags, DWORD dx, DWORD dy, DWORD data, DWORD extraInfo) {
    ++gEventCalls;
    gFlags = flags;
    gEventX = dx;
    gEventY = dy;
    gData = data;
    gExtraInfo = extraInfo;
}

const InputSink kNoting = {.setCursorPos = notePlacement, .mouseEvent = noteEvent};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platformInstallInputSink(&kNoting);
    Input in = {data, size, 0};

    Settings settings;
    for (const SettingKey& key : kSettingKeys)
        settings.*key.slot = takeSetting(in);
    gSettings = settings;
    gLayout = validateSettings(gSettings);

    int16_t count = (int16_t)(takeByte(in) | takeByte(in) << 8);
    uint8_t* buffer = (uint8_t*)malloc(64);
    for (int i = 0; i < 64; ++i)
        buffer[i] = takeByte(in);

    RawSample sample = {0, 0, 0};
    bool accepted = decodeReport(count, buffer, sample);
    CHECK(accepted == ((int32_t)count >= gSettings.len && (int32_t)buffer[0] == gSettings.rep));
    if (accepted) {
        CHECK(sample.x <= gSettings.mx && sample.y <= gSettings.my && sample.buttons <= 7);
        // Only a field of all 32 bits can give a negative value.
        CHECK(sample.x >= 0 || gLayout.xMask == 0xFFFFFFFFu);
        CHECK(sample.y >= 0 || gLayout.yMask == 0xFFFFFFFFu);
    }
    free(buffer);

    // The decoded sample (or none), then an arbitrary one, each on its own screen and state.
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t width = take32(in);
        uint32_t height = take32(in);
        PointerState start;
        start.lastX = (int32_t)take32(in);
        start.lastY = (int32_t)take32(in);
        start.lastButtons = take32(in);
        if (pass == 1) {
            sample.x = (int32_t)take32(in);
            sample.y = (int32_t)take32(in);
            sample.buttons = take32(in);
        }
        mapAndCheck(sample, width, height, start);
    }
    return 0;
}

// Accepting a transfer as a report and taking X, Y and the buttons out of it.
#pragma once

#include <stdint.h>

#include "settings/settings.h"

struct RawSample {
    int32_t x;        // device units, at most mx (negative only from a full 32-bit field)
    int32_t y;        // device units, at most my
    uint32_t buttons; // bit 0 left, bit 1 right, bit 2 middle; 1 = pressed
};

// True and a filled sample when the transfer is a report of the configured kind. Reads the
// validated gSettings and gLayout; changes nothing.
bool decodeReport(int16_t count, const uint8_t* buffer, RawSample& sample);

// The same decoding under settings of the caller's own, validated, with the layout validation
// derived from them (a program that tries settings without making them the program's:
// stylara-probe learn).
bool decodeReportWith(const Settings& settings, const DerivedLayout& layout, int16_t count,
                      const uint8_t* buffer, RawSample& sample);

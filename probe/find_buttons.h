// The three buttons of a pointer report: which bit of the report the program reads for the
// left, the right and the middle button.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "probe/hid_descriptor.h"

// Fills bits[0..2] (left, right, middle; bit positions in the report, the ID byte counted) and
// appends to `note` one "# " line per button, plus one for each button array read as bits. In a
// digitizer's report (pen, touch) the digitizer's own switches come before the Button page.
// False with one sentence in `reason` when a button the report carries is not one fixed bit.
bool findButtons(const HidDescriptor& descriptor, uint8_t reportId, bool digitizer,
                 uint32_t bits[3], char* note, size_t noteSize, char* reason, size_t reasonSize);

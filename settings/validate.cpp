// Bringing the settings into range and deriving the masks and byte counts of the X and Y fields.
#include "settings/settings.h"

namespace {

// Low w bits set. Widths run from -32 to 32 here: 32 sets all bits, and a negative width takes
// w mod 32 in 0..31 (w & 31, since w % 32 would be negative), so -16 gives 0xFFFF and -32 gives 0.
uint32_t fieldMask(int32_t w) {
    if (w >= 32) {
        return 0xFFFFFFFFu;
    }
    return (1u << (static_cast<uint32_t>(w) & 31u)) - 1u;
}

// Bytes that hold a field of w bits: rounded up for a positive width, toward zero for a negative
// one (-16 gives -2, -8 gives -1), so that nothing is copied for a width of 0 or less.
int32_t fieldBytes(int32_t w) {
    if (w > 0) {
        return w / 8 + (w % 8 != 0 ? 1 : 0);
    }
    return w / 8;
}

// 1. The report and the X and Y fields: at most the 64 bytes of the report buffer, a field that
// starts past the report back at its default position, at most 32 bits wide and cut at the end
// of the report. Every slot is non-negative on entry, so each position is below L or a default of
// at most 32 once checked, and no sum below can overflow.
void fitFields(Settings& s) {
    if (s.len > 64) {
        s.len = 64;
    }
    const int32_t bits = 8 * s.len; // L: report length in bits, 0..512
    if (s.xp >= bits) {
        s.xp = 16;
    }
    if (s.yp >= bits) {
        s.yp = 32;
    }
    if (s.vx > 32) {
        s.vx = 32;
    }
    if (s.vy > 32) {
        s.vy = 32;
    }
    // A position put back to its default can lie at or beyond L (len of 2 or less for X, 4 or
    // less for Y), and its width then ends at 0 or below.
    if (s.xp + s.vx >= bits) {
        s.vx = bits - s.xp;
    }
    if (s.yp + s.vy >= bits) {
        s.vy = bits - s.yp;
    }
}

// 2. A button past the report goes back to its default, in byte 1, which the 64-byte report
// buffer always holds.
void fitButtons(Settings& s) {
    const int32_t bits = 8 * s.len;
    if (s.t1 >= bits) {
        s.t1 = 8;
    }
    if (s.t2 >= bits) {
        s.t2 = 9;
    }
    if (s.t3 >= bits) {
        s.t3 = 10;
    }
}

// 3. The derived layout, from the final widths.
DerivedLayout deriveLayout(const Settings& s) {
    DerivedLayout layout;
    layout.xMask = fieldMask(s.vx);
    layout.yMask = fieldMask(s.vy);
    layout.xBytes = fieldBytes(s.vx);
    layout.yBytes = fieldBytes(s.vy);
    return layout;
}

// 4. Scaling: the zoom divisors in 1..32; the maxima divided by them, at least 8 device units
// each; each dead band within an eighth of its maximum.
void fitScaling(Settings& s) {
    if (s.dx < 1) {
        s.dx = 1;
    } else if (s.dx > 32) {
        s.dx = 32;
    }
    if (s.dy < 1) {
        s.dy = 1;
    } else if (s.dy > 32) {
        s.dy = 32;
    }
    s.mx = s.mx / s.dx;
    s.my = s.my / s.dy;
    if (s.mx < 8) {
        s.mx = 8;
    }
    if (s.my < 8) {
        s.my = 8;
    }
    if (s.tx > s.mx / 8) {
        s.tx = s.mx / 8;
    }
    if (s.ty > s.my / 8) {
        s.ty = s.my / 8;
    }
}

} // namespace

DerivedLayout validateSettings(Settings& s) {
    fitFields(s);
    fitButtons(s);
    DerivedLayout layout = deriveLayout(s);
    fitScaling(s);
    return layout;
}

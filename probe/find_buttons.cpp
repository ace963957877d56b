// The buttons of a pointer report. Each button takes the first of its usages that the report
// carries as one bit: a 1-bit element of a variable field, or a value of an array field that
// sets a single bit of that field. A button the device lacks gets a bit that is 0 in every
// report the program accepts, so that it never goes down.
#include "probe/find_buttons.h"

#include <stdio.h>
#include <string.h>

namespace {

constexpr uint32_t kTipSwitch = hidUsage(0x0D, 0x42);
constexpr uint32_t kBarrelSwitch = hidUsage(0x0D, 0x44);
constexpr uint32_t kEraser = hidUsage(0x0D, 0x45);
constexpr uint32_t kTabletPick = hidUsage(0x0D, 0x46);
constexpr uint32_t kSecondaryBarrelSwitch = hidUsage(0x0D, 0x5A);

struct ButtonUsages {
    const char* role;
    uint32_t button;      // on the Button page
    uint32_t switches[3]; // a digitizer's own, best first; 0 past the last
};

const ButtonUsages kButtons[3] = {
    {"left", hidUsage(0x09, 1), {kTipSwitch, 0, 0}},
    {"right", hidUsage(0x09, 2), {kBarrelSwitch, 0, 0}},
    {"middle", hidUsage(0x09, 3), {kSecondaryBarrelSwitch, kTabletPick, kEraser}},
};

// Where a usage was found.
struct Place {
    const HidField* field; // null: nowhere
    uint32_t usage;
    uint32_t bit;  // in the report, the ID byte counted
    int64_t value; // in an array field, the value that stands for the usage; 0 in a variable one
};

enum Search : uint8_t { kAbsent, kFound, kRefused };

uint32_t idBits(const HidDescriptor& d) {
    return d.usesReportIds ? 8u : 0u;
}

bool isArray(const HidField& f) {
    return (f.flags & kHidVariable) == 0;
}

// The value that stands for usage entry k of an array field (the logical minimum for the first
// one), and the bit of the field it sets when it sets exactly one, within the field's logical
// range and its width.
bool singleBitValue(const HidField& f, uint32_t k, int64_t& value, uint32_t& bit) {
    value = f.logicalMinimum + static_cast<int64_t>(k);
    if (value <= 0 || value > f.logicalMaximum)
        return false;
    uint64_t v = static_cast<uint64_t>(value);
    if ((v & (v - 1)) != 0)
        return false;
    uint32_t b = 0;
    while ((v >> b) != 1)
        ++b;
    if (b >= f.size)
        return false;
    bit = b;
    return true;
}

// Looks for `usage` among the data fields of report `id`. A usage that an array field lists with
// a value of more than one bit is no button: the first such one goes to `skipped` (for the
// note), and the search goes on.
Search findUsage(const HidDescriptor& d, uint8_t id, uint32_t usage, const char* role, Place& place,
                 Place& skipped, char* reason, size_t reasonSize) {
    char name[48];
    hidUsageName(usage, name, sizeof name);
    for (int32_t i = 0; i < d.fieldCount; ++i) {
        const HidField& f = d.fields[i];
        if (!hidIsInputData(f) || f.reportId != id)
            continue;
        if (!isArray(f)) {
            uint32_t k = 0;
            if (!hidVariableElement(f, usage, k))
                continue;
            if (f.size != 1) {
                snprintf(reason, reasonSize,
                         "The %s button (%s) is reported as a value of %u bits, not as one bit: "
                         "the program reads each button as a single bit.",
                         role, name, f.size);
                return kRefused;
            }
            place = {&f, usage, idBits(d) + f.bitOffset + k, 0};
            return kFound;
        }
        for (uint32_t k = 0; k < static_cast<uint32_t>(f.usageCount); ++k) {
            if (f.usages[k] != usage)
                continue;
            if (f.count > 1) {
                snprintf(reason, reasonSize,
                         "The %s button (%s) is reported in an array of %u entries, any of which "
                         "may hold it: the program reads each button as one fixed bit.",
                         role, name, f.count);
                return kRefused;
            }
            int64_t value = 0;
            uint32_t bit = 0;
            if (singleBitValue(f, k, value, bit)) {
                place = {&f, usage, idBits(d) + f.bitOffset + bit, value};
                return kFound;
            }
            if (skipped.field == nullptr)
                skipped = {&f, usage, 0, value};
            break;
        }
    }
    return kAbsent;
}

// A bit that is 0 in every report the program accepts, for a button the device lacks: a bit of a
// button array above all of its values (where the device would set a further button), else a
// zero bit of the ID byte, else a constant (padding) bit of the report.
bool parkingBit(const HidDescriptor& d, uint8_t id, const Place found[3], uint32_t& bit) {
    for (int32_t b = 0; b < 3; ++b) {
        const HidField* f = found[b].field;
        if (f == nullptr || !isArray(*f) || f->logicalMinimum < 0)
            continue;
        for (uint32_t k = 0; k < f->size && k < 63; ++k)
            if ((static_cast<uint64_t>(f->logicalMaximum) >> k) == 0) {
                bit = idBits(d) + f->bitOffset + k;
                return true;
            }
    }
    if (d.usesReportIds) {
        for (uint32_t b = 0; b < 8; ++b)
            if (((id >> b) & 1u) == 0) {
                bit = b;
                return true;
            }
    }
    for (int32_t i = 0; i < d.fieldCount; ++i) {
        const HidField& f = d.fields[i];
        if (f.kind == kHidInput && f.reportId == id && (f.flags & kHidConstant) != 0) {
            bit = idBits(d) + f.bitOffset;
            return true;
        }
    }
    return false;
}

void append(char* note, size_t noteSize, const char* line) {
    size_t used = strnlen(note, noteSize);
    if (used + 1 < noteSize)
        snprintf(note + used, noteSize - used, "%s", line);
}

// The line that says how the program reads a button array: one bit per button, so that two
// buttons down together make a value of their own (which the descriptor may give a usage of its
// own).
void describeArray(const HidDescriptor& d, const HidField& f, const Place found[3], char* line,
                   size_t lineSize) {
    uint32_t first = idBits(d) + f.bitOffset;
    int written = snprintf(line, lineSize,
                           "# the buttons are one array field (bits %u-%u, values %lld..%lld), "
                           "read as single bits",
                           first, first + f.size - 1, static_cast<long long>(f.logicalMinimum),
                           static_cast<long long>(f.logicalMaximum));
    int32_t pair[2] = {-1, -1};
    int32_t inArray = 0;
    for (int32_t b = 0; b < 3; ++b)
        if (found[b].field == &f && inArray < 2)
            pair[inArray++] = b;
    if (inArray == 2 && written > 0 && static_cast<size_t>(written) < lineSize) {
        int64_t combined = found[pair[0]].value | found[pair[1]].value;
        char name[64] = "";
        int64_t k = combined - f.logicalMinimum;
        if (combined <= f.logicalMaximum && k >= 0 && k < f.usageCount) {
            char usage[48];
            hidUsageName(f.usages[k], usage, sizeof usage);
            snprintf(name, sizeof name, " (%s)", usage);
        }
        snprintf(line + written, lineSize - static_cast<size_t>(written),
                 "; a combined value such as %lld%s reads as the %s and the %s button down "
                 "together",
                 static_cast<long long>(combined), name, kButtons[pair[0]].role,
                 kButtons[pair[1]].role);
    }
    append(line, lineSize, "\n");
}

} // namespace

bool findButtons(const HidDescriptor& d, uint8_t id, bool digitizer, uint32_t bits[3], char* note,
                 size_t noteSize, char* reason, size_t reasonSize) {
    Place found[3] = {};
    Place skipped[3] = {};
    for (int32_t b = 0; b < 3; ++b) {
        const ButtonUsages& u = kButtons[b];
        uint32_t order[4];
        int32_t n = 0;
        if (!digitizer)
            order[n++] = u.button;
        for (uint32_t usage : u.switches)
            if (usage != 0)
                order[n++] = usage;
        if (digitizer)
            order[n++] = u.button;
        for (int32_t i = 0; i < n && found[b].field == nullptr; ++i)
            if (findUsage(d, id, order[i], u.role, found[b], skipped[b], reason, reasonSize) ==
                kRefused)
                return false;
    }

    char line[256];
    char name[48];
    for (int32_t b = 0; b < 3; ++b) {
        const Place& p = found[b];
        if (p.field != nullptr) {
            hidUsageName(p.usage, name, sizeof name);
            bits[b] = p.bit;
            if (isArray(*p.field))
                snprintf(line, sizeof line, "# %s button: %s (value %lld of the array), bit %u\n",
                         kButtons[b].role, name, static_cast<long long>(p.value), p.bit);
            else
                snprintf(line, sizeof line, "# %s button: %s, bit %u\n", kButtons[b].role, name,
                         p.bit);
            append(note, noteSize, line);
            continue;
        }
        if (!parkingBit(d, id, found, bits[b])) {
            snprintf(reason, reasonSize,
                     "The device has no %s button and its report has no bit that is always 0 "
                     "to point that button at.",
                     kButtons[b].role);
            return false;
        }
        char why[96] = "";
        if (skipped[b].field != nullptr) {
            hidUsageName(skipped[b].usage, name, sizeof name);
            snprintf(why, sizeof why, " (%s is value %lld of the array, not one bit)", name,
                     static_cast<long long>(skipped[b].value));
        }
        snprintf(line, sizeof line, "# %s button: none%s; t%d points at bit %u, always 0\n",
                 kButtons[b].role, why, b + 1, bits[b]);
        append(note, noteSize, line);
    }

    // One line for each array that holds a button (most devices have one).
    for (int32_t b = 0; b < 3; ++b) {
        const HidField* f = found[b].field;
        bool first = f != nullptr && isArray(*f);
        for (int32_t a = 0; a < b && first; ++a)
            first = found[a].field != f;
        if (!first)
            continue;
        describeArray(d, *f, found, line, sizeof line);
        append(note, noteSize, line);
    }
    return true;
}

// Finding the pointer report in a descriptor: the input report with absolute X and Y (a pen
// before a digitizer before a touch screen before a pointer or mouse), its buttons, and whether
// the settings can say where each part lies. The settings take byte 0 as the report ID, read X
// and Y from bit 0 of their first byte, little-endian and without sign, up to 32 bits each, and
// three single bits.
//
// Many pens describe tip, barrel and a third switch as one small array field of usage indices
// (Tip Switch = 1, Barrel Switch = 2, a third usage = 3) while the device itself sets one bit
// per switch. Such a field is read as bits: a usage whose value is a single bit (1, 2, 4, ...) is
// a button on that bit of the field, any other usage is no button.
#include "probe/find_settings.h"

#include <stdio.h>
#include <string.h>

#include "probe/find_buttons.h"

namespace {

constexpr uint32_t kUsageX = hidUsage(0x01, 0x30);
constexpr uint32_t kUsageY = hidUsage(0x01, 0x31);

// One element of a field: the field, its element index and absolute bit position in the
// report, the ID byte counted.
struct Element {
    const HidField* field;
    uint32_t index;
    uint32_t bit;
};

uint32_t idBits(const HidDescriptor& d) {
    return d.usesReportIds ? 8u : 0u;
}

// The first element of a variable input field with this usage in report `id` (any report when
// id < 0).
bool findElement(const HidDescriptor& d, int32_t id, uint32_t usage, Element& e) {
    for (int32_t i = 0; i < d.fieldCount; ++i) {
        const HidField& f = d.fields[i];
        uint32_t k = 0;
        if (!hidIsInputData(f) || (f.flags & kHidVariable) == 0 || (id >= 0 && f.reportId != id) ||
            !hidVariableElement(f, usage, k))
            continue;
        e = {&f, k, idBits(d) + f.bitOffset + k * f.size};
        return true;
    }
    return false;
}

// Rank of a report's application collection: lower is preferred.
int32_t applicationRank(uint32_t application) {
    const uint32_t kOrder[] = {hidUsage(0x0D, 0x02), hidUsage(0x0D, 0x01), hidUsage(0x0D, 0x04),
                               hidUsage(0x01, 0x01), hidUsage(0x01, 0x02)};
    for (int32_t i = 0; i < 5; ++i)
        if (kOrder[i] == application)
            return i;
    return 5;
}

void describeField(const Element& e, const char* axis, char* text, size_t size) {
    uint32_t byte = e.bit / 8;
    snprintf(text, size, "%s at bit %u (byte %u, bit %u), %u bits", axis, e.bit, byte, e.bit % 8,
             e.field->size);
}

// X or Y: a whole field from bit 0 of a byte, unsigned, within 32 bits.
bool checkAxis(const Element& e, const char* axis, char* reason, size_t reasonSize) {
    char where[96];
    describeField(e, axis, where, sizeof where);
    if (e.field->size > 32) {
        snprintf(reason, reasonSize,
                 "%s is wider than 32 bits: the program reads fields of at most 32 bits.", where);
        return false;
    }
    if ((e.field->flags & kHidRelative) != 0) {
        snprintf(reason, reasonSize,
                 "%s is relative (a mouse): the program needs absolute positions.", where);
        return false;
    }
    if (e.bit % 8 != 0) {
        snprintf(reason, reasonSize,
                 "%s does not start on a byte boundary: the program reads a field from bit 0 of "
                 "its first byte.",
                 where);
        return false;
    }
    if (e.field->logicalMinimum < 0) {
        snprintf(reason, reasonSize,
                 "%s is signed (logical minimum %lld): the program reads fields without sign.",
                 where, static_cast<long long>(e.field->logicalMinimum));
        return false;
    }
    if (e.field->logicalMaximum > INT32_MAX || e.field->logicalMaximum < 1) {
        snprintf(reason, reasonSize,
                 "%s has the logical maximum %lld, which the settings cannot hold (1 to "
                 "2147483647).",
                 where, static_cast<long long>(e.field->logicalMaximum));
        return false;
    }
    return true;
}

// Byte 0 of a report without ID must never change: the program drops every report whose byte 0
// differs from rep. Names the first data field that reaches into it.
bool checkByteZero(const HidDescriptor& d, uint8_t id, char* reason, size_t reasonSize) {
    for (int32_t i = 0; i < d.fieldCount; ++i) {
        const HidField& f = d.fields[i];
        if (!hidIsInputData(f) || f.reportId != id || f.bitOffset >= 8)
            continue;
        char name[48];
        hidUsageName(hidElementUsage(f, 0), name, sizeof name);
        uint32_t last = f.bitOffset + f.size * f.count - 1;
        snprintf(reason, reasonSize,
                 "The reports carry no report ID, and byte 0 holds %s (bits %u to %u): the "
                 "program takes byte 0 as a fixed report ID and drops every report where it "
                 "differs, so a changing byte 0 cannot be described.",
                 name, f.bitOffset, last < 7 ? last : 7);
        return false;
    }
    return true;
}

// 1. The report: absolute X and Y, in the best-ranked application.
bool findAxes(const HidDescriptor& d, Element& x, Element& y, char* reason, size_t reasonSize) {
    int32_t bestRank = 99;
    for (int32_t i = 0; i < d.fieldCount; ++i) {
        const HidField& f = d.fields[i];
        Element cx, cy;
        if (!hidIsInputData(f) || !findElement(d, f.reportId, kUsageX, cx) ||
            (cx.field->flags & kHidRelative) != 0 || !findElement(d, f.reportId, kUsageY, cy) ||
            (cy.field->flags & kHidRelative) != 0)
            continue;
        int32_t rank = applicationRank(cx.field->application);
        if (rank < bestRank) {
            bestRank = rank;
            x = cx;
            y = cy;
        }
    }
    if (x.field == nullptr) {
        Element rx, ry;
        bool haveX = findElement(d, -1, kUsageX, rx);
        bool haveY = findElement(d, -1, kUsageY, ry);
        if (haveX && (rx.field->flags & kHidRelative) != 0)
            return checkAxis(rx, "X", reason, reasonSize);
        if (haveX && haveY)
            snprintf(reason, reasonSize,
                     "X is in report %u and Y in report %u: the program reads both from one "
                     "report.",
                     rx.field->reportId, ry.field->reportId);
        else
            snprintf(reason, reasonSize,
                     "No input report has absolute X and Y (Generic Desktop usages 0x30 and "
                     "0x31): this is not a pointing device the program can drive.");
        return false;
    }
    return checkAxis(x, "X", reason, reasonSize) && checkAxis(y, "Y", reason, reasonSize);
}

// 2. The report's length and ID byte, and the fields into the settings, with a note line.
bool settleReport(const HidDescriptor& d, const Element& x, const Element& y, FoundSettings& found,
                  char* reason, size_t reasonSize) {
    uint8_t id = x.field->reportId;
    uint32_t bytes = (hidReportBits(d, kHidInput, id) + 7) / 8 + idBits(d) / 8;
    if (bytes > 64) {
        snprintf(reason, reasonSize,
                 "Report %u is %u bytes long: the program reads reports of at most 64 bytes.", id,
                 bytes);
        return false;
    }
    if (!d.usesReportIds && !checkByteZero(d, id, reason, reasonSize))
        return false;

    Settings& s = found.settings;
    s.len = static_cast<int32_t>(bytes);
    s.rep = id; // without IDs byte 0 is padding, taken to be 0
    s.xp = static_cast<int32_t>(x.bit);
    s.vx = static_cast<int32_t>(x.field->size);
    s.yp = static_cast<int32_t>(y.bit);
    s.vy = static_cast<int32_t>(y.field->size);
    s.mx = static_cast<int32_t>(x.field->logicalMaximum);
    s.my = static_cast<int32_t>(y.field->logicalMaximum);

    char name[48];
    hidUsageName(x.field->application, name, sizeof name);
    char which[48];
    if (d.usesReportIds)
        snprintf(which, sizeof which, "report ID %u", id);
    else
        snprintf(which, sizeof which, "no report ID (byte 0 is padding, taken as 0)");
    snprintf(found.note, sizeof found.note,
             "# %s, %s, %u bytes; X: bits %u-%u (0..%d), Y: bits %u-%u (0..%d)\n",
             x.field->application != 0 ? name : "no application collection", which, bytes, x.bit,
             x.bit + x.field->size - 1, s.mx, y.bit, y.bit + y.field->size - 1, s.my);
    return true;
}

// 3. The buttons, in the report of X and Y.
bool settleButtons(const HidDescriptor& d, const Element& x, FoundSettings& found, char* reason,
                   size_t reasonSize) {
    uint32_t bits[3] = {};
    bool digitizer = (x.field->application >> 16) == 0x0D || (x.field->collection >> 16) == 0x0D;
    if (!findButtons(d, x.field->reportId, digitizer, bits, found.note, sizeof found.note, reason,
                     reasonSize))
        return false;
    Settings& s = found.settings;
    s.t1 = static_cast<int32_t>(bits[0]);
    s.t2 = static_cast<int32_t>(bits[1]);
    s.t3 = static_cast<int32_t>(bits[2]);
    return true;
}

} // namespace

void startSettings(const DeviceAddress& address, Settings& s) {
    for (const SettingKey& row : kSettingKeys)
        s.*row.slot = row.defaultValue;
    s.vid = address.vendor;
    s.pid = address.product;
    s.cfg = address.configuration;
    s.intf = address.interfaceNumber;
    s.end = address.endpoint;
}

bool findSettings(const HidDescriptor& d, const DeviceAddress& address, FoundSettings& found,
                  char* reason, size_t reasonSize) {
    startSettings(address, found.settings);
    found.note[0] = '\0';
    Element x = {};
    Element y = {};
    return findAxes(d, x, y, reason, reasonSize) &&
           settleReport(d, x, y, found, reason, reasonSize) &&
           settleButtons(d, x, found, reason, reasonSize);
}

void formatCommandLine(const Settings& s, char* text, size_t textSize) {
    snprintf(text, textSize,
             "stylara /vid:0x%04X /pid:0x%04X /cfg:%d /int:%d /end:0x%02X /len:%d /rep:0x%02X "
             "/xp:%d /vx:%d /yp:%d /vy:%d /t1:%d /t2:%d /t3:%d /mx:%d /my:%d",
             s.vid, s.pid, s.cfg, s.intf, s.end, s.len, s.rep, s.xp, s.vx, s.yp, s.vy, s.t1, s.t2,
             s.t3, s.mx, s.my);
}

// The HID report descriptor parser: short items (1 prefix byte, 0, 1, 2 or 4 data bytes), long
// items (0xFE, size, tag, data; skipped), the global state with Push and Pop, local usages and
// usage ranges, collections, and the bit positions that the main items give each field.
#include "probe/hid_descriptor.h"

#include <stdio.h>
#include <string.h>

namespace {

// The state that stays in force from item to item until it is replaced. Push and Pop copy it
// whole, so a field added here is saved and restored with the rest.
struct Globals {
    uint32_t usagePage;
    int64_t logicalMinimum;
    int64_t logicalMaximum;
    bool maximumUnsigned; // the maximum's raw bits, for a range written as 0 .. 0xFFFF
    uint32_t maximumRaw;
    // 0 while no Logical Maximum with data bytes is in force; addField then leaves the maximum as
    // it is.
    uint32_t maximumBytes;
    uint32_t reportSize;
    uint32_t reportCount;
    // 0 until the first Report ID item; globalItem refuses an ID of 0, so 0 can stand for "no ID".
    uint32_t reportId;
};

// Usages seen since the last main item; a usage of 1 or 2 bytes takes the usage page that is
// in effect at the main item (as the kernel does).
struct Locals {
    int32_t count;
    uint32_t usages[kHidMaxFieldUsages];
    bool needsPage[kHidMaxFieldUsages];
    // Set by a Usage Minimum and used up by the next Usage Maximum, or dropped at the next main
    // item.
    bool haveMinimum;
    uint32_t minimum;
    bool minimumNeedsPage;
};

// The whole state of one parse. All zero is its valid start: no ID, no open collection, nothing
// pushed, each report 0 bits long.
struct Parser {
    const uint8_t* data;
    size_t size;
    HidDescriptor* out;
    char* message;
    size_t messageSize;
    Globals globals;
    Globals stack[kHidMaxGlobalDepth];
    int32_t stackDepth;
    Locals locals;
    int32_t collectionDepth;
    uint32_t collectionUsage[kHidMaxCollectionDepth];
    int32_t collectionIds[kHidMaxCollectionDepth];
    size_t collectionOffset[kHidMaxCollectionDepth];
    // Usage of the first application collection since the outermost level was opened; 0 outside,
    // or when that collection has no usage.
    uint32_t application;
    // Counts up through the whole descriptor and is not reset, so two sibling collections with the
    // same usage still differ by id.
    int32_t nextCollectionId;
    // Running bit length of every report, per kind and ID.
    uint32_t reportBits[3][256];
    bool sawNoId;
    bool sawId;
};

// Returns false so that a caller can report and give up in one statement. The format may use at
// most two conversions, both %u, because a and b are passed as 32-bit unsigned numbers.
bool fail(Parser& p, size_t offset, const char* format, uint32_t a = 0, uint32_t b = 0) {
    char detail[128];
    snprintf(detail, sizeof detail, format, a, b);
    snprintf(p.message, p.messageSize, "report descriptor, byte %zu: %s", offset, detail);
    return false;
}

// Little-endian: the bytes 34 12 give 0x1234. No bytes give 0, and count must not exceed 4, or the
// shift would leave the 32 bits.
uint32_t unsignedValue(const uint8_t* bytes, uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i)
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

// Sign-extended from the item's own size (HID numbers are two's complement of 1, 2 or 4 bytes).
int64_t signedValue(uint32_t raw, uint32_t count) {
    // An item without data bytes means 0. It has to leave here, since the shift below would
    // otherwise be by 0 - 1.
    if (count == 0)
        return 0;
    uint32_t bits = 8 * count;
    if (bits == 32)
        return static_cast<int64_t>(static_cast<int32_t>(raw));
    // Flipping the sign bit and subtracting it extends the sign. One byte 0xFF: 0xFF ^ 0x80 = 127,
    // minus 128 is -1; 0x7F becomes 255, minus 128 is 127.
    uint32_t sign = 1u << (bits - 1);
    return static_cast<int64_t>(raw ^ sign) - static_cast<int64_t>(sign);
}

// The arrays keep their old contents; only entries below count mean anything. Dropping the minimum
// stops a range from reaching across a main item.
void clearLocals(Locals& locals) {
    locals.count = 0;
    locals.haveMinimum = false;
}

void addUsage(Locals& locals, uint32_t usage, bool needsPage) {
    // Usages past the limit are dropped without an error. Later elements of the field then get the
    // last usage kept, through hidElementUsage.
    if (locals.count == kHidMaxFieldUsages)
        return;
    locals.usages[locals.count] = usage;
    locals.needsPage[locals.count] = needsPage;
    ++locals.count;
}

uint32_t withPage(uint32_t usage, bool needsPage, uint32_t page) {
    return needsPage ? hidUsage(page, usage) : usage;
}

// Collection: opens one more level, whose usage is the first local usage.
bool openCollection(Parser& p, uint32_t raw, size_t offset) {
    if (p.collectionDepth == kHidMaxCollectionDepth)
        return fail(p, offset, "collections nested deeper than %u", kHidMaxCollectionDepth);
    uint32_t usage = p.locals.count > 0
                         ? withPage(p.locals.usages[0], p.locals.needsPage[0], p.globals.usagePage)
                         : 0;
    // Type 1 is an application collection. One nested in another that already gave a usage does
    // not change it, so the fields inside still count as the outer application's.
    if ((raw & 0xFFu) == 1 && p.application == 0)
        p.application = usage;
    p.collectionUsage[p.collectionDepth] = usage;
    p.collectionIds[p.collectionDepth] = p.nextCollectionId++;
    // Kept for the message about a collection that is still open at the end.
    p.collectionOffset[p.collectionDepth] = offset;
    ++p.collectionDepth;
    clearLocals(p.locals);
    return true;
}

// End Collection: closes the innermost level.
bool closeCollection(Parser& p, size_t offset) {
    if (p.collectionDepth == 0)
        return fail(p, offset, "End Collection without an open collection");
    --p.collectionDepth;
    // Only the end of the outermost level clears the application, so fields after an inner
    // collection keep it and the next top-level collection can set its own.
    if (p.collectionDepth == 0)
        p.application = 0;
    clearLocals(p.locals);
    return true;
}

// The field an Input, Output or Feature item adds to its report, from the globals and locals in
// force. Its bits are already counted in the report.
void addField(Parser& p, HidFieldKind kind, uint8_t id, uint32_t start, uint32_t raw,
              size_t offset) {
    const Globals& g = p.globals;
    // The slot exists because dataItem has already refused a full table.
    HidField& field = p.out->fields[p.out->fieldCount++];
    memset(&field, 0, sizeof field);
    field.kind = kind;
    field.reportId = id;
    field.bitOffset = start;
    field.size = g.reportSize;
    field.count = g.reportCount;
    field.flags = raw;
    field.logicalMinimum = g.logicalMinimum;
    // Two bytes FF FF arrive here as -1. With minimum 0 that is below the minimum, so the raw
    // 65535 replaces it; with minimum -127 it stays -1.
    field.logicalMaximum = g.logicalMaximum;
    // A maximum below the minimum is read without sign (0 .. 0xFFFF written in two bytes).
    if (field.logicalMaximum < field.logicalMinimum && g.maximumBytes > 0)
        field.logicalMaximum = static_cast<int64_t>(g.maximumRaw);
    field.application = p.application;
    // The innermost collection of whatever type, where application names the outer one.
    field.collection = p.collectionDepth > 0 ? p.collectionUsage[p.collectionDepth - 1] : 0;
    field.collectionId = p.collectionDepth > 0 ? p.collectionIds[p.collectionDepth - 1] : -1;
    field.itemOffset = offset;
    for (int32_t i = 0; i < p.locals.count; ++i)
        field.usages[i] = withPage(p.locals.usages[i], p.locals.needsPage[i], g.usagePage);
    field.usageCount = p.locals.count;
}

// Input, Output or Feature: checks the item against its report, then adds its field.
bool dataItem(Parser& p, HidFieldKind kind, uint32_t raw, size_t offset) {
    const Globals& g = p.globals;
    const char* name = kind == kHidInput ? "Input" : kind == kHidOutput ? "Output" : "Feature";
    char what[96];
    // Any size from 1 bit is legal (a 64-bit serial number, say): such a field takes its bits
    // in the report, and the limit on the report's length below bounds them.
    if (g.reportSize == 0) {
        // The name goes in here, so the text handed to fail as a format has no conversions left.
        snprintf(what, sizeof what, "%s item with a report size of 0 bits", name);
        return fail(p, offset, what);
    }
    // The locals are used up even though no field comes of it; otherwise their usages would pass
    // to the next main item.
    if (g.reportCount == 0) {
        clearLocals(p.locals);
        return true; // nothing in the report
    }
    // Nothing is lost in the cast: the ID is 0 or has passed globalItem's check for 1 to 255.
    uint8_t id = static_cast<uint8_t>(g.reportId);
    if (id == 0)
        p.sawNoId = true;
    else
        p.sawId = true;
    // usesReportIds is one flag for the whole descriptor and decides whether an ID byte precedes
    // the data, so a mix could not be expressed. Input, output and feature items count together
    // here.
    if (p.sawNoId && p.sawId)
        return fail(p, offset, "a main item mixes reports with and without a report ID");
    // Multiplied in 64 bits: a size and a count of 0x10000 each would wrap to 0 in 32 bits and
    // pass the limit below.
    uint64_t bits = static_cast<uint64_t>(g.reportSize) * g.reportCount;
    // Each kind and ID has its own running length, so items of different reports may alternate and
    // each report goes on where it stopped.
    uint32_t start = p.reportBits[kind][id];
    // Compared with the room left, which cannot go below zero because start has never been let
    // past the limit.
    if (bits > uint64_t{kHidMaxReportBytes} * 8 - start) {
        // The doubled %%u survive this call as %u, for fail to fill with the count and the size;
        // only the byte limit is put in now.
        snprintf(what, sizeof what,
                 "report count %%u of %%u-bit fields makes the report longer than %u bytes",
                 kHidMaxReportBytes);
        return fail(p, offset, what, g.reportCount, g.reportSize);
    }
    // Constant (padding) items are counted and stored like data, since they move the fields behind
    // them.
    p.reportBits[kind][id] = start + static_cast<uint32_t>(bits);
    if (p.out->fieldCount == kHidMaxFields)
        return fail(p, offset, "more than %u input, output and feature items", kHidMaxFields);
    addField(p, kind, id, start, raw, offset);
    clearLocals(p.locals);
    return true;
}

bool mainItem(Parser& p, uint32_t tag, uint32_t raw, size_t offset) {
    switch (tag) {
    case 0xA:
        return openCollection(p, raw, offset);
    case 0xC:
        return closeCollection(p, offset);
    case 0x8:
        return dataItem(p, kHidInput, raw, offset);
    case 0x9:
        return dataItem(p, kHidOutput, raw, offset);
    case 0xB:
        return dataItem(p, kHidFeature, raw, offset);
    default:
        // An ignored main item still ends the reach of the local items before it.
        clearLocals(p.locals);
        return true; // reserved main item: ignored
    }
}

bool globalItem(Parser& p, uint32_t tag, uint32_t raw, uint32_t bytes, size_t offset) {
    Globals& g = p.globals;
    switch (tag) {
    case 0x0:
        g.usagePage = raw & 0xFFFFu;
        break;
    case 0x1:
        g.logicalMinimum = signedValue(raw, bytes);
        break;
    case 0x2:
        g.logicalMaximum = signedValue(raw, bytes);
        g.maximumRaw = raw;
        g.maximumBytes = bytes;
        break;
    case 0x7:
        // Size and count are taken unchecked; dataItem judges them once a main item uses them.
        g.reportSize = raw;
        break;
    case 0x8:
        // The upper bound also keeps the ID inside the 256 columns of reportBits.
        if (raw == 0 || raw > 255)
            return fail(p, offset, "report ID %u (IDs are 1 to 255)", raw);
        g.reportId = raw;
        break;
    case 0x9:
        g.reportCount = raw;
        break;
    case 0xA:
        if (p.stackDepth == kHidMaxGlobalDepth)
            return fail(p, offset, "Push nested deeper than %u", kHidMaxGlobalDepth);
        p.stack[p.stackDepth++] = g;
        break;
    case 0xB:
        if (p.stackDepth == 0)
            return fail(p, offset, "Pop without a Push before it");
        // Everything set since the matching Push is replaced, the report ID included. Locals are
        // not part of it.
        g = p.stack[--p.stackDepth];
        break;
    default:
        break; // physical range, unit: not needed here
    }
    return true;
}

void localItem(Parser& p, uint32_t tag, uint32_t raw, uint32_t bytes) {
    Locals& l = p.locals;
    // Only a 4-byte usage carries its page, in its upper 16 bits; a shorter one waits for
    // withPage.
    bool needsPage = bytes <= 2;
    if (tag == 0x0) {
        addUsage(l, raw, needsPage);
    } else if (tag == 0x1) {
        l.haveMinimum = true;
        l.minimum = raw;
        l.minimumNeedsPage = needsPage;
    } else if (tag == 0x2 && l.haveMinimum) {
        // A range: its usages one by one, as many as a field keeps.
        uint32_t low = l.minimum & 0xFFFFu;
        uint32_t high = raw & 0xFFFFu;
        // For a 4-byte minimum the page of the whole range is the minimum's; the upper half of the
        // maximum is not looked at.
        uint32_t page = l.minimum >> 16;
        // Minimum 1 and maximum 3 add 1, 2 and 3; a maximum below the minimum adds nothing. The
        // 32-bit counter can pass a high of 0xFFFF, where a 16-bit one would wrap and go on.
        for (uint32_t u = low; u <= high && l.count < kHidMaxFieldUsages; ++u)
            addUsage(l, l.minimumNeedsPage ? u : hidUsage(page, u), l.minimumNeedsPage);
        l.haveMinimum = false;
    }
}

} // namespace

// Reads the items once, front to back, and stops at the first error. After a failure the
// descriptor holds the fields found so far, with usesReportIds still false, so a caller should use
// it only on true.
bool parseHidDescriptor(const uint8_t* data, size_t size, HidDescriptor& descriptor, char* message,
                        size_t messageSize) {
    // Static, so its tables take no stack (reportBits alone is 3 * 256 * 4 = 3072 bytes). Calls
    // share it: one parse must end before another starts.
    static Parser p;
    memset(&p, 0, sizeof p);
    p.data = data;
    p.size = size;
    p.out = &descriptor;
    p.message = message;
    p.messageSize = messageSize;
    descriptor.fieldCount = 0;
    descriptor.usesReportIds = false;
    if (messageSize > 0)
        message[0] = '\0';

    size_t at = 0;
    while (at < size) {
        uint8_t prefix = data[at];
        if (prefix == 0xFE) { // long item: size byte, tag byte, data
            // at is below size here, so the subtraction cannot wrap; once this test has passed,
            // neither can the one with 3 below.
            if (size - at < 3)
                return fail(p, at, "long item header cut off by the end of the descriptor");
            uint32_t length = data[at + 1];
            if (size - at - 3 < length)
                return fail(p, at, "long item of %u data bytes runs past the end (%u left)", length,
                            static_cast<uint32_t>(size - at - 3));
            // A long item changes neither globals nor locals.
            at += 3 + length;
            continue;
        }
        // The two size bits 0, 1, 2, 3 mean 0, 1, 2 and 4 data bytes.
        uint32_t bytes = prefix & 3u;
        if (bytes == 3)
            bytes = 4;
        // Must come before unsignedValue, which reads the bytes without knowing where the data
        // ends.
        if (size - at - 1 < bytes)
            return fail(p, at, "item needs %u data bytes, only %u left", bytes,
                        static_cast<uint32_t>(size - at - 1));
        uint32_t raw = unsignedValue(data + at + 1, bytes);
        // The bytes 75 08 give one data byte, type 1 and tag 7: a global item that sets the report
        // size to 8.
        uint32_t type = (prefix >> 2) & 3u;
        uint32_t tag = prefix >> 4;
        bool ok = true;
        // Type 3 is reserved: no branch takes it, and its data bytes are stepped over like the
        // others.
        if (type == 0)
            ok = mainItem(p, tag, raw, at);
        else if (type == 1)
            ok = globalItem(p, tag, raw, bytes, at);
        else if (type == 2)
            localItem(p, tag, raw, bytes);
        if (!ok)
            return false;
        at += 1 + bytes;
    }
    // Names the innermost open collection. A Push without a Pop is no error.
    if (p.collectionDepth > 0)
        return fail(p, p.collectionOffset[p.collectionDepth - 1],
                    "collection never closed (the descriptor ends with %u open)",
                    static_cast<uint32_t>(p.collectionDepth));
    // Follows the main items, not the Report ID items: an ID that no field uses leaves this false.
    descriptor.usesReportIds = p.sawId;
    return true;
}

// When a field has more elements than usages, the last usage repeats: with X and Y listed,
// elements 2 and up are Y. A field without usages gives 0.
uint32_t hidElementUsage(const HidField& field, uint32_t index) {
    if (field.usageCount == 0)
        return 0;
    if (index < static_cast<uint32_t>(field.usageCount))
        return field.usages[index];
    return field.usages[field.usageCount - 1];
}

bool hidVariableElement(const HidField& field, uint32_t usage, uint32_t& element) {
    uint32_t listed = static_cast<uint32_t>(field.usageCount);
    // Stops at the shorter of the two: with 2 elements and 3 usages the third has no bits, and
    // with 3 elements and 2 usages the repeated last usage is found at its first element.
    uint32_t choices = field.count < listed ? field.count : listed;
    for (uint32_t k = 0; k < choices; ++k)
        if (hidElementUsage(field, k) == usage) {
            element = k;
            return true;
        }
    return false;
}

// The furthest end of a field, padding included and the ID byte not; 0 when the report has no
// fields of this kind.
uint32_t hidReportBits(const HidDescriptor& descriptor, HidFieldKind kind, uint8_t reportId) {
    uint32_t bits = 0;
    for (int32_t i = 0; i < descriptor.fieldCount; ++i) {
        const HidField& f = descriptor.fields[i];
        // The product fits in 32 bits because dataItem let no field past the report limit.
        if (f.kind == kind && f.reportId == reportId && f.bitOffset + f.size * f.count > bits)
            bits = f.bitOffset + f.size * f.count;
    }
    return bits;
}

// Leaves some text for any usage: a known name, else a button number, else page and usage in hex.
// The text is cut to textSize.
void hidUsageName(uint32_t usage, char* text, size_t textSize) {
    struct Name {
        uint32_t usage;
        const char* name;
    };
    static const Name kNames[] = {
        {hidUsage(0x01, 0x01), "Pointer"},
        {hidUsage(0x01, 0x02), "Mouse"},
        {hidUsage(0x01, 0x30), "X"},
        {hidUsage(0x01, 0x31), "Y"},
        {hidUsage(0x01, 0x38), "Wheel"},
        {hidUsage(0x0D, 0x01), "Digitizer"},
        {hidUsage(0x0D, 0x02), "Pen"},
        {hidUsage(0x0D, 0x04), "Touch Screen"},
        {hidUsage(0x0D, 0x05), "Touch Pad"},
        {hidUsage(0x0D, 0x20), "Stylus"},
        {hidUsage(0x0D, 0x22), "Finger"},
        {hidUsage(0x0D, 0x30), "Tip Pressure"},
        {hidUsage(0x0D, 0x32), "In Range"},
        {hidUsage(0x0D, 0x3C), "Invert"},
        {hidUsage(0x0D, 0x42), "Tip Switch"},
        {hidUsage(0x0D, 0x44), "Barrel Switch"},
        {hidUsage(0x0D, 0x45), "Eraser"},
        {hidUsage(0x0D, 0x46), "Tablet Pick"},
        {hidUsage(0x0D, 0x47), "Confidence"},
        {hidUsage(0x0D, 0x51), "Contact ID"},
        {hidUsage(0x0D, 0x54), "Contact Count"},
        {hidUsage(0x0D, 0x5A), "Secondary Barrel Switch"},
        {hidUsage(0x0D, 0x5B), "Transducer Serial Number"},
    };
    for (const Name& n : kNames)
        if (n.usage == usage) {
            snprintf(text, textSize, "%s", n.name);
            return;
        }
    // The page is the upper half and the button number the lower: 0x00090002 becomes "Button 2".
    if ((usage >> 16) == 0x09) {
        snprintf(text, textSize, "Button %u", usage & 0xFFFFu);
        return;
    }
    snprintf(text, textSize, "usage 0x%04X:0x%04X", usage >> 16, usage & 0xFFFFu);
}

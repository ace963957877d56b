// Reading a HID report descriptor: every input, output and feature item as a field with its
// report ID, bit position, size, count, usages, logical range and collections.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr int kHidMaxFields = 256;     // main items kept per descriptor
constexpr int kHidMaxFieldUsages = 32; // usages kept per field (elements past them: last one)
constexpr int kHidMaxGlobalDepth = 8;  // nested Push items
constexpr int kHidMaxCollectionDepth = 16;
// usbhid refuses reports longer than this; a count that makes one longer is an overflow.
constexpr uint32_t kHidMaxReportBytes = 16384;

// Extended usage: page in the high 16 bits, usage ID in the low 16.
constexpr uint32_t hidUsage(uint32_t page, uint32_t id) {
    return (page << 16) | (id & 0xFFFFu);
}

enum HidFieldKind : uint8_t { kHidInput, kHidOutput, kHidFeature };

// Bits of the data of an Input, Output or Feature item.
constexpr uint32_t kHidConstant = 1u << 0;
constexpr uint32_t kHidVariable = 1u << 1;
constexpr uint32_t kHidRelative = 1u << 2;

struct HidField {
    HidFieldKind kind;
    uint8_t reportId;   // 0 when the descriptor uses no report IDs
    uint32_t bitOffset; // of the first element, counted after the report ID byte
    uint32_t size;      // bits per element, at least 1 (wider than 32 for a serial number)
    uint32_t count;     // elements, at least 1
    uint32_t flags;     // the item's data: kHidConstant, kHidVariable, kHidRelative, ...
    int64_t logicalMinimum;
    int64_t logicalMaximum;
    uint32_t application; // usage of the outermost application collection, 0 outside any
    uint32_t collection;  // usage of the innermost collection, 0 outside any
    int32_t collectionId; // numbers the collections in descriptor order; -1 outside any
    int32_t usageCount;   // usages kept, 0..kHidMaxFieldUsages
    uint32_t usages[kHidMaxFieldUsages];
    size_t itemOffset; // byte of the descriptor where the main item starts
};

struct HidDescriptor {
    int32_t fieldCount;
    HidField fields[kHidMaxFields];
    bool usesReportIds;
};

// False on a malformed descriptor, with one sentence saying what and where in message; no byte
// outside data[0, size) is read.
bool parseHidDescriptor(const uint8_t* data, size_t size, HidDescriptor& descriptor, char* message,
                        size_t messageSize);

// The usage of element `index` of a field: its own, or the last one kept (HID: the last usage
// applies to the elements beyond the list); 0 when the field has none.
uint32_t hidElementUsage(const HidField& field, uint32_t index);

// True for an Input item that carries data (not a constant, padding field).
inline bool hidIsInputData(const HidField& field) {
    return field.kind == kHidInput && (field.flags & kHidConstant) == 0;
}

// The first element of a variable field that carries `usage` (elements past the usage list share
// the last usage); false when none does.
bool hidVariableElement(const HidField& field, uint32_t usage, uint32_t& element);

// Length in bits of one report (after its ID byte) of this kind, from its fields.
uint32_t hidReportBits(const HidDescriptor& descriptor, HidFieldKind kind, uint8_t reportId);

// A short name for well-known usages ("X", "Tip Switch", "Button 2"), else "usage 0xPPPP:0xUUUU".
void hidUsageName(uint32_t usage, char* text, size_t textSize);

// The reader of one record: every field checked, nothing taken on trust (see record.h).
#include "pointerd/record.h"

// Checks one message against the protocol and returns a verdict, with the accepted values in
// record. The length is tested before any byte is read, then the reserved bytes, then the fields
// of the type; the first failed check decides the verdict. state carries the box of the last
// accepted hello to later records, and a refused hello leaves it unchanged.
PointerVerdict pointerReadRecord(const uint8_t* bytes, size_t length, PointerLinkState* state,
                                 PointerRecord* record) {
    if (length < (size_t)kPointerRecordSize)
        return kVerdictShort;
    if (length > (size_t)kPointerRecordSize)
        return kVerdictLong;
    if (bytes[1] != 0 || bytes[2] != 0 || bytes[3] != 0)
        return kVerdictReserved;
    uint32_t a = pointerGet32(bytes + 4);
    uint32_t b = pointerGet32(bytes + 8);
    uint32_t c = pointerGet32(bytes + 12);
    switch (bytes[0]) {
    case kPointerHello:
        // The version comes before the box, so a hello of another version is reported as that and
        // its box is not judged.
        if (a != kPointerProtocolVersion)
            return kVerdictVersion;
        if (b == 0 || c == 0)
            return kVerdictBoxZero;
        if (b > kPointerBoxLimit || c > kPointerBoxLimit)
            return kVerdictBoxLimit;
        *state = PointerLinkState{true, b, c};
        *record = PointerRecord{b, c};
        return kVerdictHello;
    case kPointerPlace:
        if (c != 0)
            return kVerdictReserved;
        // Tested before the range: a fresh connection has a box of 0 x 0, and every place would
        // otherwise be reported as outside it.
        if (!state->greeted)
            return kVerdictNoHello;
        // The box is at most kPointerBoxLimit, so these products stay far inside 32 bits.
        if (a >= state->width * kPointerUnits || b >= state->height * kPointerUnits)
            return kVerdictOutsideBox;
        *record = PointerRecord{a, b};
        // With a box 1920 wide, x passes from 0 to 7679, and 7680 is refused.
        return kVerdictPlace;
    case kPointerButtonRecord:
        if (c != 0)
            return kVerdictReserved;
        // The socket loop makes the device on a hello, so this keeps a button from arriving while
        // there is none.
        if (!state->greeted)
            return kVerdictNoHello;
        if (a != kPointerLeft && a != kPointerRight && a != kPointerMiddle)
            return kVerdictBadButton;
        if (b > 1)
            return kVerdictBadDown;
        *record = PointerRecord{a, b};
        return kVerdictButton;
    default:
        return kVerdictUnknownType;
    }
}

const char* pointerVerdictName(PointerVerdict verdict) {
    switch (verdict) {
    case kVerdictHello:
        return "hello";
    case kVerdictPlace:
        return "place";
    case kVerdictButton:
        return "button";
    case kVerdictShort:
        return "record too short";
    case kVerdictLong:
        return "record too long";
    case kVerdictUnknownType:
        return "unknown record type";
    case kVerdictReserved:
        return "reserved bytes not zero";
    case kVerdictVersion:
        return "unknown protocol version";
    case kVerdictBoxZero:
        return "box of size 0";
    case kVerdictBoxLimit:
        return "box past the limit";
    case kVerdictNoHello:
        return "record before hello";
    case kVerdictOutsideBox:
        return "place outside the box";
    case kVerdictBadButton:
        return "unknown button";
    case kVerdictBadDown:
        return "button state neither 0 nor 1";
    }
    // Reached only by a value that is no listed verdict. Without a default case, compilers that
    // check enum switches can point out a new verdict that has no text.
    return "?";
}

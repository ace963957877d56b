// The pointer service's record reader over a run of messages: each input byte L is followed by
// a message of L bytes (cut short at the end), all read on one connection's state. Whatever
// the bytes, a record taken is inside what the protocol allows.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "pointerd/record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PointerLinkState state = {};
    size_t at = 0;
    while (at < size) {
        size_t length = data[at++];
        if (length > size - at)
            length = size - at;
        PointerRecord record{};
        PointerVerdict verdict = pointerReadRecord(data + at, length, &state, &record);
        at += length;
        if (verdict <= kVerdictButton && length != (size_t)kPointerRecordSize)
            abort();
        switch (verdict) {
        case kVerdictHello:
            if (record.a == 0 || record.b == 0 || record.a > kPointerBoxLimit ||
                record.b > kPointerBoxLimit || !state.greeted)
                abort();
            break;
        case kVerdictPlace:
            if (!state.greeted || record.a >= state.width * kPointerUnits ||
                record.b >= state.height * kPointerUnits)
                abort();
            break;
        case kVerdictButton:
            if (!state.greeted || record.a > kPointerMiddle || record.b > 1)
                abort();
            break;
        default:
            if (pointerVerdictName(verdict)[0] == '?')
                abort();
            break;
        }
    }
    return 0;
}

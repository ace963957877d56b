#include "pointer/decode.h"

#include "settings/settings.h"

namespace {

// One X or Y field: `bytes` whole bytes from byte `position` div 8, least significant first, cut
// to `mask`, read as signed 32-bit and pinned to `maximum` from above. The remainder of
// `position` mod 8 plays no part: a field always begins at bit 0 of its first byte. Validation
// keeps positions non-negative, `bytes` at 4 or below and every byte it names inside the report,
// so no bound is tested here; a count of 0 or below reads nothing and gives 0.
inline int32_t readField(const uint8_t* buffer, int32_t position, int32_t bytes, uint32_t mask,
                         int32_t maximum) {
    const uint8_t* field = buffer + (uint32_t)position / 8;
    uint32_t value = 0;
    if (bytes > 0)
        value = field[0];
    if (bytes > 1)
        value |= (uint32_t)field[1] << 8;
    if (bytes > 2)
        value |= (uint32_t)field[2] << 16;
    if (bytes > 3)
        value |= (uint32_t)field[3] << 24;
    // Only a mask of all 32 bits can leave the top bit set: such a value is negative and no
    // lower bound applies to it.
    int32_t result = (int32_t)(value & mask);
    return result > maximum ? maximum : result;
}

// Bit (position mod 8) of byte (position div 8): buttons use the full bit position.
inline uint32_t readBit(const uint8_t* buffer, int32_t position) {
    return ((uint32_t)buffer[(uint32_t)position / 8] >> ((uint32_t)position % 8)) & 1u;
}

} // namespace

bool decodeReportWith(const Settings& s, const DerivedLayout& layout, int16_t count,
                      const uint8_t* buffer, RawSample& sample) {
    // A failed read (negative count) and a short transfer fall here.
    if ((int32_t)count < s.len)
        return false;
    // Byte 0 as 0..255 against the full 32-bit rep, so a rep above 255 never matches.
    if ((int32_t)buffer[0] != s.rep)
        return false;

    sample.x = readField(buffer, s.xp, layout.xBytes, layout.xMask, s.mx);
    sample.y = readField(buffer, s.yp, layout.yBytes, layout.yMask, s.my);
    sample.buttons =
        readBit(buffer, s.t1) | readBit(buffer, s.t2) << 1 | readBit(buffer, s.t3) << 2;
    return true;
}

bool decodeReport(int16_t count, const uint8_t* buffer, RawSample& sample) {
    return decodeReportWith(gSettings, gLayout, count, buffer, sample);
}

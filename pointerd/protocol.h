// The pointer service's records, shared by the service (pointerd/) and its one client, the
// Wayland desktop (platform/wayland/). A connection is a Unix SOCK_SEQPACKET socket, so every
// record is one message of exactly kPointerRecordSize bytes, little-endian:
//
//   byte 0      type: 1 hello, 2 place, 3 button
//   bytes 1..3  zero
//   hello       bytes 4..7 version (kPointerProtocolVersion), 8..11 box width, 12..15 box height
//               (pixels, 1..kPointerBoxLimit each); first on a connection, again for a new box
//   place       bytes 4..7 x, 8..11 y (device values, 0..4 * box - 1), 12..15 zero
//   button      bytes 4..7 which (0 left, 1 right, 2 middle), 8..11 down (0 or 1), 12..15 zero
//
// The device a hello makes has four values per pixel on both axes (the box limit keeps them in
// range), so pixel p is sent as 4p or 4p + 1 (see platform/wayland/pointer.cpp).
#pragma once

#include <stdint.h>

constexpr const char* kPointerSocketPath = "/run/stylara/pointer.socket";
constexpr uint32_t kPointerProtocolVersion = 1;
constexpr int32_t kPointerRecordSize = 16;
constexpr uint32_t kPointerBoxLimit = 65536; // pixels on either axis
constexpr uint32_t kPointerUnits = 4;        // device values per pixel

enum PointerRecordType : uint8_t {
    kPointerHello = 1,
    kPointerPlace = 2,
    kPointerButtonRecord = 3,
};

enum PointerButtonWhich : uint32_t {
    kPointerLeft = 0,
    kPointerRight = 1,
    kPointerMiddle = 2,
};

inline void pointerPut32(uint8_t* at, uint32_t value) {
    at[0] = (uint8_t)value;
    at[1] = (uint8_t)(value >> 8);
    at[2] = (uint8_t)(value >> 16);
    at[3] = (uint8_t)(value >> 24);
}

inline uint32_t pointerGet32(const uint8_t* at) {
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

// One record of the given type with its three 32-bit fields.
inline void pointerEncode(uint8_t record[kPointerRecordSize], PointerRecordType type, uint32_t a,
                          uint32_t b, uint32_t c) {
    record[0] = type;
    record[1] = record[2] = record[3] = 0;
    pointerPut32(record + 4, a);
    pointerPut32(record + 8, b);
    pointerPut32(record + 12, c);
}

// The service's reader of one record (see protocol.h): a pure function over the bytes of one
// message and what the connection has said before, for the socket loop, the tests and the fuzzer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pointerd/protocol.h"

// What a connection has said so far.
struct PointerLinkState {
    bool greeted;   // a hello was taken
    uint32_t width; // its box, pixels
    uint32_t height;
};

enum PointerVerdict : uint8_t {
    kVerdictHello,  // record holds the box: make the device for it
    kVerdictPlace,  // record holds x and y: write them
    kVerdictButton, // record holds which and down
    // Anything else closes the connection.
    kVerdictShort,
    kVerdictLong,
    kVerdictUnknownType,
    kVerdictReserved, // a byte that must be zero is not
    kVerdictVersion,
    kVerdictBoxZero,
    kVerdictBoxLimit,
    kVerdictNoHello,    // place or button before any hello
    kVerdictOutsideBox, // x or y past the device's range
    kVerdictBadButton,
    kVerdictBadDown,
};

struct PointerRecord {
    uint32_t a; // hello: width; place: x; button: which
    uint32_t b; // hello: height; place: y; button: down
};

// Reads one message of `length` bytes (the whole message, even if longer than a record) and, for
// a hello, updates `state`. `record` is filled only for the first three verdicts.
PointerVerdict pointerReadRecord(const uint8_t* bytes, size_t length, PointerLinkState* state,
                                 PointerRecord* record);
// A few words for the journal line of a verdict.
const char* pointerVerdictName(PointerVerdict verdict);

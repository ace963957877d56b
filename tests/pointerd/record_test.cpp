// The pointer service's record reader: one table of messages, what it makes of each, and what a
// hello leaves for the records after it.
#include <gtest/gtest.h>
#include <stdint.h>

#include <vector>

#include "pointerd/record.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a message through the program's own pointerEncode. The plain uint8_t type is cast to the
// enum so that the table can also encode types the reader must refuse, such as 0, 4 and 255.
Bytes record(uint8_t type, uint32_t a, uint32_t b, uint32_t c) {
    Bytes bytes(kPointerRecordSize);
    pointerEncode(bytes.data(), (PointerRecordType)type, a, b, c);
    return bytes;
}

// Takes the message by value, so only the copy changes and calls can be nested around record().
// The index is not checked: it must lie below the message's size.
Bytes with(Bytes bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
}

TEST(PointerRecord, EveryFieldIsChecked) {
    // Box sizes are in pixels, places in quarter pixels: 800 × 600 allows x from 0 to 3199 (800 ×
    // 4 − 1) and y from 0 to 2399.
    const PointerLinkState greeted = {true, 800, 600};
    const PointerLinkState fresh = {};
    struct Case {
        const char* what;
        PointerLinkState state;
        Bytes bytes;
        PointerVerdict verdict;
        // Meaning depends on the verdict: width and height for a hello, x and y for a place,
        // button number and down flag for a button.
        PointerRecord record; // for the three good verdicts
    };
    // Some rows also fix the order of the checks. The 15 and 17 zero bytes would be type 0 too,
    // yet the length decides; type 255 carries a nonzero last field, yet the type decides.
    const Case cases[] = {
        {"hello", fresh, record(1, 1, 800, 600), kVerdictHello, {800, 600}},
        {"hello again, a new box", greeted, record(1, 1, 1920, 1080), kVerdictHello, {1920, 1080}},
        {"hello at the limit", fresh, record(1, 1, 65536, 65536), kVerdictHello, {65536, 65536}},
        {"hello, little-endian",
         fresh,
         Bytes{1, 0, 0, 0, 1, 0, 0, 0, 0x20, 3, 0, 0, 0x58, 2, 0, 0},
         kVerdictHello,
         {800, 600}},
        {"place, first value", greeted, record(2, 0, 0, 0), kVerdictPlace, {0, 0}},
        {"place, last value", greeted, record(2, 3199, 2399, 0), kVerdictPlace, {3199, 2399}},
        {"button left down", greeted, record(3, 0, 1, 0), kVerdictButton, {0, 1}},
        {"button middle up", greeted, record(3, 2, 0, 0), kVerdictButton, {2, 0}},
        {"empty", greeted, Bytes{}, kVerdictShort, {}},
        {"one byte short", greeted, Bytes(15, 0), kVerdictShort, {}},
        {"one byte long", greeted, Bytes(17, 0), kVerdictLong, {}},
        {"far too long", greeted, Bytes(4096, 0), kVerdictLong, {}},
        {"type 0", greeted, record(0, 0, 0, 0), kVerdictUnknownType, {}},
        {"type 4", greeted, record(4, 0, 0, 0), kVerdictUnknownType, {}},
        {"type 255", greeted, record(255, 1, 1, 1), kVerdictUnknownType, {}},
        {"reserved byte 1", greeted, with(record(2, 0, 0, 0), 1, 1), kVerdictReserved, {}},
        {"reserved byte 3", fresh, with(record(1, 1, 8, 8), 3, 0x80), kVerdictReserved, {}},
        {"place, last field not zero", greeted, record(2, 1, 1, 1), kVerdictReserved, {}},
        {"button, last field not zero", greeted, record(3, 0, 1, 0x100), kVerdictReserved, {}},
        {"version 0", fresh, record(1, 0, 800, 600), kVerdictVersion, {}},
        {"version 2", fresh, record(1, 2, 800, 600), kVerdictVersion, {}},
        {"box width 0", fresh, record(1, 1, 0, 600), kVerdictBoxZero, {}},
        {"box height 0", fresh, record(1, 1, 800, 0), kVerdictBoxZero, {}},
        {"box past the limit", fresh, record(1, 1, 65537, 600), kVerdictBoxLimit, {}},
        {"box far past the limit", fresh, record(1, 1, 800, UINT32_MAX), kVerdictBoxLimit, {}},
        {"place before hello", fresh, record(2, 0, 0, 0), kVerdictNoHello, {}},
        {"button before hello", fresh, record(3, 0, 1, 0), kVerdictNoHello, {}},
        {"place x past the box", greeted, record(2, 3200, 0, 0), kVerdictOutsideBox, {}},
        {"place y past the box", greeted, record(2, 0, 2400, 0), kVerdictOutsideBox, {}},
        {"place far past", greeted, record(2, UINT32_MAX, UINT32_MAX, 0), kVerdictOutsideBox, {}},
        {"button 3", greeted, record(3, 3, 1, 0), kVerdictBadButton, {}},
        {"button key code (BTN_LEFT)", greeted, record(3, 0x110, 1, 0), kVerdictBadButton, {}},
        {"button down 2", greeted, record(3, 1, 2, 0), kVerdictBadDown, {}},
    };
    for (const Case& c : cases) {
        // A copy for each row, because a good hello writes to the state and would otherwise affect
        // later rows.
        PointerLinkState state = c.state;
        // Filled with values no row expects, so a good verdict that left a field unwritten would
        // show.
        PointerRecord got = {0xdead, 0xbeef};
        // An empty vector's data() may be null, so for the empty row the size alone has to settle
        // the verdict.
        PointerVerdict verdict = pointerReadRecord(c.bytes.data(), c.bytes.size(), &state, &got);
        EXPECT_EQ(verdict, c.verdict) << c.what << ": " << pointerVerdictName(verdict);
        // Relies on the enum's order: hello, place and button must stay numbered before the
        // refusals, or refused rows would be compared here as well.
        if (verdict <= kVerdictButton) {
            EXPECT_EQ(got.a, c.record.a) << c.what;
            EXPECT_EQ(got.b, c.record.b) << c.what;
        }
        // Only a good hello changes what the connection said.
        if (verdict == kVerdictHello) {
            EXPECT_TRUE(state.greeted) << c.what;
            EXPECT_EQ(state.width, c.record.a) << c.what;
            EXPECT_EQ(state.height, c.record.b) << c.what;
        } else {
            EXPECT_EQ(state.greeted, c.state.greeted) << c.what;
            EXPECT_EQ(state.width, c.state.width) << c.what;
        }
    }
}

// One state runs through all the calls, unlike in the table, so each verdict depends on the hellos
// read before it.
TEST(PointerRecord, AHelloSetsTheRangeOfThePlacesAfterIt) {
    PointerLinkState state = {};
    PointerRecord got{};
    Bytes hello = record(1, 1, 10, 5);
    // Stops the test on failure, since the verdicts below mean nothing without this box.
    ASSERT_EQ(pointerReadRecord(hello.data(), hello.size(), &state, &got), kVerdictHello);
    Bytes last = record(2, 39, 19, 0);
    // Only x is outside: 10 pixels give 0 to 39, while y 19 is still the last value for 5 pixels.
    Bytes past = record(2, 40, 19, 0);
    EXPECT_EQ(pointerReadRecord(last.data(), last.size(), &state, &got), kVerdictPlace);
    EXPECT_EQ(pointerReadRecord(past.data(), past.size(), &state, &got), kVerdictOutsideBox);
    // A bad hello afterwards leaves the box as it was.
    Bytes bad = record(1, 1, 0, 5);
    EXPECT_EQ(pointerReadRecord(bad.data(), bad.size(), &state, &got), kVerdictBoxZero);
    // The same place as before: a stored width of 0 would put it outside the box, and a cleared
    // greeting would give kVerdictNoHello.
    EXPECT_EQ(pointerReadRecord(last.data(), last.size(), &state, &got), kVerdictPlace);
}

} // namespace

// Bringing the settings into range and deriving the field layout.
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "settings/settings.h"

namespace {

using Assignments = std::vector<std::pair<int32_t Settings::*, int32_t>>;

// Fills the slots straight from the key table, so these tests do not depend on splitting or
// parsing.
Settings defaults() {
    Settings settings;
    for (const SettingKey& row : kSettingKeys) {
        settings.*row.slot = row.defaultValue;
    }
    return settings;
}

// One run of the validation. The layout lists the X mask, the Y mask, then the bytes that each
// field's width takes up, rounded up: 17 bits take 3.
struct ValidateCase {
    const char* name;
    Assignments given;    // on top of the defaults
    Assignments expected; // slots after validation; every slot not named keeps its value
    DerivedLayout layout;
};

// The order of the steps shows in the numbers. With 8 bytes there are 64 bits, so X at 60 keeps 4
// of them and gets mask 0xF, while X at 64 falls back to 16. With len 0 the default position 16
// does not fit either, and the width becomes 0 - 16 = -16. The zoom divisor is limited first, then
// divides the maximum, and the dead band is held to an eighth of that result: 6000 / 3 = 2000, so
// a ty of 300 becomes 250.
TEST(ValidateSettings, StepsInOrder) {
    const ValidateCase cases[] = {
        {"defaults pass unchanged", {}, {}, {0xFFFF, 0xFFFF, 2, 2}},
        {"len above 64", {{&Settings::len, 100}}, {{&Settings::len, 64}}, {0xFFFF, 0xFFFF, 2, 2}},
        {"X cut at the end of a 64-byte report",
         {{&Settings::len, 64}, {&Settings::xp, 496}, {&Settings::vx, 32}},
         {{&Settings::vx, 16}},
         {0xFFFF, 0xFFFF, 2, 2}},
        {"len 0: defaults that do not fit, negative widths",
         {{&Settings::len, 0},
          {&Settings::xp, 3},
          {&Settings::t1, 1},
          {&Settings::t2, 2},
          {&Settings::t3, 3}},
         {{&Settings::xp, 16},
          {&Settings::yp, 32},
          {&Settings::vx, -16},
          {&Settings::vy, -32},
          {&Settings::t1, 8},
          {&Settings::t2, 9},
          {&Settings::t3, 10}},
         {0xFFFF, 0, -2, -4}},
        {"len 1",
         {{&Settings::len, 1}},
         {{&Settings::vx, -8}, {&Settings::vy, -24}},
         {0xFFFFFF, 0xFF, -1, -3}},
        {"len 2",
         {{&Settings::len, 2}},
         {{&Settings::vx, 0}, {&Settings::vy, -16}},
         {0, 0xFFFF, 0, -2}},
        {"len 4", {{&Settings::len, 4}}, {{&Settings::vy, 0}}, {0xFFFF, 0, 2, 0}},
        {"full 32-bit field",
         {{&Settings::xp, 0}, {&Settings::vx, 32}},
         {},
         {0xFFFFFFFF, 0xFFFF, 4, 2}},
        {"width above 32",
         {{&Settings::xp, 0}, {&Settings::vx, 40}},
         {{&Settings::vx, 32}},
         {0xFFFFFFFF, 0xFFFF, 4, 2}},
        {"width 31", {{&Settings::xp, 0}, {&Settings::vx, 31}}, {}, {0x7FFFFFFF, 0xFFFF, 4, 2}},
        {"width 25", {{&Settings::vy, 25}}, {}, {0xFFFF, 0x1FFFFFF, 2, 4}},
        {"width 17", {{&Settings::vx, 17}}, {}, {0x1FFFF, 0xFFFF, 3, 2}},
        {"width 9", {{&Settings::vx, 9}}, {}, {0x1FF, 0xFFFF, 2, 2}},
        {"width 8", {{&Settings::vx, 8}}, {}, {0xFF, 0xFFFF, 1, 2}},
        {"width 1", {{&Settings::vy, 1}}, {}, {0xFFFF, 1, 2, 1}},
        {"width 0", {{&Settings::vx, 0}}, {}, {0, 0xFFFF, 0, 2}},
        {"X field cut to 4 bits", {{&Settings::xp, 60}}, {{&Settings::vx, 4}}, {0xF, 0xFFFF, 1, 2}},
        {"X field ending exactly at the end", {{&Settings::xp, 48}}, {}, {0xFFFF, 0xFFFF, 2, 2}},
        {"X position at the end",
         {{&Settings::xp, 64}},
         {{&Settings::xp, 16}},
         {0xFFFF, 0xFFFF, 2, 2}},
        {"Y position past the end",
         {{&Settings::yp, 1000}},
         {{&Settings::yp, 32}},
         {0xFFFF, 0xFFFF, 2, 2}},
        {"buttons past the end",
         {{&Settings::t1, 20}, {&Settings::t2, 200}, {&Settings::t3, 64}},
         {{&Settings::t2, 9}, {&Settings::t3, 10}},
         {0xFFFF, 0xFFFF, 2, 2}},
        {"last button bit", {{&Settings::t3, 63}}, {}, {0xFFFF, 0xFFFF, 2, 2}},
        {"zoom divisor 0", {{&Settings::dx, 0}}, {{&Settings::dx, 1}}, {0xFFFF, 0xFFFF, 2, 2}},
        {"zoom divisor 100",
         {{&Settings::dx, 100}, {&Settings::dy, 33}},
         {{&Settings::dx, 32}, {&Settings::dy, 32}, {&Settings::mx, 312}, {&Settings::my, 187}},
         {0xFFFF, 0xFFFF, 2, 2}},
        {"zoom divides the maximum",
         {{&Settings::dx, 4}},
         {{&Settings::mx, 2500}},
         {0xFFFF, 0xFFFF, 2, 2}},
        {"maximum at least 8",
         {{&Settings::mx, 20}, {&Settings::dx, 4}},
         {{&Settings::mx, 8}},
         {0xFFFF, 0xFFFF, 2, 2}},
        {"maximum 0",
         {{&Settings::my, 0}, {&Settings::ty, 5}},
         {{&Settings::my, 8}, {&Settings::ty, 1}},
         {0xFFFF, 0xFFFF, 2, 2}},
        {"dead band within an eighth",
         {{&Settings::tx, 5000}},
         {{&Settings::tx, 1250}},
         {0xFFFF, 0xFFFF, 2, 2}},
        {"dead band against the zoomed maximum",
         {{&Settings::dy, 3}, {&Settings::ty, 300}},
         {{&Settings::my, 2000}, {&Settings::ty, 250}},
         {0xFFFF, 0xFFFF, 2, 2}},
        {"dead band at its bound", {{&Settings::tx, 1250}}, {}, {0xFFFF, 0xFFFF, 2, 2}},
    };
    for (const ValidateCase& c : cases) {
        // Validation changes the struct in place, so each row starts again from the defaults.
        Settings settings = defaults();
        for (const auto& [slot, value] : c.given) {
            settings.*slot = value;
        }
        // Copied after the given values are set and before validation runs. A slot that the row
        // does not name is thereby expected to keep its input value, so an unwanted change fails
        // as well.
        Settings expected = settings;
        for (const auto& [slot, value] : c.expected) {
            expected.*slot = value;
        }
        DerivedLayout layout = validateSettings(settings);
        // Going through the key table compares every slot it lists and names the key in the
        // message.
        for (const SettingKey& row : kSettingKeys) {
            EXPECT_EQ(settings.*row.slot, expected.*row.slot) << c.name << ": " << row.key;
        }
        EXPECT_EQ(layout.xMask, c.layout.xMask) << c.name;
        EXPECT_EQ(layout.yMask, c.layout.yMask) << c.name;
        EXPECT_EQ(layout.xBytes, c.layout.xBytes) << c.name;
        EXPECT_EQ(layout.yBytes, c.layout.yBytes) << c.name;
    }
}

// The largest values the parser can store: nothing overflows on the way.
TEST(ValidateSettings, LargestValues) {
    Settings settings;
    for (const SettingKey& row : kSettingKeys) {
        // The defaults are not used here. Positions, widths, divisors, maxima and dead bands are
        // all at the limit together, so a sum or product formed before limiting could overflow.
        settings.*row.slot = INT32_MAX;
    }
    DerivedLayout layout = validateSettings(settings);
    EXPECT_EQ(settings.len, 64);
    // The report is cut to 64 bytes, which is 512 bits. The positions lie far past that and return
    // to their defaults.
    EXPECT_EQ(settings.xp, 16);
    EXPECT_EQ(settings.yp, 32);
    // From bit 16 there are 496 bits left and from bit 32 there are 480, so the limit of 32 bits
    // decides the widths, not the end of the report.
    EXPECT_EQ(settings.vx, 32);
    EXPECT_EQ(settings.vy, 32);
    EXPECT_EQ(settings.t1, 8);
    EXPECT_EQ(settings.t2, 9);
    EXPECT_EQ(settings.t3, 10);
    EXPECT_EQ(settings.dx, 32);
    // 2147483647 / 32 is 67108863 in whole numbers, and an eighth of that, the bound for the dead
    // band on the next line, is 8388607.
    EXPECT_EQ(settings.mx, INT32_MAX / 32);
    EXPECT_EQ(settings.tx, INT32_MAX / 32 / 8);
    EXPECT_EQ(settings.tot, INT32_MAX); // not validated
    // A full 32-bit field needs care when its mask is formed, because shifting a 32-bit value by
    // 32 is undefined in C++.
    EXPECT_EQ(layout.xMask, 0xFFFFFFFFu);
    EXPECT_EQ(layout.xBytes, 4);
}

} // namespace

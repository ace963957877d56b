// Finding each key's value on the command line and storing it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/command_line.h"
#include "settings/settings.h"

namespace {

// Parses the arguments of a command line of the program "prog".
Settings parseText(const std::string& arguments) {
    // Splitting leaves out the first item as the program name, so without "prog" the first
    // argument under test would be lost.
    std::string text = "prog " + arguments;
    CommandLineArguments split = splitCommandLine(text.c_str());
    Settings settings;
    parseCommandLine(split, settings);
    // The items can go before the settings are returned, since Settings holds only numbers and
    // points at none of the text.
    releaseCommandLine(split);
    return settings;
}

// Relies on parsing to fill the slots even when there are no arguments.
Settings defaults() {
    return parseText("");
}

// Ties three things together for each row: the key's spelling, its default, and the place of its
// slot in the struct. Reordering either the key table or the struct alone makes this fail.
TEST(SettingKeys, KeysAndDefaultsInSlotOrder) {
    struct Row {
        const char* key;
        int32_t value;
    };
    const Row expected[kSettingCount] = {
        {"vid", 0x172F}, {"pid", 0x32}, {"int", 0}, {"wts", 10}, {"end", 0x81}, {"len", 8},
        {"rep", 0x10},   {"xp", 16},    {"yp", 32}, {"vx", 16},  {"vy", 16},    {"t1", 8},
        {"t2", 9},       {"t3", 10},    {"cfg", 1}, {"dx", 1},   {"dy", 1},     {"mx", 10000},
        {"my", 6000},    {"tot", 500},  {"tx", 0},  {"ty", 0},
    };
    Settings settings = defaults();
    // Views the struct as an array of numbers so that row i can be compared with slot i. The size
    // check below ensures that there is exactly one 32-bit number per key.
    const int32_t* slots = reinterpret_cast<const int32_t*>(&settings);
    static_assert(sizeof(Settings) == kSettingCount * sizeof(int32_t), "22 slots, no padding");
    for (int i = 0; i < kSettingCount; i++) {
        EXPECT_STREQ(kSettingKeys[i].key, expected[i].key) << "row " << i;
        EXPECT_EQ(kSettingKeys[i].defaultValue, expected[i].value) << "row " << i;
        // Comparing addresses catches two rows with swapped slots even where their defaults are
        // equal, as with vx and vy.
        EXPECT_EQ(&(settings.*kSettingKeys[i].slot), &slots[i])
            << "row " << i << " fills slot " << i;
        EXPECT_EQ(slots[i], expected[i].value) << "slot " << i << " after parsing nothing";
    }
}

// Each key gets its own value, 1000 for the first row up to 1021 for the last, so a value stored
// in the wrong slot shows up.
TEST(ParseCommandLine, EveryKeyReachesItsSlot) {
    std::string text;
    for (int i = 0; i < kSettingCount; i++) {
        text += std::string("/") + kSettingKeys[i].key + ":" + std::to_string(1000 + i) + " ";
    }
    Settings settings = parseText(text);
    for (int i = 0; i < kSettingCount; i++) {
        EXPECT_EQ(settings.*kSettingKeys[i].slot, 1000 + i) << kSettingKeys[i].key;
    }
}

// The second parse reuses the same struct: vid 1 and len 2 must give way to the defaults rather
// than linger from the first.
TEST(ParseCommandLine, DefaultsComeBackOnEveryParse) {
    Settings settings = parseText("/vid:1 /len:2");
    CommandLineArguments none = splitCommandLine("prog");
    parseCommandLine(none, settings);
    releaseCommandLine(none);
    EXPECT_EQ(settings.vid, 0x172F);
    EXPECT_EQ(settings.len, 8);
}

// One row checks one slot, chosen by a member pointer. A command line with two settings therefore
// appears in two rows, once for each slot.
struct ParseCase {
    const char* name;
    std::string arguments;
    int32_t Settings::*slot;
    int32_t expected;
};

// A row that expects the default has a key whose value was missing, unreadable or out of range. In
// "/vid:5/pid:6" the value of vid is "5/pid:6", which is no number, yet pid is still found inside
// it and reads 6. The sign is dropped on storing: $FFFF0000 reads as -65536 and is stored as
// 65536.
TEST(ParseCommandLine, FindsAndReadsValues) {
    const int32_t vidDefault = 0x172F;
    const ParseCase cases[] = {
        {"hex prefix", "/vid:$1234 /pid:77", &Settings::vid, 4660},
        {"second key", "/vid:$1234 /pid:77", &Settings::pid, 77},
        {"key in upper case", "/VID:$1234", &Settings::vid, 4660},
        {"key in mixed case", "/Vid:$1234", &Settings::vid, 4660},
        {"value in lower case", "/vid:0xab", &Settings::vid, 0xAB},
        {"minus sign", "/vid:-5", &Settings::vid, 5},
        {"plus sign", "/vid:+5", &Settings::vid, 5},
        {"first occurrence wins", "/vid:5 /vid:6", &Settings::vid, 5},
        {"a bad first occurrence still wins", "/vid:x /vid:6", &Settings::vid, vidDefault},
        {"pattern inside an argument", "abc/vid:7", &Settings::vid, 7},
        {"slash before the pattern", "//vid:7", &Settings::vid, 7},
        {"value runs to the next blank", "/vid:5/pid:6", &Settings::vid, vidDefault},
        {"pattern after another value", "/vid:5/pid:6", &Settings::pid, 6},
        {"empty value, number in the next argument", "/vid: 5", &Settings::vid, vidDefault},
        {"empty value, blank inside quotes", "\"/vid: 5\"", &Settings::vid, vidDefault},
        {"quoted value", "/vid:\"17\"", &Settings::vid, 17},
        {"one quoted argument, two settings", "\"/vid:1 /pid:2\"", &Settings::vid, 1},
        {"one quoted argument, second setting", "\"/vid:1 /pid:2\"", &Settings::pid, 2},
        {"a leading tab inside quotes", "\"/vid:\t17\"", &Settings::vid, 17},
        {"a tab does not end the value", "\"/vid:17\t\"", &Settings::vid, vidDefault},
        {"no colon", "/vid 5", &Settings::vid, vidDefault},
        {"double colon", "/vid::5", &Settings::vid, vidDefault},
        {"longer key is another key", "/txx:5", &Settings::tx, 0},
        {"the key int", "/int:3", &Settings::intf, 3},
        {"largest value", "/vid:2147483647", &Settings::vid, 2147483647},
        {"beyond the decimal range", "/vid:2147483648", &Settings::vid, vidDefault},
        {"top bit set stores the magnitude", "/vid:$FFFF0000", &Settings::vid, 65536},
        {"all bits set stores 1", "/vid:$FFFFFFFF", &Settings::vid, 1},
        // -2147483648 has no absolute value in 32 bits: the slot stays as it was.
        {"decimal minimum", "/vid:-2147483648", &Settings::vid, vidDefault},
        {"hex minimum", "/vid:$80000000", &Settings::vid, vidDefault},
        {"negated hex minimum", "/vid:-$80000000", &Settings::vid, vidDefault},
        {"binary minimum", "/vid:%1" + std::string(31, '0'), &Settings::vid, vidDefault},
        {"octal minimum", "/vid:&20000000000", &Settings::vid, vidDefault},
        {"one above the minimum", "/vid:-2147483647", &Settings::vid, 2147483647},
    };
    for (const ParseCase& c : cases) {
        // Each row parses into a new struct, so no value carries over from the row before.
        Settings settings = parseText(c.arguments);
        EXPECT_EQ(settings.*c.slot, c.expected) << c.name << ": " << c.arguments;
    }
}

// The whole command line counts, however long: a value near or past character 254 of the joined
// arguments is read whole.
TEST(ParseCommandLine, ReadsLongCommandLinesWhole) {
    // The joined text is the filler, one blank, then /tot:1234 with its slash at `slash`.
    for (size_t slash : {247u, 250u, 251u, 254u, 255u, 300u, 100000u}) {
        // Positions count from 1. For 254 the filler takes characters 1 to 252, the blank is 253
        // and the slash 254, so the value itself lies beyond 254.
        std::string filler(slash - 2, 'a');
        Settings settings = parseText(filler + " /tot:1234 /pid:9 " + filler);
        EXPECT_EQ(settings.tot, 1234) << "slash at character " << slash;
        EXPECT_EQ(settings.pid, 9) << "slash at character " << slash;
    }
    // The value is 304 digits long but still the number 1234: leading zeros do not count against
    // the range.
    EXPECT_EQ(parseText("/tot:" + std::string(300, '0') + "1234").tot, 1234);
    // This is 2^64 + 1, which would wrap to 1 in 64-bit arithmetic. It must be refused, leaving
    // the default of 500.
    EXPECT_EQ(parseText("/tot:18446744073709551617").tot, 500);
    // Here the key follows the filler without a blank, and 300 zeros must read as 0. A result of
    // 500 would mean that the value was not read.
    EXPECT_EQ(parseText(std::string(300, 'a') + "/tot:" + std::string(300, '0')).tot, 0);
}

TEST(FindSettingValue, GivesTheTextUpToTheNextBlank) {
    const char* items[] = {"x/VID:a\tb", "/vid:c d"};
    // Built by hand over string literals, so it must not be passed to releaseCommandLine. The cast
    // only fits the member's type.
    CommandLineArguments arguments{2, const_cast<char**>(items)};
    ValueText value{nullptr, 0};
    ASSERT_TRUE(findSettingValue(arguments, "vid", &value));
    // The value is a start and a length within a longer text, so the string is built from both.
    // The first item wins although "a\tb" is no number: finding does not judge the value, and a
    // tab does not end it.
    EXPECT_EQ(std::string(value.start, value.length), "a\tb");
    ASSERT_TRUE(
        findSettingValue(CommandLineArguments{1, const_cast<char**>(items + 1)}, "vid", &value));
    // Starting at the second item leaves "/vid:c d" alone in the list, and the blank cuts its
    // value to "c".
    EXPECT_EQ(std::string(value.start, value.length), "c");
    EXPECT_FALSE(findSettingValue(arguments, "pid", &value));
    // With a count of 0 the null item pointer must not be read.
    EXPECT_FALSE(findSettingValue(CommandLineArguments{0, nullptr}, "vid", &value));
}

} // namespace

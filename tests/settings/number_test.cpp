// Reading a value text as a number.
#include <string>

#include <gtest/gtest.h>

#include "settings/command_line.h"

namespace {

struct NumberCase {
    std::string text;
    bool isNumber;
    int32_t value;
};

TEST(ReadNumber, AcceptsTheNumberSyntaxAndNothingElse) {
    const NumberCase cases[] = {
        // decimal, with its signed range
        {"0", true, 0},
        {"0012", true, 12},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483648", true, INT32_MIN},
        {"-2147483649", false, 0},
        {"4294967296", false, 0}, // 2^32: would wrap to 0 unless checked at every digit
        {"18446744073709551617", false, 0},
        {std::string(300, '0') + "1234", true, 1234},
        {"+5", true, 5},
        {"-5", true, -5},
        {"-0", true, 0},
        // leading tabs and blanks, and nothing else around the number
        {"\t\t7", true, 7},
        {" \t7", true, 7},
        {"7\t", false, 0},
        {"-\t7", false, 0},
        {"1E3", false, 0},
        {"12A", false, 0},
        // base prefixes; prefixed digits are 32 bits read as two's complement
        {"$1E3", true, 483},
        {"$ffff", true, 65535},
        {"X1", true, 1},
        {"x1", true, 1},
        {"0X1", true, 1},
        {"0x1F", true, 31},
        {"%101", true, 5},
        {"&17", true, 15},
        {"$FFFFFFFF", true, -1},
        {"$80000000", true, INT32_MIN},
        {"$FFFF0000", true, -65536},
        {"$100000000", false, 0},
        {"%" + std::string(32, '1'), true, -1},
        {"%1" + std::string(32, '0'), false, 0},
        {"&37777777777", true, -1},
        {"&40000000000", false, 0},
        // a minus sign negates prefixed values modulo 2^32
        {"-$1", true, -1},
        {"-$FFFFFFFF", true, 1},
        {"-$80000000", true, INT32_MIN},
        // near misses: a sign or prefix without digits, digits outside the base, misplaced parts
        {"", false, 0},
        {"\t", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {"$", false, 0},
        {"X", false, 0},
        {"0X", false, 0},
        {"-0X", false, 0},
        {"%2", false, 0},
        {"&8", false, 0},
        {"$G", false, 0},
        {"$-1", false, 0},
        {"--1", false, 0},
        {"00X1", false, 0},
        {"0$1", false, 0},
        {"$$1", false, 0},
    };
    for (const NumberCase& c : cases) {
        int32_t value = 12345;
        bool isNumber = readNumber(c.text.data(), c.text.size(), &value);
        EXPECT_EQ(isNumber, c.isNumber) << '"' << c.text << '"';
        EXPECT_EQ(value, c.isNumber ? c.value : 12345) << '"' << c.text << '"';
    }
}

TEST(ReadNumber, ReadsOnlyTheGivenLength) {
    const char text[] = "12X4";
    int32_t value = 0;
    EXPECT_TRUE(readNumber(text, 2, &value));
    EXPECT_EQ(value, 12);
    EXPECT_FALSE(readNumber(text, 0, &value));
    EXPECT_FALSE(readNumber("0X12", 2, &value)); // a prefix cut from its digits
}

} // namespace

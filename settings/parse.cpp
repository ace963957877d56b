// Applying /key:value arguments to the settings: the key search and the number syntax.
//
// The arguments count as one text, upper-cased and joined by single blanks, however long it is.
// The search works on the arguments in place, comparing letters without case, which finds the same
// first occurrence and the same value text as a search of that joined text would, without copying.
#include "settings/command_line.h"
#include "settings/settings.h"

namespace {

// Only the letters a to z change; every other byte stays as it is.
unsigned char upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

// Digit value of an upper-cased character, or 16 for a character that is no digit of any base.
uint32_t digitValue(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return 16;
}

// The 32 bits read as a two's-complement number, without relying on a narrowing conversion.
int32_t toSigned(uint32_t bits) {
    if (bits <= 0x7FFFFFFFu) {
        return static_cast<int32_t>(bits);
    }
    return -static_cast<int32_t>(~bits) - 1;
}

// Whether "/KEY:" starts at text (NUL-terminated); the end of the text never matches a key byte.
bool matchesPattern(const unsigned char* text, const char* key, size_t* patternLength) {
    if (text[0] != '/') {
        return false;
    }
    size_t j = 0;
    for (; key[j] != 0; j++) {
        if (upper(text[1 + j]) != upper(static_cast<unsigned char>(key[j]))) {
            return false;
        }
    }
    if (text[1 + j] != ':') {
        return false;
    }
    *patternLength = j + 2;
    return true;
}

} // namespace

bool findSettingValue(const CommandLineArguments& arguments, const char* key, ValueText* value) {
    for (int32_t a = 0; a < arguments.count; a++) {
        const unsigned char* text = reinterpret_cast<const unsigned char*>(arguments.items[a]);
        for (size_t i = 0; text[i] != 0; i++) {
            size_t patternLength = 0;
            if (!matchesPattern(text + i, key, &patternLength)) {
                continue;
            }
            // Only a blank ends the value text (a tab does not); so does the end of the argument,
            // where the joined text has its blank or ends.
            const unsigned char* start = text + i + patternLength;
            size_t length = 0;
            while (start[length] != 0 && start[length] != ' ') {
                length++;
            }
            value->start = reinterpret_cast<const char*>(start);
            value->length = length;
            return true;
        }
    }
    return false;
}

bool readNumber(const char* text, size_t length, int32_t* value) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length && (s[i] == '\t' || s[i] == ' ')) {
        i++;
    }
    bool negative = false;
    if (i < length && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        i++;
    }
    uint32_t base = 10;
    if (i < length && (s[i] == '$' || upper(s[i]) == 'X')) {
        base = 16;
        i++;
    } else if (i + 1 < length && s[i] == '0' && upper(s[i + 1]) == 'X') {
        base = 16;
        i += 2;
    } else if (i < length && s[i] == '%') {
        base = 2;
        i++;
    } else if (i < length && s[i] == '&') {
        base = 8;
        i++;
    }
    if (i == length) {
        return false;
    }

    // Decimal numbers carry their sign in the range; prefixed digits fill 32 bits.
    uint32_t limit = 0xFFFFFFFFu;
    if (base == 10) {
        limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    }
    uint32_t magnitude = 0;
    for (; i < length; i++) {
        uint32_t digit = digitValue(upper(s[i]));
        if (digit >= base) {
            return false;
        }
        if (magnitude > (limit - digit) / base) {
            return false;
        }
        magnitude = magnitude * base + digit;
    }
    *value = toSigned(negative ? 0u - magnitude : magnitude);
    return true;
}

void parseCommandLine(const CommandLineArguments& arguments, Settings& settings) {
    for (const SettingKey& row : kSettingKeys) {
        settings.*row.slot = row.defaultValue;
    }
    for (const SettingKey& row : kSettingKeys) {
        ValueText text;
        int32_t number = 0;
        if (!findSettingValue(arguments, row.key, &text) ||
            !readNumber(text.start, text.length, &number)) {
            continue;
        }
        // The slot holds the absolute value. -2147483648 has none in 32 bits: like any other
        // value out of range it leaves the slot as it was, so every slot stays non-negative.
        if (number == INT32_MIN) {
            continue;
        }
        settings.*row.slot = number < 0 ? -number : number;
    }
}

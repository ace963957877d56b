// The steps of command-line parsing, exposed for the tests and the fuzz target.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "settings/settings.h"

// Gives back the storage of a list made by splitCommandLine. The program keeps its one list for
// the whole run; tests and the fuzz target, which split many texts, release each.
void releaseCommandLine(const CommandLineArguments& arguments);

// The characters that follow the first "/KEY:" (letters compared without case) up to the next
// blank or the end of the argument that holds it. Arguments are searched in order, as if joined
// by single blanks: the pattern holds no blank, so it never spans two arguments.
struct ValueText {
    const char* start;
    size_t length;
};
bool findSettingValue(const CommandLineArguments& arguments, const char* key, ValueText* value);

// Reads a value text as a number: tabs and blanks, an optional sign, an optional base prefix
// ($, X or 0X: 16; %: 2; &: 8) and one or more digits, letters in either case. Decimal numbers
// lie in -2147483648..2147483647; prefixed digits give 0..0xFFFFFFFF, read as two's complement,
// and a minus sign negates that modulo 2^32. False for anything else, *value then untouched.
bool readNumber(const char* text, size_t length, int32_t* value);

// A command's arguments checked before any device is looked for: its options, each with a
// positive number, and settings of the form /key:value. Anything else is a wrong command line.
#pragma once

#include <stdint.h>

// An option such as "--count" and where its number goes (left as it is when not given).
struct ProbeOption {
    const char* name;
    int64_t* value;
};

// Takes the options out of argv (anywhere among the settings) and leaves the settings in
// argv[0..argc). False after one line on stderr that names the wrong argument.
bool takeArguments(const char* command, int& argc, char** argv, const ProbeOption* options,
                   int32_t optionCount);

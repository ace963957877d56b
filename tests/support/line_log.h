// A fixed log of text lines for the tests' recorders (the call trace, the recording desktop).
// Appending allocates nothing, so a recorder can run inside a loop whose allocations a test
// counts; reading the log back (for checks) may allocate.
#pragma once

#include <stdarg.h>

#include <string>
#include <vector>

constexpr int kLineLogLineSize = 200;

struct LineLog {
    char (*lines)[kLineLogLineSize]; // storage of `capacity` lines
    int capacity;
    int count;
    int dropped;      // lines that did not fit
    const char* name; // for the note on a full log, e.g. "trace"
};

void lineLogAppend(LineLog& log, const char* format, va_list args);
void lineLogReset(LineLog& log);
// The lines that start with one of the prefixes (all of them for none), then a note when lines
// were dropped.
std::vector<std::string> lineLogLines(const LineLog& log, const std::vector<std::string>& prefixes);
// The whole log, one line each, for failure messages.
std::string lineLogText(const LineLog& log);

// The lines that start with one of the prefixes (all of them for none).
std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& prefixes);

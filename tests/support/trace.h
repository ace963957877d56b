// A fixed log of calls made across a boundary (Win32-shaped services, libusb), filled by the
// link-time wrappers of the tests. Recording allocates nothing, so it can run inside the loop
// whose allocations a test counts.
#pragma once

#include <string>
#include <vector>

// Appends one line, printf-style, e.g. traceRecord("SetCursorPos(%d, %d)", x, y).
void traceRecord(const char* format, ...) __attribute__((format(printf, 1, 2)));
void traceReset();
// From this call on the trace lives in memory shared with the processes this one forks later:
// what a child records, its parent reads, also after the child was killed. Idempotent.
bool traceShareWithChildren();
int traceSize();
// Lines recorded so far; with a prefix list, only the lines that start with one of them.
std::vector<std::string> traceLines();
std::vector<std::string> traceLines(const std::vector<std::string>& prefixes);
// The whole trace, one line each, for failure messages.
std::string traceText();

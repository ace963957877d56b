#include "trace.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {
constexpr int kTraceCapacity = 1 << 16;
constexpr int kLineSize = 200;
char gLines[kTraceCapacity][kLineSize];
int gCount = 0;
int gDropped = 0;
} // namespace

void traceRecord(const char* format, ...) {
    if (gCount == kTraceCapacity) {
        ++gDropped;
        return;
    }
    va_list args;
    va_start(args, format);
    vsnprintf(gLines[gCount], kLineSize, format, args);
    va_end(args);
    ++gCount;
}

void traceReset() {
    gCount = 0;
    gDropped = 0;
}

int traceSize() { return gCount + gDropped; }

std::vector<std::string> traceLines() { return traceLines({}); }

std::vector<std::string> traceLines(const std::vector<std::string>& prefixes) {
    std::vector<std::string> lines;
    for (int i = 0; i < gCount; ++i) {
        bool keep = prefixes.empty();
        for (const std::string& prefix : prefixes)
            keep = keep || strncmp(gLines[i], prefix.c_str(), prefix.size()) == 0;
        if (keep)
            lines.emplace_back(gLines[i]);
    }
    if (gDropped != 0)
        lines.emplace_back("(trace full: " + std::to_string(gDropped) + " calls not recorded)");
    return lines;
}

std::string traceText() {
    std::string text;
    for (const std::string& line : traceLines())
        text += line + "\n";
    return text;
}

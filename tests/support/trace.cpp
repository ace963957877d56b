#include "trace.h"

#include "line_log.h"

namespace {
constexpr int kTraceCapacity = 1 << 16;
char gLines[kTraceCapacity][kLineLogLineSize];
LineLog gTrace = {gLines, kTraceCapacity, 0, 0, "trace"};
} // namespace

void traceRecord(const char* format, ...) {
    va_list args;
    va_start(args, format);
    lineLogAppend(gTrace, format, args);
    va_end(args);
}

void traceReset() {
    lineLogReset(gTrace);
}

int traceSize() {
    return gTrace.count + gTrace.dropped;
}

std::vector<std::string> traceLines() {
    return lineLogLines(gTrace, {});
}

std::vector<std::string> traceLines(const std::vector<std::string>& prefixes) {
    return lineLogLines(gTrace, prefixes);
}

std::string traceText() {
    return lineLogText(gTrace);
}

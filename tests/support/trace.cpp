#include "trace.h"

#include <sys/mman.h>

#include "line_log.h"

namespace {
constexpr int kTraceCapacity = 1 << 16;
char gLines[kTraceCapacity][kLineLogLineSize];
LineLog gOwnTrace = {gLines, kTraceCapacity, 0, 0, "trace"};
// The log in use: this process's own, or the shared one (header and lines in one mapping).
LineLog* gTrace = &gOwnTrace;
} // namespace

void traceRecord(const char* format, ...) {
    va_list args;
    va_start(args, format);
    lineLogAppend(*gTrace, format, args);
    va_end(args);
}

void traceReset() {
    lineLogReset(*gTrace);
}

bool traceShareWithChildren() {
    if (gTrace != &gOwnTrace)
        return true;
    // Pages are only backed once written, so the full capacity costs nothing up front.
    size_t size = sizeof(LineLog) + sizeof(gLines);
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return false;
    LineLog* shared = static_cast<LineLog*>(block);
    *shared = LineLog{reinterpret_cast<char(*)[kLineLogLineSize]>(shared + 1), kTraceCapacity, 0, 0,
                      "trace"};
    gTrace = shared;
    return true;
}

int traceSize() {
    return gTrace->count + gTrace->dropped;
}

std::vector<std::string> traceLines() {
    return lineLogLines(*gTrace, {});
}

std::vector<std::string> traceLines(const std::vector<std::string>& prefixes) {
    return lineLogLines(*gTrace, prefixes);
}

std::string traceText() {
    return lineLogText(*gTrace);
}

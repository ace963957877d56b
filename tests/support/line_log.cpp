/*
 * Formats lines into storage the caller provides and counts those that no longer fit, so recording
 * needs no allocation of its own. Reading back copies the kept lines into strings, filtered by
 * prefix, and the same prefix test serves lists already taken out of a log.
 */
#include "line_log.h"

#include <stdio.h>
#include <string.h>

namespace {
bool startsWithOne(const char* line, const std::vector<std::string>& prefixes) {
    if (prefixes.empty())
        return true;
    for (const std::string& prefix : prefixes)
        if (strncmp(line, prefix.c_str(), prefix.size()) == 0)
            return true;
    return false;
}
} // namespace

void lineLogAppend(LineLog& log, const char* format, va_list args) {
    if (log.count == log.capacity) {
        // A full log keeps its oldest lines; later ones are only counted.
        ++log.dropped;
        return;
    }
    // vsnprintf cuts longer text to 199 characters plus the terminator, so a stored line always
    // ends within its slot.
    vsnprintf(log.lines[log.count], kLineLogLineSize, format, args);
    ++log.count;
}

void lineLogReset(LineLog& log) {
    log.count = 0;
    log.dropped = 0;
}

std::vector<std::string> lineLogLines(const LineLog& log,
                                      const std::vector<std::string>& prefixes) {
    std::vector<std::string> lines;
    for (int i = 0; i < log.count; ++i)
        if (startsWithOne(log.lines[i], prefixes))
            lines.emplace_back(log.lines[i]);
    // Added whatever the prefixes are, so a filtered list also shows that the log is incomplete.
    if (log.dropped != 0)
        lines.emplace_back(std::string("(") + log.name + " full: " + std::to_string(log.dropped) +
                           " calls not recorded)");
    return lines;
}

std::string lineLogText(const LineLog& log) {
    std::string text;
    for (const std::string& line : lineLogLines(log, {}))
        text += line + "\n";
    return text;
}

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& prefixes) {
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        if (startsWithOne(line.c_str(), prefixes))
            kept.push_back(line);
    return kept;
}

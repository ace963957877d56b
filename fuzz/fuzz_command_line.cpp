// Arbitrary command-line text through splitting, parsing and validation. Aborts when a guarantee
// that decoding relies on breaks: every slot non-negative after parsing, len at most 64, and every
// byte that decoding reads for X, Y and the buttons inside the 64-byte report buffer (the field
// bytes among the first len bytes, a button byte below len or byte 1).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "settings/command_line.h"
#include "settings/settings.h"

namespace {

constexpr int32_t kReportBufferSize = 64;

void require(bool condition) {
    if (!condition) {
        abort();
    }
}

// The bytes decoding reads for a field: from position div 8 on, `bytes` of them, none if 0 or less.
void requireFieldInside(int32_t position, int32_t bytes, int32_t len) {
    require(position >= 0);
    if (bytes <= 0) {
        return;
    }
    require(bytes <= 4);
    int32_t last = position / 8 + bytes - 1;
    require(last < len && last < kReportBufferSize);
}

void requireButtonInside(int32_t position, int32_t len) {
    require(position >= 0);
    int32_t byte = position / 8;
    require(byte < kReportBufferSize);
    require(byte < len || byte == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size); // stops at a NUL, as a C text

    CommandLineArguments arguments = splitCommandLine(text.c_str());
    require(arguments.count >= 0);
    Settings settings;
    parseCommandLine(arguments, settings);
    releaseCommandLine(arguments);
    for (const SettingKey& row : kSettingKeys) {
        require(settings.*row.slot >= 0);
    }

    DerivedLayout layout = validateSettings(settings);
    require(settings.len >= 0 && settings.len <= kReportBufferSize);
    requireFieldInside(settings.xp, layout.xBytes, settings.len);
    requireFieldInside(settings.yp, layout.yBytes, settings.len);
    requireButtonInside(settings.t1, settings.len);
    requireButtonInside(settings.t2, settings.len);
    requireButtonInside(settings.t3, settings.len);
    require(settings.dx >= 1 && settings.dx <= 32 && settings.dy >= 1 && settings.dy <= 32);
    require(settings.mx >= 8 && settings.my >= 8);
    return 0;
}

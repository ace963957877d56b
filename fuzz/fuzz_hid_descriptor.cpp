// libFuzzer target: arbitrary bytes as a report descriptor through the parser and the settings
// finder. The descriptor sits in a heap block of exactly its size, so AddressSanitizer reports
// any read past its end. A command line that the finder prints must mean to the program's own
// parser what the finder found, and must describe a report the program can read.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "probe/find_settings.h"
#include "probe/hid_descriptor.h"
#include "settings/command_line.h"
#include "settings/settings.h"

namespace {

HidDescriptor gDescriptor;

void check(bool condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "fuzz_hid_descriptor: %s\n", what);
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* exact = static_cast<uint8_t*>(malloc(size == 0 ? 1 : size));
    if (size > 0)
        memcpy(exact, data, size);
    char message[256];
    bool parsed = parseHidDescriptor(exact, size, gDescriptor, message, sizeof message);
    check(strlen(message) < sizeof message, "message not terminated");
    check(parsed || message[0] != '\0', "a refusal without a message");
    if (parsed) {
        FoundSettings found;
        char reason[400];
        DeviceAddress address = {0x1234, 0x5678, 1, 0, 0x81};
        if (findSettings(gDescriptor, address, found, reason, sizeof reason)) {
            const Settings& s = found.settings;
            check(s.len >= 1 && s.len <= 64, "length outside 1..64");
            check(s.xp % 8 == 0 && s.yp % 8 == 0, "a field off a byte boundary");
            check(s.vx >= 1 && s.vx <= 32 && s.vy >= 1 && s.vy <= 32, "a field width");
            check(s.xp + s.vx <= 8 * s.len && s.yp + s.vy <= 8 * s.len, "a field past the end");
            check(s.t1 < 8 * s.len && s.t2 < 8 * s.len && s.t3 < 8 * s.len, "a button past it");
            char line[256];
            formatCommandLine(s, line, sizeof line);
            CommandLineArguments arguments = splitCommandLine(line);
            Settings read;
            parseCommandLine(arguments, read);
            validateSettings(read);
            releaseCommandLine(arguments);
            for (const SettingKey& row : kSettingKeys)
                check(read.*row.slot == s.*row.slot || row.slot == &Settings::mx ||
                          row.slot == &Settings::my,
                      "the printed line means something else to the program");
            check(read.mx == (s.mx < 8 ? 8 : s.mx) && read.my == (s.my < 8 ? 8 : s.my),
                  "the maxima read back differ");
        } else {
            check(reason[0] != '\0', "a refusal without a sentence");
        }
    }
    free(exact);
    return 0;
}

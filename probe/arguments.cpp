// The probe's command-line check: options with their numbers, settings, and nothing else.
#include "probe/arguments.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// A whole decimal number from 1 to 2^31-1 (milliseconds and counts both fit).
bool positiveNumber(const char* text, int64_t& value) {
    // strtoll itself would accept leading blanks and a sign; asking for a digit first refuses "
    // 5", "+5" and empty text.
    if (text == nullptr || text[0] < '0' || text[0] > '9')
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would look
    // like a failure here.
    errno = 0;
    long long number = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || number <= 0 || number > 2147483647LL)
        return false;
    value = static_cast<int64_t>(number);
    return true;
}

const ProbeOption* findOption(const char* name, const ProbeOption* options, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (strcmp(name, options[i].name) == 0)
            return &options[i];
    return nullptr;
}

} // namespace

// Stores the options' numbers and packs the settings, in order, at the front of argv, with argc as
// their count. Parsing starts at argv[0], so the caller passes only the words after the command.
// On false argc is unchanged, but argv and some option values may already be altered.
bool takeArguments(const char* command, int& argc, char** argv, const ProbeOption* options,
                   int32_t optionCount) {
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] == '/') {
            // kept never passes i, so no unread word is overwritten.
            argv[kept++] = argv[i];
            continue;
        }
        const ProbeOption* option =
            word[0] == '-' ? findOption(word, options, optionCount) : nullptr;
        if (option == nullptr) {
            fprintf(stderr, "stylara-probe %s: \"%s\" is %s (see stylara-probe --help)\n", command,
                    word,
                    word[0] == '-' ? "no option of this command"
                                   : "neither an option nor a setting of the form /key:value");
            return false;
        }
        if (i + 1 >= argc || !positiveNumber(argv[i + 1], *option->value)) {
            fprintf(stderr, "stylara-probe %s: %s needs a whole number above 0%s%s%s\n", command,
                    word, i + 1 < argc ? ", not \"" : "", i + 1 < argc ? argv[i + 1] : "",
                    i + 1 < argc ? "\"" : "");
            return false;
        }
        // Steps over the number, which would otherwise be refused as a word of its own.
        ++i;
    }
    argc = kept;
    return true;
}

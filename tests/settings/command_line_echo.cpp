// Prints what the program's own command-line path makes of the arguments it was started with:
// one line "item <hex>" per item split out of GetCommandLineA (the program name first), then
// "vid <n>" as parsing stores it. Hex keeps blanks, tabs and line breaks visible.
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/win32.h"
#include "settings/command_line.h"
#include "settings/settings.h"

int main() {
    const char* text = GetCommandLineA();

    // A stand-in first item, so that the program's own name is split and shown like an argument.
    std::string named = std::string("name ") + text;
    CommandLineArguments items = splitCommandLine(named.c_str());
    for (int32_t i = 0; i < items.count; i++) {
        printf("item ");
        for (size_t j = 0; j < strlen(items.items[i]); j++) {
            printf("%02x", static_cast<unsigned char>(items.items[i][j]));
        }
        printf("\n");
    }
    releaseCommandLine(items);

    CommandLineArguments arguments = splitCommandLine(text);
    Settings settings;
    parseCommandLine(arguments, settings);
    releaseCommandLine(arguments);
    printf("vid %d\n", settings.vid);
    printf("same %d\n", GetCommandLineA() == text ? 1 : 0);
    return 0;
}

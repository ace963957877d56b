// stylara-probe: finds the settings of stylara for a USB pointing device.
#include <stdio.h>
#include <string.h>

#include "probe/commands.h"

namespace {

// Picks the subcommand from the first argument and hands the rest to its run function, whose
// return value becomes the exit code. With no argument at all, list runs. The usage text serves
// both the help request, on stdout, and an unknown command, on stderr.
const char kUsage[] =
    "usage: stylara-probe [list] [/vid:V /pid:P]\n"
    "       stylara-probe settings [/vid:V /pid:P /int:N]\n"
    "       stylara-probe watch [--count N] SETTINGS...\n"
    "       stylara-probe learn [--wait MS] [--quiet MS] [/vid:V /pid:P /int:N]\n"
    "       stylara-probe why SETTINGS...\n"
    "\n"
    "  list      every USB device with an interrupt IN endpoint: ids, strings, interfaces,\n"
    "            endpoints, kernel driver, and whether you may open it\n"
    "  settings  reads each HID interface's report descriptor and prints the stylara command\n"
    "            line that drives it, or says which part the settings cannot describe\n"
    "  watch     opens the device as stylara does with these settings and shows every report:\n"
    "            hex, decoded X, Y, buttons and the pixel; the pointer does not move\n"
    "  learn     a guided recording (three corners, each button) that finds the settings of a\n"
    "            device whose descriptor does not help\n"
    "  why       why stylara with these settings finds no usable device (and, on Wayland,\n"
    "            whether its pointer device can be created): one line for scripts on stdout\n"
    "\n"
    "Numbers are written as stylara takes them (0x1234, $1234, 4660). Exit codes: 0 found,\n"
    "1 no device or no access, 2 the device cannot be described in the settings, 64 a wrong\n"
    "command line. See stylara-probe(1).\n";

} // namespace

int main(int argc, char** argv) {
    const char* command = argc > 1 ? argv[1] : "list";
    // The subcommands get neither the program's name nor their own. For "stylara-probe watch
    // --count 5" argc is 4, so rest is 2 and args[0] is "--count". With no argument rest is 0 and
    // args points at the null that ends argv.
    int rest = argc > 1 ? argc - 2 : 0;
    char** args = argc > 1 ? argv + 2 : argv + 1;
    if (strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0 ||
        strcmp(command, "help") == 0) {
        fputs(kUsage, stdout);
        return kExitFound;
    }
    // Only the program's name is dropped here, since argv[1] is already a setting: "/vid:1 /pid:2"
    // gives list both of them, where rest and args would lose the first.
    if (command[0] == '/') // settings right away: list with a device filter
        return runList(argc - 1, argv + 1);
    if (strcmp(command, "list") == 0)
        return runList(rest, args);
    if (strcmp(command, "settings") == 0)
        return runSettings(rest, args);
    if (strcmp(command, "watch") == 0)
        return runWatch(rest, args);
    if (strcmp(command, "learn") == 0)
        return runLearn(rest, args);
    if (strcmp(command, "why") == 0)
        return runWhy(rest, args);
    // Reached only when no name matched, as each branch above returns.
    fprintf(stderr, "stylara-probe: unknown command \"%s\"\n%s", command, kUsage);
    return kExitUsage;
}

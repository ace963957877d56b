// stylara-probe settings: the command line for each HID interface, from its report descriptor.
#include <stdio.h>
#include <string.h>

#include "probe/arguments.h"
#include "probe/commands.h"
#include "probe/find_settings.h"
#include "probe/hid_descriptor.h"

// Turns each chosen HID interface's report descriptor into a command line for stylara. An
// interface passes through three steps, reading, parsing and finding the settings, and a failure
// in one prints its reason to stderr and moves on to the next interface. Results go to stdout, so
// they can be redirected without the messages. The counters gathered on the way decide the exit
// code.
int runSettings(int argc, char** argv) {
    if (!takeArguments("settings", argc, argv, nullptr, 0))
        return kExitUsage;
    DeviceChoice choice = readDeviceChoice(argc, argv);
    static Survey survey;
    static HidDescriptor descriptor;
    static uint8_t bytes[kReportDescriptorMax];
    surveyDevices(survey);
    int32_t found = 0;
    int32_t refused = 0;
    int32_t seen = 0;
    bool noAccess = false;
    for (InterfaceWalk w = {}; nextChosenInterface(choice, survey, w);) {
        const SurveyDevice& d = *w.device;
        const SurveyInterface& in = *w.surveyed;
        uint8_t endpoint = w.endpoint;
        if (in.interfaceClass != 0x03)
            continue;
        ++seen;
        char where[64];
        snprintf(where, sizeof where, "%03u/%03u %04x:%04x interface %u", d.bus, d.address,
                 d.vendor, d.product, in.number);
        char reason[400];
        int32_t length = readReportDescriptor(d, in, bytes, sizeof bytes, reason, sizeof reason);
        if (length < 0) {
            fprintf(stderr, "stylara-probe: %s: %s\n", where, reason);
            // The access help is printed once, for the first device that may not be opened;
            // further ones get only their reason line. The flag is set after the test, or the help
            // would never appear.
            if (!d.mayOpen && !noAccess)
                printAccessHelp(d);
            noAccess = noAccess || !d.mayOpen;
            continue;
        }
        if (!parseHidDescriptor(bytes, static_cast<size_t>(length), descriptor, reason,
                                sizeof reason)) {
            fprintf(stderr, "stylara-probe: %s: %s\n", where, reason);
            // The descriptor was read but could not be used, which counts apart from one that
            // could not be read: only this leads to kExitCannotDescribe.
            ++refused;
            continue;
        }
        FoundSettings settings;
        DeviceAddress address = {d.vendor, d.product, d.configuration, in.number, endpoint};
        if (!findSettings(descriptor, address, settings, reason, sizeof reason)) {
            fprintf(stderr, "stylara-probe: %s: %s\n", where, reason);
            ++refused;
            continue;
        }
        char line[256];
        formatCommandLine(settings.settings, line, sizeof line);
        char names[140];
        snprintf(names, sizeof names, "%s%s%s%s", d.manufacturer,
                 d.manufacturer[0] != '\0' && d.productName[0] != '\0' ? " " : "", d.productName,
                 d.manufacturer[0] != '\0' || d.productName[0] != '\0' ? ", " : "");
        printf("# %s: %sreport descriptor of %d bytes from %s\n%s%s\n", where, names, length,
               in.driver[0] != '\0' ? "sysfs" : "the device", settings.note, line);
        ++found;
    }
    // One success outweighs the failures: with one interface found and two refused the code is
    // still kExitFound. Refusals in turn outweigh interfaces that could not be read.
    if (found > 0)
        return kExitFound;
    if (refused > 0)
        return kExitCannotDescribe;
    // When HID interfaces were seen, each has already had its own message, so this one would be
    // false.
    if (seen == 0)
        fprintf(stderr, "stylara-probe: no HID interface with an interrupt IN endpoint%s\n",
                choice.vendor >= 0 || choice.product >= 0 ? " on the device named" : "");
    return kExitNoDevice;
}

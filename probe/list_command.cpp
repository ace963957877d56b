// stylara-probe list: the devices with an interrupt IN endpoint.
#include <stdio.h>

#include "probe/arguments.h"
#include "probe/commands.h"
#include "probe/survey_platform.h"

namespace {

// Prints the surveyed devices that pass the user's filter, as a tree of device, configuration,
// interfaces and endpoints. The arguments are checked first, so a wrong command line ends before
// the bus is scanned. The tree goes to stdout and the message for an empty result to stderr, and
// the exit code tells the two apart.
const char* className(uint8_t c) {
    switch (c) {
    case 0x03:
        return "HID";
    case 0x09:
        return "hub";
    case 0xFF:
        return "vendor";
    default:
        return "other";
    }
}

} // namespace

int runList(int argc, char** argv) {
    if (!takeArguments("list", argc, argv, nullptr, 0))
        return kExitUsage;
    DeviceChoice choice = readDeviceChoice(argc, argv);
    static Survey survey;
    surveyDevices(survey);
    int32_t shown = 0;
    for (int32_t n = 0; n < survey.count; ++n) {
        const SurveyDevice& d = survey.devices[n];
        if (!chosenDevice(choice, d))
            continue;
        // Counts the devices that passed the filter, not those surveyed, so a filter that matches
        // nothing ends in kExitNoDevice even with other devices plugged in.
        ++shown;
        printf("%03u/%03u  %04x:%04x  %s%s%s\n", d.bus, d.address, d.vendor, d.product,
               d.manufacturer[0] != '\0' ? d.manufacturer : "(no maker)",
               d.productName[0] != '\0' ? " / " : "", d.productName);
        printf("    configuration %u, %s\n", d.configuration,
               d.mayOpen ? "this user may open it" : "this user may NOT open it");
        for (int32_t i = 0; i < d.interfaceCount; ++i) {
            const SurveyInterface& in = d.interfaces[i];
            printf("    interface %u: class 0x%02x (%s), subclass %u, protocol %u, %s\n", in.number,
                   in.interfaceClass, className(in.interfaceClass), in.subClass, in.protocol,
                   in.driver[0] != '\0' ? in.driver : kNoDriverText);
            for (int32_t e = 0; e < in.endpointCount; ++e) {
                const SurveyEndpoint& ep = in.endpoints[e];
                // Indexed by the low two bits of the endpoint's attributes, so the order is fixed
                // by USB. Attributes 0x03 with address 0x81 print as "endpoint 0x81 interrupt IN":
                // bit 7 of the address is the direction.
                static const char* const kTypes[4] = {"control", "isochronous", "bulk",
                                                      "interrupt"};
                printf("        endpoint 0x%02x %s %s, %u bytes, interval %u\n", ep.address,
                       kTypes[ep.attributes & 3u], (ep.address & 0x80u) != 0 ? "IN" : "OUT",
                       ep.maxPacketSize, ep.interval);
            }
        }
    }
    if (shown == 0) {
        fprintf(stderr, "stylara-probe: no USB device with an interrupt IN endpoint%s\n",
                choice.vendor >= 0 || choice.product >= 0 ? " matches the ids given" : "");
        return kExitNoDevice;
    }
    return kExitFound;
}

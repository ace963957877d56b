// stylara-probe why <settings>: why the program with these settings would find no usable device,
// and in a Wayland session whether its pointer device can be made. Looks only (the survey and
// an open of /dev/uinput, no request to any device), so a script may ask it after the program
// ended with exit code 1. One line per finding on standard output, words a script can take
// apart; the same in a sentence on standard error.
#include <stdio.h>

#include "probe/arguments.h"
#include "probe/commands.h"
#include "probe/session.h"
#include "probe/usb_survey.h"
#include "probe/why_pointer.h"
#include "settings/settings.h"

namespace {

int reportDevice() {
    DeviceDiagnosis why = diagnoseDevice();
    uint32_t vendor = static_cast<uint32_t>(gSettings.vid) & 0xFFFFu;
    uint32_t product = static_cast<uint32_t>(gSettings.pid) & 0xFFFFu;
    switch (why.cause) {
    case DeviceCause::missing:
        printf("missing %04x:%04x\n", vendor, product);
        fprintf(stderr, "stylara-probe: no USB device %04x:%04x is plugged in\n", vendor, product);
        return kExitNoDevice;
    case DeviceCause::noAccess:
        printf("no-access %04x:%04x %03u/%03u %d\n", vendor, product, why.device->bus,
               why.device->address, gSettings.intf);
        printAccessHelp(*why.device);
        return kExitNoDevice;
    case DeviceCause::held:
        printf("held %04x:%04x %s:%u.%u %s\n", vendor, product, why.device->sysfsName,
               why.device->configuration, why.held->number, why.held->driver);
        printHeldHelp(*why.device, *why.held);
        return kExitNoDevice;
    case DeviceCause::nothing:
        break;
    }
    printf("usable %04x:%04x %d\n", vendor, product, gSettings.intf);
    fprintf(stderr,
            "stylara-probe: %04x:%04x is plugged in, open to you and not held by a kernel "
            "driver; if the program still finds it unusable, the device refuses configuration "
            "%d or interface %d (see `stylara-probe list` for what it has)\n",
            vendor, product, gSettings.cfg, gSettings.intf);
    return kExitFound;
}

} // namespace

int runWhy(int argc, char** argv) {
    if (!takeArguments("why", argc, argv, nullptr, 0))
        return kExitUsage;
    CommandLineArguments arguments = {argc, argv};
    parseCommandLine(arguments, gSettings);
    gLayout = validateSettings(gSettings);
    int code = reportDevice();
    reportPointerDevice();
    return code;
}

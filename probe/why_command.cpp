// stylara-probe why <settings>: why the program with these settings would find no usable device,
// and in a Wayland session whether its pointer device can be made. Looks only (the survey and
// an open of /dev/uinput, no request to any device), so a script may ask it after the program
// ended with exit code 1. One line per finding on standard output, words a script can take
// apart; the same in a sentence on standard error.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/desktop_choice.h"
#include "probe/arguments.h"
#include "probe/commands.h"
#include "probe/session.h"
#include "probe/usb_survey.h"
#include "settings/settings.h"

namespace {

// The pointer service's socket: where the program turns when /dev/uinput is not open to it.
const char kPointerServiceSocket[] = "/run/stylara/pointer.socket";

bool waylandSession() {
    const DesktopTable* candidates[kMaxDesktopCandidates] = {};
    desktopCandidates(getenv("STYLARA_DESKTOP"), getenv("WAYLAND_DISPLAY"), getenv("DISPLAY"),
                      candidates);
    return candidates[0] == &kWaylandDesktop;
}

// "uinput" when this user may write /dev/uinput, "service" when the pointer service listens,
// "none" when neither: then the pointer device cannot be created.
const char* pointerWay() {
    int fd = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return "uinput";
    }
    return access(kPointerServiceSocket, F_OK) == 0 ? "service" : "none";
}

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
        printf("no-access %04x:%04x %03u/%03u\n", vendor, product, why.device->bus,
               why.device->address);
        printAccessHelp(*why.device);
        return kExitNoDevice;
    case DeviceCause::held:
        printf("held %04x:%04x %s:%u.%u %s\n", vendor, product, why.device->sysfsName,
               why.device->configuration, why.interface->number, why.interface->driver);
        printHeldHelp(*why.device, *why.interface);
        return kExitNoDevice;
    case DeviceCause::nothing:
        break;
    }
    printf("usable %04x:%04x\n", vendor, product);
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
    if (waylandSession()) {
        const char* way = pointerWay();
        printf("pointer %s\n", way);
        if (way[0] == 'n')
            fprintf(stderr,
                    "stylara-probe: in this Wayland session the pointer device cannot be created "
                    "(/dev/uinput is not open to you and no pointer service listens at %s)\n",
                    kPointerServiceSocket);
    }
    return code;
}

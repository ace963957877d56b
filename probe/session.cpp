// The device session of watch and learn: opening and explaining a failure (the stop request and
// the clock are each system's own: session_linux.cpp, session_windows.cpp).
#include "probe/session.h"

#include <stdio.h>
#include <string.h>

#include "probe/usb_survey.h"
#include "settings/settings.h"
#include "usb/device_link.h"

namespace {

// Why openDevice failed, told from what the survey sees of the device named.
void explainOpenFailure() {
    DeviceDiagnosis why = diagnoseDevice();
    // Each case uses only the pointers diagnoseDevice sets for it: none when missing, the
    // interface only when held.
    switch (why.cause) {
    case DeviceCause::missing:
        fprintf(stderr, "stylara-probe: no USB device %04x:%04x is plugged in\n",
                static_cast<uint32_t>(gSettings.vid), static_cast<uint32_t>(gSettings.pid));
        return;
    case DeviceCause::noAccess:
        printAccessHelp(*why.device);
        return;
    case DeviceCause::held:
        printHeldHelp(*why.device, *why.held);
        return;
    case DeviceCause::nothing:
        fprintf(stderr,
                "stylara-probe: %04x:%04x refused configuration %d or interface %d (see "
                "`stylara-probe list` for what it has)\n",
                why.device->vendor, why.device->product, gSettings.cfg, gSettings.intf);
        return;
    }
}

} // namespace

DeviceDiagnosis diagnoseDevice() {
    // Static because the returned diagnosis points into it; a local survey would be gone by the
    // time the caller prints from it.
    static Survey survey;
    surveyDevices(survey);
    for (int32_t n = 0; n < survey.count; ++n) {
        const SurveyDevice& d = survey.devices[n];
        if (d.vendor != gSettings.vid || d.product != gSettings.pid)
            continue;
        // Access is judged before drivers, so a device that is both closed to this user and held
        // by a driver is reported as noAccess.
        if (!d.mayOpen)
            return {DeviceCause::noAccess, &d, nullptr};
        // An interface held through usbfs belongs to a user-space program, not to a kernel driver,
        // so it does not count as held.
        for (int32_t i = 0; i < d.interfaceCount; ++i)
            if (d.interfaces[i].number == gSettings.intf && d.interfaces[i].driver[0] != '\0' &&
                strcmp(d.interfaces[i].driver, "usbfs") != 0)
                return {DeviceCause::held, &d, &d.interfaces[i]};
        return {DeviceCause::nothing, &d, nullptr};
    }
    return {DeviceCause::missing, nullptr, nullptr};
}

bool openSessionDevice() {
    // The survey runs only after a failed open, so a successful start pays nothing for the
    // diagnosis.
    if (openDevice(gDeviceLink))
        return true;
    explainOpenFailure();
    return false;
}

void closeSessionDevice() {
    closeDevice(gDeviceLink);
}

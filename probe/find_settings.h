// From a parsed report descriptor to the settings that describe its pointer report, or the
// sentence that says why the settings cannot describe it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "probe/hid_descriptor.h"
#include "settings/settings.h"

// What the device itself tells beyond its descriptor: ids, configuration, interface, endpoint.
struct DeviceAddress {
    uint16_t vendor;
    uint16_t product;
    uint8_t configuration;
    uint8_t interfaceNumber;
    uint8_t endpoint;
};

constexpr int kFoundNoteSize = 1024;

struct FoundSettings {
    Settings settings;         // the 22 settings: defaults, with the found ones over them
    char note[kFoundNoteSize]; // what was found where, a few lines each starting with "# "
};

// The 22 defaults, with the device's ids, configuration, interface and endpoint over them.
void startSettings(const DeviceAddress& address, Settings& settings);

// True with the settings; false with one plain sentence in `reason` (which field and why).
bool findSettings(const HidDescriptor& descriptor, const DeviceAddress& address,
                  FoundSettings& found, char* reason, size_t reasonSize);

// The command line of the 16 settings that describe a device, ready to paste:
// "stylara /vid:0x172F /pid:0x0032 /cfg:1 /int:0 /end:0x81 /len:8 /rep:0x10 /xp:16 ...".
void formatCommandLine(const Settings& settings, char* text, size_t textSize);

// What the survey learns of a device from the system rather than from libusb 0.1: one piece per
// system (usb_survey_linux.cpp reads sysfs and the device node, usb_survey_windows.cpp asks the
// device through the library), chosen by the build.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "probe/usb_survey.h"

// Fills the maker and product strings, the driver of each interface and whether this user may
// open the device, for a device whose ids, configuration and interfaces are known.
void lookUpDevice(SurveyDevice& device);

// The report descriptor as the system's own driver read it while that driver holds the
// interface: its length, or -1 when the system does not give it.
int32_t readHeldDescriptor(const SurveyDevice& device, const SurveyInterface& surveyed,
                           uint8_t* bytes, size_t size);

// The device as the user finds it on this system ("/dev/bus/usb/001/002").
void deviceName(const SurveyDevice& device, char* name, size_t size);

// Why a device the user may not open cannot be asked ("permission denied").
extern const char kNoAccessCause[];

// What list says of an interface no driver is known to hold.
extern const char kNoDriverText[];

// Copies as much of `source` as fits, always terminated.
void copyText(char* target, size_t size, const char* source);

// The link to the one USB device served, over libusb 0.1.
#pragma once

#include <stdint.h>

struct usb_dev_handle;

struct DeviceLink {
    usb_dev_handle* handle;   // from usb_open; null until openDevice succeeds
    uint16_t interfaceNumber; // the interface claimed: low 16 bits of the "int" setting
};

constexpr int kReportBufferSize = 64;

// Receives every transfer; zero at start and never cleared.
extern uint8_t gReportBuffer[kReportBufferSize];
extern DeviceLink gDeviceLink;

// Finds, opens and prepares the device named by the settings; false when none could be used.
bool openDevice(DeviceLink& link);
// One interrupt read of len bytes into gReportBuffer; the count as a signed 16-bit number.
int16_t readReport(const DeviceLink& link);
// Releases the interface and closes the device.
void closeDevice(DeviceLink& link);

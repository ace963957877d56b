// What the probe learns about the USB devices: from libusb 0.1 (ids, configurations, interfaces,
// endpoints) and from the system (survey_platform.h; on Linux sysfs: maker and product strings,
// the kernel driver of each interface, the report descriptor that the kernel read; on Windows the
// device's own strings, through the library).
#pragma once

#include <stddef.h>
#include <stdint.h>

struct usb_device;

constexpr int kSurveyMaxInterfaces = 8;
constexpr int kSurveyMaxEndpoints = 4;
constexpr int kSurveyMaxDevices = 64;
constexpr size_t kReportDescriptorMax = 4096;

struct SurveyEndpoint {
    uint8_t address;
    uint8_t attributes; // bits 0-1: 3 = interrupt
    uint16_t maxPacketSize;
    uint8_t interval;
};

struct SurveyInterface {
    uint8_t number;
    uint8_t interfaceClass;
    uint8_t subClass;
    uint8_t protocol;
    int32_t endpointCount;
    SurveyEndpoint endpoints[kSurveyMaxEndpoints];
    uint16_t reportDescriptorLength; // from the HID class descriptor, 0 when none
    char driver[32];                 // kernel driver holding it, "" when none or not known
};

struct SurveyDevice {
    struct usb_device* device; // the library's record, for usb_open
    uint8_t bus;
    uint8_t address;
    uint16_t vendor;
    uint16_t product;
    uint8_t configuration; // value of the first configuration
    int32_t interfaceCount;
    SurveyInterface interfaces[kSurveyMaxInterfaces];
    char manufacturer[64];
    char productName[64];
    char sysfsName[32]; // "1-2", "" when sysfs does not know the device (always on Windows)
    bool mayOpen;       // Linux: the device node opens for reading and writing; Windows: the
                        // library opens the device (it is bound to WinUSB)
};

struct Survey {
    int32_t count;
    SurveyDevice devices[kSurveyMaxDevices];
};

// Every device with at least one interrupt IN endpoint, in the library's bus and device order.
void surveyDevices(Survey& survey);

// The first interrupt IN endpoint of an interface, 0 when it has none.
uint8_t interruptInEndpoint(const SurveyInterface& surveyed);

// The report descriptor of a HID interface: from sysfs while a kernel driver holds it, else by a
// GET_DESCRIPTOR request. The length read, or -1 with a sentence in `reason`.
int32_t readReportDescriptor(const SurveyDevice& device, const SurveyInterface& surveyed,
                             uint8_t* bytes, size_t size, char* reason, size_t reasonSize);

// Sentences for the user when a device cannot be used: the udev rule that gives access (on
// Windows: the WinUSB driver), and what frees an interface a kernel driver holds. Each system's
// piece has its own.
void printAccessHelp(const SurveyDevice& device);
void printHeldHelp(const SurveyDevice& device, const SurveyInterface& surveyed);

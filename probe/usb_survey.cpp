// Walking libusb 0.1's device list, the system's piece (survey_platform.h) looking each device
// up, and asking a device for its report descriptor.
#include "probe/usb_survey.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <usb.h>

#include "probe/survey_platform.h"

namespace {

// wDescriptorLength of the report descriptor in the HID class descriptor (type 0x21) that
// follows the interface descriptor.
uint16_t hidReportLength(const usb_interface_descriptor& alt) {
    const unsigned char* extra = alt.extra;
    int32_t length = alt.extralen;
    // Steps from descriptor to descriptor by the length byte each starts with. A length below 2
    // ends the walk, since 0 would never advance and 1 leaves no room for the type byte.
    for (int32_t at = 0; extra != nullptr && at + 2 <= length && extra[at] >= 2; at += extra[at]) {
        int32_t size = extra[at];
        // The descriptor claims more bytes than are left, so nothing from here on can be read.
        if (at + size > length)
            break;
        if (extra[at + 1] != 0x21 || size < 9)
            continue;
        // bNumDescriptors at 5, then (type, length) pairs from 6.
        for (int32_t d = 0; d < extra[at + 5] && at + 9 + 3 * d <= at + size; ++d)
            if (extra[at + 6 + 3 * d] == 0x22)
                return static_cast<uint16_t>(extra[at + 7 + 3 * d] | (extra[at + 8 + 3 * d] << 8));
    }
    return 0;
}

bool takeDevice(usb_bus* bus, struct usb_device* dev, SurveyDevice& d) {
    // The slot may still hold a device that was turned down before, because surveyDevices reuses
    // it until one is accepted. Clearing it also starts the counts at 0.
    memset(&d, 0, sizeof d);
    d.device = dev;
    d.bus = static_cast<uint8_t>(atoi(bus->dirname));
    d.address = static_cast<uint8_t>(atoi(dev->filename));
    d.vendor = dev->descriptor.idVendor;
    d.product = dev->descriptor.idProduct;
    if (dev->config == nullptr || dev->descriptor.bNumConfigurations == 0)
        return false;
    // Only the first configuration is looked at, and below only the first alternate setting of
    // each interface.
    const usb_config_descriptor& config = dev->config[0];
    d.configuration = config.bConfigurationValue;
    bool interruptIn = false;
    for (int32_t n = 0; n < config.bNumInterfaces && d.interfaceCount < kSurveyMaxInterfaces; ++n) {
        if (config.interface == nullptr || config.interface[n].num_altsetting < 1)
            continue;
        const usb_interface_descriptor& alt = config.interface[n].altsetting[0];
        SurveyInterface& i = d.interfaces[d.interfaceCount++];
        i.number = alt.bInterfaceNumber;
        i.interfaceClass = alt.bInterfaceClass;
        i.subClass = alt.bInterfaceSubClass;
        i.protocol = alt.bInterfaceProtocol;
        i.reportDescriptorLength = hidReportLength(alt);
        for (int32_t e = 0; e < alt.bNumEndpoints && i.endpointCount < kSurveyMaxEndpoints; ++e) {
            const usb_endpoint_descriptor& ep = alt.endpoint[e];
            i.endpoints[i.endpointCount++] = {ep.bEndpointAddress, ep.bmAttributes,
                                              ep.wMaxPacketSize, ep.bInterval};
        }
        interruptIn = interruptIn || interruptInEndpoint(i) != 0;
    }
    if (!interruptIn)
        return false;
    // Comes last because it needs the ids and interfaces filled in above, and devices without an
    // interrupt IN endpoint are spared the lookup.
    lookUpDevice(d);
    return true;
}

} // namespace

void copyText(char* target, size_t size, const char* source) {
    // One byte is kept for the terminator: size 4 and "abcdef" give "abc". The size must be at
    // least 1, since 0 - 1 wraps around in size_t.
    size_t n = strnlen(source, size - 1);
    memcpy(target, source, n);
    target[n] = '\0';
}

uint8_t interruptInEndpoint(const SurveyInterface& surveyed) {
    for (int32_t e = 0; e < surveyed.endpointCount; ++e) {
        const SurveyEndpoint& ep = surveyed.endpoints[e];
        // Transfer type 3 is interrupt and bit 7 set means IN. A match is therefore 0x80 or more,
        // which leaves 0 free to mean that there is none.
        if ((ep.attributes & 3u) == 3u && (ep.address & 0x80u) != 0)
            return ep.address;
    }
    return 0;
}

void surveyDevices(Survey& survey) {
    survey.count = 0;
    // libusb 0.1 needs this order: set up the library, find the busses, then the devices on them.
    usb_init();
    usb_find_busses();
    usb_find_devices();
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next)
        for (struct usb_device* dev = bus->devices; dev != nullptr; dev = dev->next)
            if (survey.count < kSurveyMaxDevices &&
                takeDevice(bus, dev, survey.devices[survey.count]))
                ++survey.count;
}

int32_t readReportDescriptor(const SurveyDevice& d, const SurveyInterface& i, uint8_t* bytes,
                             size_t size, char* reason, size_t reasonSize) {
    // A system copy is tried first for a held interface, and needs no open. If there is none, the
    // device itself is asked.
    if (i.driver[0] != '\0') {
        int32_t got = readHeldDescriptor(d, i, bytes, size);
        if (got > 0)
            return got;
    }
    char name[64];
    deviceName(d, name, sizeof name);
    if (!d.mayOpen) {
        snprintf(reason, reasonSize, "cannot open %s to ask for the report descriptor (%s)", name,
                 kNoAccessCause);
        return -1;
    }
    usb_dev_handle* handle = usb_open(d.device);
    if (handle == nullptr) {
        snprintf(reason, reasonSize, "cannot open %s", name);
        return -1;
    }
    // GET_DESCRIPTOR (6) of the report descriptor (type 0x22), to the interface.
    int length = i.reportDescriptorLength != 0 ? i.reportDescriptorLength : 4096;
    // Never asks for more than the buffer holds: with no length known and a buffer of 1024 bytes,
    // 4096 becomes 1024.
    if (static_cast<size_t>(length) > size)
        length = static_cast<int>(size);
    // The value carries the descriptor type in its high byte and index 0 in its low byte, 0x2200.
    // The device has 1000 ms to answer.
    int got = usb_control_msg(handle, USB_ENDPOINT_IN | USB_TYPE_STANDARD | USB_RECIP_INTERFACE,
                              USB_REQ_GET_DESCRIPTOR, 0x22 << 8, i.number,
                              reinterpret_cast<char*>(bytes), length, 1000);
    usb_close(handle);
    // libusb 0.1 returns a negated errno value, so it is turned positive again for strerror.
    if (got < 0) {
        snprintf(reason, reasonSize,
                 "the device refused the report descriptor of interface %u (%s)", i.number,
                 strerror(-got));
        return -1;
    }
    return got;
}

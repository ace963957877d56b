// The survey's Windows piece. Windows names no driver through libusb, and keeps the report
// descriptor its HID driver read to itself: what the probe learns of a device it learns by opening
// it through the library, which works once the device is bound to WinUSB, and asking it for its
// maker and product strings.
#include <stdio.h>
#include <string.h>

#include <usb.h>

#include "probe/survey_platform.h"

const char kNoAccessCause[] = "it is not bound to WinUSB, or another program holds it";
const char kNoDriverText[] = "driver: see Device Manager";

namespace {

// String descriptor `index` in the device's first language, as text: each UTF-16 unit below 128
// as it is, any other as '?'; "" when the device has none or refuses.
void readString(usb_dev_handle* handle, uint8_t index, char* text, size_t size) {
    text[0] = '\0';
    if (index == 0)
        return;
    unsigned char bytes[255];
    int got = usb_control_msg(handle, USB_ENDPOINT_IN | USB_TYPE_STANDARD | USB_RECIP_DEVICE,
                              USB_REQ_GET_DESCRIPTOR, USB_DT_STRING << 8, 0,
                              reinterpret_cast<char*>(bytes), sizeof bytes, 1000);
    if (got < 4 || bytes[1] != USB_DT_STRING)
        return;
    int language = bytes[2] | (bytes[3] << 8);
    got = usb_control_msg(handle, USB_ENDPOINT_IN | USB_TYPE_STANDARD | USB_RECIP_DEVICE,
                          USB_REQ_GET_DESCRIPTOR, (USB_DT_STRING << 8) | index, language,
                          reinterpret_cast<char*>(bytes), sizeof bytes, 1000);
    if (got < 2 || bytes[1] != USB_DT_STRING)
        return;
    int length = bytes[0] < got ? bytes[0] : got;
    size_t n = 0;
    for (int at = 2; at + 1 < length && n + 1 < size; at += 2) {
        int unit = bytes[at] | (bytes[at + 1] << 8);
        text[n++] = unit >= 0x20 && unit < 0x7F ? static_cast<char>(unit) : '?';
    }
    text[n] = '\0';
}

} // namespace

void lookUpDevice(SurveyDevice& d) {
    usb_dev_handle* handle = usb_open(d.device);
    d.mayOpen = handle != nullptr;
    if (handle == nullptr)
        return;
    readString(handle, d.device->descriptor.iManufacturer, d.manufacturer, sizeof d.manufacturer);
    readString(handle, d.device->descriptor.iProduct, d.productName, sizeof d.productName);
    usb_close(handle);
}

int32_t readHeldDescriptor(const SurveyDevice&, const SurveyInterface&, uint8_t*, size_t) {
    return -1;
}

void deviceName(const SurveyDevice& d, char* name, size_t size) {
    snprintf(name, size, "USB device %04x:%04x", d.vendor, d.product);
}

void printAccessHelp(const SurveyDevice& d) {
    fprintf(stderr,
            "stylara-probe: cannot open USB device %04x:%04x. Bind it to the WinUSB driver (with "
            "Zadig, section 1 of README.txt), unplug it and plug it in again; end any other "
            "program that uses it.\n",
            d.vendor, d.product);
}

// Windows names no driver, so no interface is ever found held: the access help says it all.
void printHeldHelp(const SurveyDevice& d, const SurveyInterface&) {
    printAccessHelp(d);
}

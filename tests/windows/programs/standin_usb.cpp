// A stand-in libusb0.dll for the tests under Wine, where no Windows program sees a USB device.
//
// It offers one bus with one device whose IDs come from STYLARA_STANDIN_DEVICE ("172f:0032";
// unset or "none": no device; "172f:0032 unbound": a device that usb_open refuses, as libusb
// refuses one that is not bound to WinUSB). The device has one configuration with one HID
// interface (0) and its interrupt IN endpoint 0x81 of 8 bytes; the maker's and product's strings
// are "Stylara Test" and "Pen 8"; the report descriptor it announces and answers to GET_DESCRIPTOR
// is the hex of STYLARA_STANDIN_REPORT_DESCRIPTOR (unset: it refuses that request). Every call is
// appended to the file named by STYLARA_STANDIN_LOG, one line each ("usb_interrupt_read ep=0x81
// size=8 timeout=500 = 8"). Reads take the next line of the file named by STYLARA_STANDIN_FEED,
// which the test appends to while the program runs:
//     report 10 01 88 13 b8 0b 00 00      the read brings these bytes (hex)
// A read that finds no new line within its time-out (0: none) gives -ETIMEDOUT.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Before <windows.h>, which defines `interface`, the name of a member of the configuration.
#include "usb.h"

#include <windows.h>
#undef interface

struct usb_dev_handle {
    int open;
};

namespace {

usb_bus gBus;
usb_device gDevice;
usb_dev_handle gHandle;
long gFeedOffset = 0;

// The device's one configuration: interface 0, HID (its class descriptor in the extra bytes),
// endpoint 0x81.
usb_endpoint_descriptor gEndpoint = {7, 5, 0x81, 3, 8, 10, 0, 0, nullptr, 0};
unsigned char gHidDescriptor[9] = {9, 0x21, 0x11, 0x01, 0, 1, 0x22, 0, 0};
usb_interface_descriptor gAlternate = {9, 4, 0, 0, 1, 3, 0, 0, 0, &gEndpoint, gHidDescriptor, 9};
usb_interface gInterface = {&gAlternate, 1};
usb_config_descriptor gConfig = {9, 2, 34, 1, 1, 0, 0x80, 50, &gInterface, nullptr, 0};

// The report descriptor from the environment; its length, -1 when none is given.
int reportDescriptor(unsigned char* bytes, int size) {
    const char* hex = getenv("STYLARA_STANDIN_REPORT_DESCRIPTOR");
    if (hex == nullptr)
        return -1;
    int count = 0;
    for (const char* at = hex; at[0] != '\0' && at[1] != '\0' && count < size; at += 2) {
        unsigned value = 0;
        if (sscanf(at, "%2x", &value) != 1)
            break;
        bytes[count++] = static_cast<unsigned char>(value);
    }
    return count;
}

// A string descriptor: the UTF-16 units of `text` after the two header bytes.
int stringDescriptor(const char* text, char* bytes, int size) {
    int length = 2 + 2 * static_cast<int>(strlen(text));
    if (length > size || length > 255)
        return -EOVERFLOW;
    bytes[0] = static_cast<char>(length);
    bytes[1] = 3;
    for (int i = 0; text[i] != '\0'; ++i) {
        bytes[2 + 2 * i] = text[i];
        bytes[3 + 2 * i] = 0;
    }
    return length;
}

void logCall(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logCall(const char* format, ...) {
    const char* path = getenv("STYLARA_STANDIN_LOG");
    FILE* log = path != nullptr ? fopen(path, "a") : nullptr;
    if (log == nullptr)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(log, format, args);
    va_end(args);
    fputc('\n', log);
    fclose(log);
}

bool deviceScripted(unsigned* vendor, unsigned* product) {
    const char* ids = getenv("STYLARA_STANDIN_DEVICE");
    return ids != nullptr && sscanf(ids, "%x:%x", vendor, product) == 2;
}

bool deviceUnbound() {
    const char* ids = getenv("STYLARA_STANDIN_DEVICE");
    return ids != nullptr && strstr(ids, " unbound") != nullptr;
}

// The next whole line of the feed, if there is one.
bool nextFeedLine(char* line, int size) {
    const char* path = getenv("STYLARA_STANDIN_FEED");
    FILE* feed = path != nullptr ? fopen(path, "rb") : nullptr;
    if (feed == nullptr)
        return false;
    bool got = false;
    if (fseek(feed, gFeedOffset, SEEK_SET) == 0 && fgets(line, size, feed) != nullptr &&
        strchr(line, '\n') != nullptr) {
        gFeedOffset = ftell(feed);
        got = true;
    }
    fclose(feed);
    return got;
}

int parseReport(const char* line, char* bytes, int size) {
    if (strncmp(line, "report", 6) != 0)
        return -EINVAL;
    int count = 0;
    const char* at = line + 6;
    for (;;) {
        char* end = nullptr;
        unsigned long value = strtoul(at, &end, 16);
        if (end == at)
            return count;
        if (count < size)
            bytes[count] = static_cast<char>(value);
        ++count;
        at = end;
    }
}

} // namespace

extern "C" {

void usb_init(void) {
    logCall("usb_init");
}

int usb_find_busses(void) {
    logCall("usb_find_busses = 1");
    return 1;
}

int usb_find_devices(void) {
    unsigned vendor = 0;
    unsigned product = 0;
    int count = deviceScripted(&vendor, &product) ? 1 : 0;
    logCall("usb_find_devices = %d", count);
    return count;
}

struct usb_bus* usb_get_busses(void) {
    unsigned vendor = 0;
    unsigned product = 0;
    strcpy(gBus.dirname, "001");
    gBus.devices = nullptr;
    if (deviceScripted(&vendor, &product)) {
        strcpy(gDevice.filename, "002");
        gDevice.bus = &gBus;
        gDevice.descriptor.idVendor = static_cast<uint16_t>(vendor);
        gDevice.descriptor.idProduct = static_cast<uint16_t>(product);
        gDevice.descriptor.iManufacturer = 1;
        gDevice.descriptor.iProduct = 2;
        gDevice.descriptor.bNumConfigurations = 1;
        unsigned char bytes[4096];
        int length = reportDescriptor(bytes, sizeof bytes);
        gHidDescriptor[7] = static_cast<unsigned char>(length < 0 ? 0 : length & 0xFF);
        gHidDescriptor[8] = static_cast<unsigned char>(length < 0 ? 0 : length >> 8);
        gDevice.config = &gConfig;
        gBus.devices = &gDevice;
    }
    logCall("usb_get_busses");
    return &gBus;
}

usb_dev_handle* usb_open(struct usb_device* dev) {
    bool refused = deviceUnbound();
    logCall("usb_open %04x:%04x%s", dev->descriptor.idVendor, dev->descriptor.idProduct,
            refused ? " = refused" : "");
    if (refused)
        return nullptr;
    gHandle.open = 1;
    return &gHandle;
}

int usb_close(usb_dev_handle* dev) {
    logCall("usb_close");
    dev->open = 0;
    return 0;
}

int usb_set_configuration(usb_dev_handle*, int configuration) {
    logCall("usb_set_configuration %d", configuration);
    return 0;
}

int usb_claim_interface(usb_dev_handle*, int interfaceNumber) {
    logCall("usb_claim_interface %d", interfaceNumber);
    return 0;
}

int usb_release_interface(usb_dev_handle*, int interfaceNumber) {
    logCall("usb_release_interface %d", interfaceNumber);
    return 0;
}

int usb_resetep(usb_dev_handle*, unsigned int ep) {
    logCall("usb_resetep 0x%x", ep);
    return 0;
}

int usb_clear_halt(usb_dev_handle*, unsigned int ep) {
    logCall("usb_clear_halt 0x%x", ep);
    return 0;
}

int usb_interrupt_read(usb_dev_handle*, int ep, char* bytes, int size, int timeout) {
    char line[512];
    DWORD start = GetTickCount();
    int result = -ETIMEDOUT;
    for (;;) {
        if (nextFeedLine(line, sizeof line)) {
            result = parseReport(line, bytes, size);
            break;
        }
        if (timeout != 0 && GetTickCount() - start >= static_cast<DWORD>(timeout))
            break;
        Sleep(5);
    }
    logCall("usb_interrupt_read ep=0x%x size=%d timeout=%d = %d", static_cast<unsigned>(ep), size,
            timeout, result);
    return result;
}

// GET_DESCRIPTOR of the strings (language 0x0409, maker 1, product 2) and of the report
// descriptor (interface 0); every other request is refused as a stall.
int usb_control_msg(usb_dev_handle*, int requesttype, int request, int value, int index,
                    char* bytes, int size, int timeout) {
    int result = -EPIPE;
    if (requesttype == 0x80 && request == 6 && value == 0x0300 && size >= 4) {
        const char languages[4] = {4, 3, 0x09, 0x04};
        memcpy(bytes, languages, 4);
        result = 4;
    } else if (requesttype == 0x80 && request == 6 && value == 0x0301 && index == 0x0409)
        result = stringDescriptor("Stylara Test", bytes, size);
    else if (requesttype == 0x80 && request == 6 && value == 0x0302 && index == 0x0409)
        result = stringDescriptor("Pen 8", bytes, size);
    else if (requesttype == 0x81 && request == 6 && value == 0x2200 && index == 0) {
        unsigned char descriptor[4096];
        int length = reportDescriptor(descriptor, sizeof descriptor);
        if (length >= 0) {
            result = length < size ? length : size;
            memcpy(bytes, descriptor, static_cast<size_t>(result));
        }
    }
    logCall("usb_control_msg 0x%02x %d 0x%04x %d size=%d timeout=%d = %d", requesttype, request,
            value, index, size, timeout, result);
    return result;
}

} // extern "C"

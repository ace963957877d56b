// A stand-in libusb0.dll for the tests under Wine, where no Windows program sees a USB device.
//
// It offers one bus with one device whose IDs come from STYLARA_STANDIN_DEVICE ("172f:0032";
// unset or "none": no device). Every call is appended to the file named by STYLARA_STANDIN_LOG,
// one line each ("usb_interrupt_read ep=0x81 size=8 timeout=500 = 8"). Reads take the next line
// of the file named by STYLARA_STANDIN_FEED, which the test appends to while the program runs:
//     report 10 01 88 13 b8 0b 00 00      the read brings these bytes (hex)
// A read that finds no new line within its time-out (0: none) gives -ETIMEDOUT.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "usb.h"

struct usb_dev_handle {
    int open;
};

namespace {

usb_bus gBus;
usb_device gDevice;
usb_dev_handle gHandle;
long gFeedOffset = 0;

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
        gBus.devices = &gDevice;
    }
    logCall("usb_get_busses");
    return &gBus;
}

usb_dev_handle* usb_open(struct usb_device* dev) {
    logCall("usb_open %04x:%04x", dev->descriptor.idVendor, dev->descriptor.idProduct);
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

} // extern "C"

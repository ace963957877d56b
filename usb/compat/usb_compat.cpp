// The libusb 0.1 functions of usb/compat/usb.h over libusb-1.0.
//
// The bus and device lists live in fixed tables, filled by the two scans as libusb 0.1 fills its
// lists: each scan returns the number of changes since the previous one (busses or devices added
// plus removed), so the first scan of a process counts everything present. Busses are listed by
// number, the devices of a bus by address. A device keeps a reference to its libusb-1.0 device
// while it is listed, so usb_open can open it later. At most kMaxBusses busses, kMaxDevices
// devices and kMaxHandles open handles: what does not fit is not listed (or not opened).
//
// Failures come back as negative errno values, as from libusb 0.1. libusb-1.0 names its errors
// by kind only (a read refused at submission is "I/O error" whatever the cause), so the errno is
// the one of that kind.
#define STYLARA_USB_COMPAT_BUILD
#include "usb/compat/usb.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <libusb.h>

#include "usb/compat/forget_scan.h"

struct usb_dev_handle {
    libusb_device_handle* handle; // null: the slot is free
};

namespace {

constexpr int kMaxBusses = 32;
constexpr int kMaxDevices = 256;
constexpr int kMaxHandles = 16;

struct BusSlot {
    usb_bus bus;
    uint8_t number;
    bool used;
};

struct DeviceSlot {
    usb_device device;
    libusb_device* source; // referenced while listed
    uint8_t busNumber;
    uint8_t address;
    bool used;
};

libusb_context* gContext = nullptr;
bool gInitialised = false;
BusSlot gBusses[kMaxBusses];
DeviceSlot gDevices[kMaxDevices];
usb_bus* gBusList = nullptr;
usb_dev_handle gHandles[kMaxHandles];

// libusb-1.0's error kinds as the errno values libusb 0.1 returns.
int errnoResult(int result) {
    if (result >= 0)
        return result;
    switch (result) {
    case LIBUSB_ERROR_INVALID_PARAM:
        return -EINVAL;
    case LIBUSB_ERROR_ACCESS:
        return -EACCES;
    case LIBUSB_ERROR_NO_DEVICE:
        return -ENODEV;
    case LIBUSB_ERROR_NOT_FOUND:
        return -ENOENT;
    case LIBUSB_ERROR_BUSY:
        return -EBUSY;
    case LIBUSB_ERROR_TIMEOUT:
        return -ETIMEDOUT;
    case LIBUSB_ERROR_OVERFLOW:
        return -EOVERFLOW;
    case LIBUSB_ERROR_PIPE:
        return -EPIPE;
    case LIBUSB_ERROR_INTERRUPTED:
        return -EINTR;
    case LIBUSB_ERROR_NO_MEM:
        return -ENOMEM;
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return -ENOSYS;
    default: // LIBUSB_ERROR_IO, LIBUSB_ERROR_OTHER
        return -EIO;
    }
}

BusSlot* findBus(uint8_t number) {
    for (BusSlot& slot : gBusses)
        if (slot.used && slot.number == number)
            return &slot;
    return nullptr;
}

DeviceSlot* findListed(const usb_device* device) {
    for (DeviceSlot& slot : gDevices)
        if (slot.used && &slot.device == device)
            return &slot;
    return nullptr;
}

// The open handle behind a pointer the program handed back; null for anything else.
libusb_device_handle* openHandle(const usb_dev_handle* dev) {
    for (const usb_dev_handle& slot : gHandles)
        if (&slot == dev && slot.handle != nullptr)
            return slot.handle;
    return nullptr;
}

void dropDevice(DeviceSlot& slot) {
    libusb_unref_device(slot.source);
    slot = DeviceSlot{};
}

// Rebuilds the linked lists from the tables: busses by number, each bus's devices by address.
void relink() {
    gBusList = nullptr;
    usb_bus* lastBus = nullptr;
    for (int number = 0; number < 256; ++number) {
        BusSlot* bus = findBus(static_cast<uint8_t>(number));
        if (bus == nullptr)
            continue;
        bus->bus.prev = lastBus;
        bus->bus.next = nullptr;
        bus->bus.devices = nullptr;
        (lastBus == nullptr ? gBusList : lastBus->next) = &bus->bus;
        lastBus = &bus->bus;
        usb_device* lastDevice = nullptr;
        for (int address = 0; address < 256; ++address)
            for (DeviceSlot& slot : gDevices) {
                if (!slot.used || slot.busNumber != number || slot.address != address)
                    continue;
                slot.device.bus = &bus->bus;
                slot.device.prev = lastDevice;
                slot.device.next = nullptr;
                (lastDevice == nullptr ? bus->bus.devices : lastDevice->next) = &slot.device;
                lastDevice = &slot.device;
            }
    }
}

// The devices present now (the list to be freed with libusb_free_device_list): their count, or
// a negative errno value. None without a context.
ssize_t presentDevices(libusb_device*** list) {
    *list = nullptr;
    if (gContext == nullptr)
        return 0;
    ssize_t count = libusb_get_device_list(gContext, list);
    return count < 0 ? errnoResult(static_cast<int>(count)) : count;
}

bool inList(libusb_device* const* list, ssize_t count, libusb_device* device) {
    for (ssize_t i = 0; i < count; ++i)
        if (list[i] == device)
            return true;
    return false;
}

// Lists a device found by the scan on a listed bus; false when it cannot be (no descriptor, or
// the table is full).
bool addDevice(libusb_device* source, BusSlot& bus) {
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(source, &descriptor) != 0)
        return false;
    for (DeviceSlot& slot : gDevices) {
        if (slot.used)
            continue;
        slot.used = true;
        slot.source = libusb_ref_device(source);
        slot.busNumber = bus.number;
        slot.address = libusb_get_device_address(source);
        snprintf(slot.device.filename, sizeof slot.device.filename, "%03u", slot.address);
        usb_device_descriptor& copy = slot.device.descriptor;
        copy.bLength = descriptor.bLength;
        copy.bDescriptorType = descriptor.bDescriptorType;
        copy.bcdUSB = descriptor.bcdUSB;
        copy.bDeviceClass = descriptor.bDeviceClass;
        copy.bDeviceSubClass = descriptor.bDeviceSubClass;
        copy.bDeviceProtocol = descriptor.bDeviceProtocol;
        copy.bMaxPacketSize0 = descriptor.bMaxPacketSize0;
        copy.idVendor = descriptor.idVendor;
        copy.idProduct = descriptor.idProduct;
        copy.bcdDevice = descriptor.bcdDevice;
        copy.iManufacturer = descriptor.iManufacturer;
        copy.iProduct = descriptor.iProduct;
        copy.iSerialNumber = descriptor.iSerialNumber;
        copy.bNumConfigurations = descriptor.bNumConfigurations;
        return true;
    }
    return false;
}

// An endpoint address is one byte in every request: a wider value names no endpoint (rather
// than the endpoint of its low byte) and fails with -EINVAL.
int clearHalt(usb_dev_handle* dev, unsigned int ep) {
    libusb_device_handle* handle = openHandle(dev);
    if (handle == nullptr || ep > 0xFFu)
        return -EINVAL;
    return errnoResult(libusb_clear_halt(handle, static_cast<unsigned char>(ep)));
}

} // namespace

extern "C" {

void usb_init(void) {
    if (gInitialised)
        return;
    gInitialised = true;
    if (libusb_init(&gContext) != 0)
        gContext = nullptr; // every scan then finds nothing
}

int usb_find_busses(void) {
    libusb_device** list = nullptr;
    ssize_t count = presentDevices(&list);
    if (count < 0)
        return static_cast<int>(count);
    bool present[256] = {};
    for (ssize_t i = 0; i < count; ++i)
        present[libusb_get_bus_number(list[i])] = true;
    libusb_free_device_list(list, 1);

    int changes = 0;
    for (BusSlot& bus : gBusses) {
        if (!bus.used || present[bus.number])
            continue;
        // A bus that went away takes its devices with it.
        for (DeviceSlot& device : gDevices)
            if (device.used && device.busNumber == bus.number)
                dropDevice(device);
        bus = BusSlot{};
        ++changes;
    }
    for (int number = 0; number < 256; ++number) {
        if (!present[number] || findBus(static_cast<uint8_t>(number)) != nullptr)
            continue;
        for (BusSlot& bus : gBusses) {
            if (bus.used)
                continue;
            bus.used = true;
            bus.number = static_cast<uint8_t>(number);
            snprintf(bus.bus.dirname, sizeof bus.bus.dirname, "%03d", number);
            ++changes;
            break;
        }
    }
    relink();
    return changes;
}

int usb_find_devices(void) {
    libusb_device** list = nullptr;
    ssize_t count = presentDevices(&list);
    if (count < 0)
        return static_cast<int>(count);

    int changes = 0;
    for (DeviceSlot& slot : gDevices) {
        if (slot.used && !inList(list, count, slot.source)) {
            dropDevice(slot);
            ++changes;
        }
    }
    for (ssize_t i = 0; i < count; ++i) {
        bool listed = false;
        for (const DeviceSlot& slot : gDevices)
            listed = listed || (slot.used && slot.source == list[i]);
        // Devices of a bus that no bus scan has listed yet wait for it, as in libusb 0.1.
        BusSlot* bus = findBus(libusb_get_bus_number(list[i]));
        if (!listed && bus != nullptr && addDevice(list[i], *bus))
            ++changes;
    }
    libusb_free_device_list(list, 1);
    relink();
    return changes;
}

struct usb_bus* usb_get_busses(void) {
    return gBusList;
}

usb_dev_handle* usb_open(struct usb_device* dev) {
    DeviceSlot* slot = findListed(dev);
    if (slot == nullptr)
        return nullptr;
    for (usb_dev_handle& free : gHandles) {
        if (free.handle != nullptr)
            continue;
        if (libusb_open(slot->source, &free.handle) != 0)
            free.handle = nullptr;
        return free.handle == nullptr ? nullptr : &free;
    }
    return nullptr;
}

int usb_close(usb_dev_handle* dev) {
    libusb_device_handle* handle = openHandle(dev);
    if (handle == nullptr)
        return -EINVAL;
    libusb_close(handle);
    dev->handle = nullptr;
    return 0;
}

int usb_set_configuration(usb_dev_handle* dev, int configuration) {
    libusb_device_handle* handle = openHandle(dev);
    if (handle == nullptr)
        return -EINVAL;
    int result = libusb_set_configuration(handle, configuration);
#if defined(_WIN32)
    // WinUSB keeps the configuration it bound the device in and may refuse to select it again;
    // the configuration asked for is then in force all the same.
    int active = -1;
    if (result < 0 && result != LIBUSB_ERROR_NO_DEVICE &&
        libusb_get_configuration(handle, &active) == 0 && active == configuration)
        result = 0;
#endif
    return errnoResult(result);
}

int usb_claim_interface(usb_dev_handle* dev, int interfaceNumber) {
    libusb_device_handle* handle = openHandle(dev);
    return handle == nullptr ? -EINVAL
                             : errnoResult(libusb_claim_interface(handle, interfaceNumber));
}

int usb_release_interface(usb_dev_handle* dev, int interfaceNumber) {
    libusb_device_handle* handle = openHandle(dev);
    return handle == nullptr ? -EINVAL
                             : errnoResult(libusb_release_interface(handle, interfaceNumber));
}

// libusb-1.0 has no request that only resets the host's state of an endpoint; clearing the halt
// resets that state too (data toggle), so the reset is a halt clear.
int usb_resetep(usb_dev_handle* dev, unsigned int ep) {
    return clearHalt(dev, ep);
}

int usb_clear_halt(usb_dev_handle* dev, unsigned int ep) {
    return clearHalt(dev, ep);
}

// A time-out of 0 waits for ever, in both interfaces. A read that times out after some bytes
// arrived gives the time-out, as libusb 0.1 does.
int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
    libusb_device_handle* handle = openHandle(dev);
    if (handle == nullptr || ep < 0 || ep > 0xFF || size < 0 || timeout < 0)
        return -EINVAL;
    int transferred = 0;
    int result = libusb_interrupt_transfer(handle, static_cast<unsigned char>(ep | 0x80),
                                           reinterpret_cast<unsigned char*>(bytes), size,
                                           &transferred, static_cast<unsigned int>(timeout));
    return result == 0 ? transferred : errnoResult(result);
}

} // extern "C"

void usbCompatForgetScan() {
    for (usb_dev_handle& open : gHandles)
        if (open.handle != nullptr) {
            libusb_close(open.handle);
            open.handle = nullptr;
        }
    for (DeviceSlot& slot : gDevices)
        if (slot.used)
            dropDevice(slot);
    for (BusSlot& bus : gBusses)
        bus = BusSlot{};
    relink();
    // libusb-1.0 keeps its own list of the devices it has seen: the next usb_init starts it
    // again, and it scans afresh.
    if (gContext != nullptr)
        libusb_exit(gContext);
    gContext = nullptr;
    gInitialised = false;
}

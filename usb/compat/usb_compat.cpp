// The libusb 0.1 functions of usb/compat/usb.h over libusb-1.0.
//
// The bus and device lists live in fixed tables, filled by the two scans as libusb 0.1 fills its
// lists: each scan returns the number of changes since the previous one (busses or devices added
// plus removed), so the first scan of a process counts everything present. Busses are listed by
// number, the devices of a bus by address. A device keeps a reference to its libusb-1.0 device
// while it is listed, so usb_open can open it later, and its configuration descriptors in the 0.1
// records (one block per device, made when it is listed, freed when it goes). At most kMaxBusses
// busses, kMaxDevices devices and kMaxHandles open handles: what does not fit is not listed (or not
// opened).
//
// Failures come back as negative errno values, as from libusb 0.1. libusb-1.0 names its errors
// by kind only (a read refused at submission is "I/O error" whatever the cause), so the errno is
// the one of that kind.
#define STYLARA_USB_COMPAT_BUILD
#include "usb/compat/usb.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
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
constexpr int kMaxConfigurations = 8;

struct BusSlot {
    usb_bus bus;
    uint8_t number;
    bool used;
};

struct DeviceSlot {
    usb_device device;
    libusb_device* source; // referenced while listed
    // libusb-1.0's configuration descriptors, whose extra bytes the 0.1 records point into, and
    // the block that holds the 0.1 records (device.config).
    libusb_config_descriptor* configurations[kMaxConfigurations];
    void* records;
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
    for (libusb_config_descriptor* configuration : slot.configurations)
        if (configuration != nullptr)
            libusb_free_config_descriptor(configuration);
    free(slot.records);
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

// Takes `count` records of type T from the block at `*next`. Every record holds a pointer, so
// each size is a multiple of the alignment they share.
template <typename T> T* take(unsigned char** next, int count) {
    T* records = reinterpret_cast<T*>(*next);
    *next += sizeof(T) * static_cast<size_t>(count);
    return count > 0 ? records : nullptr;
}

// The 0.1 records of the device's configurations, as far as libusb-1.0 could read them: those it
// could not end the list (bNumConfigurations then says how many there are).
void copyConfigurations(DeviceSlot& slot, uint8_t count) {
    int configurations = 0;
    int interfaces = 0;
    int alternates = 0;
    int endpoints = 0;
    for (; configurations < count && configurations < kMaxConfigurations; ++configurations) {
        libusb_config_descriptor* c = nullptr;
        if (libusb_get_config_descriptor(slot.source, static_cast<uint8_t>(configurations), &c) !=
            0)
            break;
        slot.configurations[configurations] = c;
        interfaces += c->bNumInterfaces;
        for (int i = 0; i < c->bNumInterfaces; ++i) {
            alternates += c->interface[i].num_altsetting;
            for (int a = 0; a < c->interface[i].num_altsetting; ++a)
                endpoints += c->interface[i].altsetting[a].bNumEndpoints;
        }
    }
    if (configurations == 0)
        return;
    size_t size = sizeof(usb_config_descriptor) * static_cast<size_t>(configurations) +
                  sizeof(usb_interface) * static_cast<size_t>(interfaces) +
                  sizeof(usb_interface_descriptor) * static_cast<size_t>(alternates) +
                  sizeof(usb_endpoint_descriptor) * static_cast<size_t>(endpoints);
    slot.records = calloc(1, size);
    if (slot.records == nullptr)
        return;
    unsigned char* next = static_cast<unsigned char*>(slot.records);
    usb_config_descriptor* configs = take<usb_config_descriptor>(&next, configurations);
    for (int n = 0; n < configurations; ++n) {
        const libusb_config_descriptor& from = *slot.configurations[n];
        usb_config_descriptor& to = configs[n];
        to.bLength = from.bLength;
        to.bDescriptorType = from.bDescriptorType;
        to.wTotalLength = from.wTotalLength;
        to.bNumInterfaces = from.bNumInterfaces;
        to.bConfigurationValue = from.bConfigurationValue;
        to.iConfiguration = from.iConfiguration;
        to.bmAttributes = from.bmAttributes;
        to.MaxPower = from.MaxPower;
        to.extra = const_cast<unsigned char*>(from.extra);
        to.extralen = from.extra_length;
        to.interface = take<usb_interface>(&next, from.bNumInterfaces);
        for (int i = 0; i < from.bNumInterfaces; ++i) {
            const libusb_interface& fromInterface = from.interface[i];
            usb_interface& toInterface = to.interface[i];
            toInterface.num_altsetting = fromInterface.num_altsetting;
            toInterface.altsetting =
                take<usb_interface_descriptor>(&next, fromInterface.num_altsetting);
            for (int a = 0; a < fromInterface.num_altsetting; ++a) {
                const libusb_interface_descriptor& fromAlt = fromInterface.altsetting[a];
                usb_interface_descriptor& toAlt = toInterface.altsetting[a];
                toAlt.bLength = fromAlt.bLength;
                toAlt.bDescriptorType = fromAlt.bDescriptorType;
                toAlt.bInterfaceNumber = fromAlt.bInterfaceNumber;
                toAlt.bAlternateSetting = fromAlt.bAlternateSetting;
                toAlt.bNumEndpoints = fromAlt.bNumEndpoints;
                toAlt.bInterfaceClass = fromAlt.bInterfaceClass;
                toAlt.bInterfaceSubClass = fromAlt.bInterfaceSubClass;
                toAlt.bInterfaceProtocol = fromAlt.bInterfaceProtocol;
                toAlt.iInterface = fromAlt.iInterface;
                toAlt.extra = const_cast<unsigned char*>(fromAlt.extra);
                toAlt.extralen = fromAlt.extra_length;
                toAlt.endpoint = take<usb_endpoint_descriptor>(&next, fromAlt.bNumEndpoints);
                for (int e = 0; e < fromAlt.bNumEndpoints; ++e) {
                    const libusb_endpoint_descriptor& fromEp = fromAlt.endpoint[e];
                    usb_endpoint_descriptor& toEp = toAlt.endpoint[e];
                    toEp.bLength = fromEp.bLength;
                    toEp.bDescriptorType = fromEp.bDescriptorType;
                    toEp.bEndpointAddress = fromEp.bEndpointAddress;
                    toEp.bmAttributes = fromEp.bmAttributes;
                    toEp.wMaxPacketSize = fromEp.wMaxPacketSize;
                    toEp.bInterval = fromEp.bInterval;
                    toEp.bRefresh = fromEp.bRefresh;
                    toEp.bSynchAddress = fromEp.bSynchAddress;
                    toEp.extra = const_cast<unsigned char*>(fromEp.extra);
                    toEp.extralen = fromEp.extra_length;
                }
            }
        }
    }
    slot.device.config = configs;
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
        copyConfigurations(slot, descriptor.bNumConfigurations);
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

// A control request on endpoint 0; the bytes moved, or a negative errno value. The request fields
// are one or two bytes on the bus: a wider value fails with -EINVAL rather than being cut.
int usb_control_msg(usb_dev_handle* dev, int requesttype, int request, int value, int index,
                    char* bytes, int size, int timeout) {
    libusb_device_handle* handle = openHandle(dev);
    if (handle == nullptr || requesttype < 0 || requesttype > 0xFF || request < 0 ||
        request > 0xFF || value < 0 || value > 0xFFFF || index < 0 || index > 0xFFFF || size < 0 ||
        size > 0xFFFF || timeout < 0)
        return -EINVAL;
    return errnoResult(libusb_control_transfer(
        handle, static_cast<uint8_t>(requesttype), static_cast<uint8_t>(request),
        static_cast<uint16_t>(value), static_cast<uint16_t>(index),
        reinterpret_cast<unsigned char*>(bytes), static_cast<uint16_t>(size),
        static_cast<unsigned int>(timeout)));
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

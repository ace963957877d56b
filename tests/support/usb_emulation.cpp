// Emulated usbfs devices in a umockdev testbed; see usb_emulation.h for the behaviour.
#include "usb_emulation.h"

#include <dirent.h>
#include <errno.h>
#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

#include <umockdev.h>

namespace {

constexpr int kMaxDevices = 32;
constexpr int kMaxEvents = 4096;
constexpr int kJournalSize = 512;
constexpr int kJournalLine = 80;
constexpr uint32_t kConfigurationValue = 1;
constexpr uint32_t kInterfaceNumber = 0;
constexpr uint32_t kEndpoint = 0x81;
// libusb 0.1 waits for a completion by select() on the node, which returns at once here; a
// "not ready" reply is delayed by up to this much so that polling does not spin.
constexpr int64_t kNotReadyDelayUs = 1000;

enum class EventKind { report, fail, unplug };

struct Event {
    int32_t atMs;
    EventKind kind;
    int32_t count;      // report: bytes
    int32_t errnoValue; // fail: errno
    uint8_t bytes[64];
};

struct Device {
    uint8_t bus;
    uint8_t address;
    uint16_t vendor;
    uint16_t product;
    UsbEmuDescription description;
    UsbEmuRefusals refusals;
    char devnode[32];
    char syspath[96];
    UMockdevIoctlBase* handler;
    Event events[kMaxEvents];
    int32_t eventCount;
    int32_t nextEvent;
    bool started; // first read seen: startUs is the origin of the event times
    int64_t startUs;
    bool unplugged;
    UMockdevIoctlData* pendingUrb; // the submitted URB (resolved), null when none
    UMockdevIoctlData* pendingBuffer;
    bool pendingDone; // completed (report or discard) and waiting to be reaped
    int32_t configuration;
    int32_t claimedInterface;
    int32_t readsDelivered;
    int64_t deliveredUs[kMaxEvents]; // CLOCK_MONOTONIC time each report completed its read
    char journal[kJournalSize][kJournalLine];
    int32_t journalCount;
};

std::mutex gLock;
UMockdevTestbed* gTestbed = nullptr;
Device* gDevices[kMaxDevices];
int gDeviceCount = 0;

int64_t nowUs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void journal(Device& device, const char* format, ...) __attribute__((format(printf, 2, 3)));
void journal(Device& device, const char* format, ...) {
    if (device.journalCount == kJournalSize)
        return;
    va_list args;
    va_start(args, format);
    vsnprintf(device.journal[device.journalCount], kJournalLine, format, args);
    va_end(args);
    ++device.journalCount;
}

bool validDevice(int device) {
    return device >= 0 && device < gDeviceCount;
}

std::string toHex(const uint8_t* bytes, size_t count) {
    std::string hex;
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        snprintf(pair, sizeof pair, "%02X", bytes[i]); // umockdev wants upper case
        hex += pair;
    }
    return hex;
}

// The descriptors read from the node at enumeration: device, then configuration 1 with one
// HID interface (0) and its interrupt IN endpoint 0x81 (8 bytes unless described otherwise,
// every 10 ms). The HID descriptor announces the report descriptor's length (52 bytes when the
// device has none to give).
std::string descriptorHex(uint16_t vendor, uint16_t product, const UsbEmuDescription& d) {
    uint16_t reportLength =
        d.reportDescriptor.empty() ? 52 : static_cast<uint16_t>(d.reportDescriptor.size());
    uint16_t packet = d.packetSize != 0 ? d.packetSize : 8;
    const uint8_t bytes[] = {
        // device: USB 2.0, class per interface, EP0 64 bytes, IDs, release 1.00, one config
        18, 1, 0x00, 0x02, 0, 0, 0, 64, static_cast<uint8_t>(vendor & 0xFF),
        static_cast<uint8_t>(vendor >> 8), static_cast<uint8_t>(product & 0xFF),
        static_cast<uint8_t>(product >> 8), 0x00, 0x01, 0, 0, 0, 1,
        // configuration 1: 34 bytes in all, one interface, bus powered, 100 mA
        9, 2, 34, 0, 1, kConfigurationValue, 0, 0x80, 50,
        // interface 0: one endpoint, HID, no boot protocol
        9, 4, kInterfaceNumber, 0, 1, 3, 0, 0, 0,
        // HID 1.11, one report descriptor
        9, 0x21, 0x11, 0x01, 0, 1, 0x22, static_cast<uint8_t>(reportLength & 0xFF),
        static_cast<uint8_t>(reportLength >> 8),
        // endpoint 0x81: interrupt, 10 ms
        7, 5, kEndpoint, 3, static_cast<uint8_t>(packet & 0xFF), static_cast<uint8_t>(packet >> 8),
        10};
    return toHex(bytes, sizeof bytes);
}

// The sysfs records of the device's interface 0 (and, while a kernel driver holds it, the HID
// device below it with the report descriptor the kernel read), before the device's own record:
// umockdev takes a child first and its parents after it.
std::string interfaceRecords(const Device& d) {
    char path[128];
    snprintf(path, sizeof path, "/devices/pci0000:00/usb%u/%u-%u/%u-%u:1.0", d.bus, d.bus,
             d.address, d.bus, d.address);
    std::string records;
    char line[256];
    if (!d.description.driver.empty() && !d.description.reportDescriptor.empty()) {
        snprintf(line, sizeof line, "P: %s/0003:%04X:%04X.%04X\nE: SUBSYSTEM=hid\n", path, d.vendor,
                 d.product, d.address);
        records += line;
        records +=
            "H: report_descriptor=" +
            toHex(d.description.reportDescriptor.data(), d.description.reportDescriptor.size()) +
            "\n\n";
    }
    snprintf(line, sizeof line,
             "P: %s\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceNumber=00\n"
             "A: bInterfaceClass=03\n",
             path);
    records += line;
    if (!d.description.driver.empty()) {
        snprintf(line, sizeof line, "E: DRIVER=%s\nL: driver=../../../../../bus/usb/drivers/%s\n",
                 d.description.driver.c_str(), d.description.driver.c_str());
        records += line;
    }
    return records + "\n";
}

// --- the usbfs request handler, run on umockdev's worker thread ---------------------------

uint32_t argValue(UMockdevIoctlClient* client) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* value = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr);
    if (value == nullptr)
        return 0xFFFFFFFFu;
    uint32_t result;
    memcpy(&result, value->data, sizeof result);
    g_object_unref(value);
    return result;
}

void complete(UMockdevIoctlClient* client, int64_t result, int errnoValue) {
    umockdev_ioctl_client_complete(client, static_cast<glong>(result), errnoValue);
}

void dropPendingUrb(Device& device) {
    if (device.pendingBuffer != nullptr)
        g_object_unref(device.pendingBuffer);
    if (device.pendingUrb != nullptr)
        g_object_unref(device.pendingUrb);
    device.pendingBuffer = nullptr;
    device.pendingUrb = nullptr;
    device.pendingDone = false;
}

usbdevfs_urb* pendingFields(Device& device) {
    return reinterpret_cast<usbdevfs_urb*>(device.pendingUrb->data);
}

bool eventDue(const Device& device, int64_t atUs) {
    return device.nextEvent < device.eventCount &&
           device.startUs + int64_t{device.events[device.nextEvent].atMs} * 1000 <= atUs;
}

// Microseconds until the next event is due, or -1 when none is scripted.
int64_t untilNextEvent(const Device& device, int64_t atUs) {
    if (device.nextEvent >= device.eventCount)
        return -1;
    int64_t due = device.startUs + int64_t{device.events[device.nextEvent].atMs} * 1000;
    return due > atUs ? due - atUs : 0;
}

// A due failure (or unplug) at the head of the events refuses the next submission; reports
// stay for the read.
void consumeDueFailure(Device& device, int64_t atUs, int& result) {
    while (!device.unplugged && eventDue(device, atUs) &&
           device.events[device.nextEvent].kind != EventKind::report) {
        const Event& event = device.events[device.nextEvent++];
        if (event.kind == EventKind::unplug) {
            device.unplugged = true;
            journal(device, "unplugged");
        } else {
            result = event.errnoValue;
            return;
        }
    }
}

// Takes the due events in order until one ends the pending read. Returns 0 when the read
// completed with bytes, ENODEV once unplugged, or -1 when nothing is due for it.
int32_t consumeDueEvents(Device& device, int64_t atUs) {
    while (!device.unplugged && eventDue(device, atUs)) {
        if (device.events[device.nextEvent].kind == EventKind::fail)
            break; // waits for the next submission
        const Event& event = device.events[device.nextEvent++];
        if (event.kind == EventKind::unplug) {
            device.unplugged = true;
            journal(device, "unplugged");
            break;
        }
        usbdevfs_urb* urb = pendingFields(device);
        int32_t count = event.count < urb->buffer_length ? event.count : urb->buffer_length;
        if (count > 0)
            memcpy(device.pendingBuffer->data, event.bytes, static_cast<size_t>(count));
        urb->actual_length = count;
        urb->status = 0;
        device.pendingDone = true;
        device.deliveredUs[device.readsDelivered] = nowUs();
        ++device.readsDelivered;
        return 0;
    }
    return device.unplugged ? ENODEV : -1;
}

// The answer to a control request on endpoint 0: 0 and the bytes to give (`*count` of them from
// `*bytes`), or the errno that refuses it. Only GET_DESCRIPTOR of the report descriptor (to
// interface 0) is answered; every other request stalls (EPIPE). As usbfs does, a request to an
// interface that a kernel driver holds is refused (EBUSY): usbfs would have to claim it first.
int controlAnswer(const Device& device, const usb_ctrlrequest& setup, const uint8_t** bytes,
                  int64_t* count) {
    const std::vector<uint8_t>& report = device.description.reportDescriptor;
    bool toInterface = (setup.bRequestType & 0x1F) == 1;
    *bytes = report.data();
    *count = 0;
    if (device.unplugged)
        return ENODEV;
    if (toInterface && device.refusals.interfaceErrno != 0 && device.claimedInterface != 0)
        return device.refusals.interfaceErrno;
    if (setup.bRequestType != 0x81 || setup.bRequest != 6 || setup.wValue != 0x2200 ||
        setup.wIndex != kInterfaceNumber || report.empty())
        return EPIPE;
    *count = setup.wLength < report.size() ? setup.wLength : report.size();
    return 0;
}

// A control request submitted as a URB (as libusb-1.0 sends every one): its 8-byte setup packet
// leads the buffer and the answer follows it. It completes at once, with the request's errno as
// its status, and waits to be reaped like a read.
void submitControl(Device& device, UMockdevIoctlClient* client, UMockdevIoctlData* urbData) {
    usbdevfs_urb* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
    if (urb->buffer_length < static_cast<int>(sizeof(usb_ctrlrequest)) ||
        device.pendingUrb != nullptr) {
        g_object_unref(urbData);
        complete(client, -1, EINVAL);
        return;
    }
    UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
        urbData, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(urb->buffer_length), nullptr);
    if (buffer == nullptr) {
        g_object_unref(urbData);
        complete(client, -1, EFAULT);
        return;
    }
    usb_ctrlrequest setup;
    memcpy(&setup, buffer->data, sizeof setup);
    const uint8_t* bytes = nullptr;
    int64_t count = 0;
    int result = controlAnswer(device, setup, &bytes, &count);
    int64_t room = urb->buffer_length - static_cast<int64_t>(sizeof setup);
    if (count > room)
        count = room;
    if (count > 0)
        memcpy(buffer->data + sizeof setup, bytes, static_cast<size_t>(count));
    journal(device, "CONTROL 0x%02x %u 0x%04x %u len=%u = %lld", setup.bRequestType, setup.bRequest,
            setup.wValue, setup.wIndex, setup.wLength,
            result != 0 ? static_cast<long long>(-result) : static_cast<long long>(count));
    urb->actual_length = static_cast<int>(count);
    urb->status = -result;
    device.pendingUrb = urbData;
    device.pendingBuffer = buffer;
    device.pendingDone = true;
    complete(client, 0, 0);
}

void handleSubmit(Device& device, UMockdevIoctlClient* client) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    if (urbData == nullptr) {
        complete(client, -1, EFAULT);
        return;
    }
    usbdevfs_urb* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL && urb->endpoint == 0 && !device.unplugged) {
        submitControl(device, client, urbData);
        return;
    }
    int result = 0;
    if (device.started)
        consumeDueFailure(device, nowUs(), result);
    if (device.unplugged)
        result = ENODEV;
    else if (result != 0)
        ; // a scripted failure refuses this read
    else if (urb->type != USBDEVFS_URB_TYPE_INTERRUPT || urb->endpoint != kEndpoint)
        result = ENOENT;
    else if (urb->buffer_length < 0 || device.pendingUrb != nullptr)
        result = EINVAL;
    journal(device, "SUBMITURB ep=0x%02x len=%d = %d", urb->endpoint, urb->buffer_length,
            result == 0 ? 0 : -result);
    if (result != 0) {
        g_object_unref(urbData);
        complete(client, -1, result);
        return;
    }
    UMockdevIoctlData* buffer = nullptr;
    if (urb->buffer_length > 0) {
        buffer = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                             static_cast<gsize>(urb->buffer_length), nullptr);
        if (buffer == nullptr) {
            g_object_unref(urbData);
            complete(client, -1, EFAULT);
            return;
        }
    }
    if (!device.started) {
        device.started = true;
        device.startUs = nowUs();
    }
    device.pendingUrb = urbData;
    device.pendingBuffer = buffer;
    device.pendingDone = false;
    complete(client, 0, 0);
}

// Hands the completed URB back: the caller's pointer slot receives its address, and the URB
// with its buffer is written back to the caller's memory on completion.
void reapPending(Device& device, UMockdevIoctlClient* client) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
    if (slot == nullptr) {
        complete(client, -1, EFAULT);
        return;
    }
    umockdev_ioctl_data_set_ptr(slot, 0, device.pendingUrb);
    journal(device, "REAP %d bytes status %d", pendingFields(device)->actual_length,
            pendingFields(device)->status);
    complete(client, 0, 0);
    g_object_unref(slot);
    dropPendingUrb(device);
}

void handleReap(Device& device, UMockdevIoctlClient* client, bool wait) {
    if (device.pendingUrb == nullptr) {
        complete(client, -1, device.unplugged ? ENODEV : EAGAIN);
        return;
    }
    if (!device.pendingDone) {
        int32_t failure = consumeDueEvents(device, nowUs());
        if (failure == -1 && !wait) {
            // Nothing due yet: answer "not ready" after at most kNotReadyDelayUs, or at once
            // once an event comes due within that time.
            int64_t until = untilNextEvent(device, nowUs());
            int64_t delay = until < 0 || until > kNotReadyDelayUs ? kNotReadyDelayUs : until;
            gLock.unlock();
            g_usleep(static_cast<gulong>(delay));
            gLock.lock();
            if (device.pendingUrb == nullptr) { // dropped meanwhile by a stop
                complete(client, -1, EAGAIN);
                return;
            }
            failure = consumeDueEvents(device, nowUs());
        }
        if (failure == -1) {
            complete(client, -1, EAGAIN);
            return;
        }
        if (failure > 0) {
            // The read fails: the URB is gone, as on a device error or disconnect.
            journal(device, "REAP failed errno %d", failure);
            dropPendingUrb(device);
            complete(client, -1, failure);
            return;
        }
    }
    reapPending(device, client);
}

void handleDiscard(Device& device, UMockdevIoctlClient* client) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    uint64_t address = 0;
    memcpy(&address, arg->data, sizeof(void*));
    bool known = device.pendingUrb != nullptr && device.pendingUrb->client_addr == address;
    journal(device, "DISCARDURB = %d", known && !device.pendingDone ? 0 : -EINVAL);
    if (!known || device.pendingDone) {
        complete(client, -1, EINVAL);
        return;
    }
    pendingFields(device)->status = -ENOENT;
    pendingFields(device)->actual_length = 0;
    device.pendingDone = true;
    complete(client, 0, 0);
}

// A control request on endpoint 0 through USBDEVFS_CONTROL (as libusb 0.1 sends it).
void handleControl(Device& device, UMockdevIoctlClient* client) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData* ctrl =
        umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ctrltransfer), nullptr);
    if (ctrl == nullptr) {
        complete(client, -1, EFAULT);
        return;
    }
    usbdevfs_ctrltransfer fields;
    memcpy(&fields, ctrl->data, sizeof fields);
    usb_ctrlrequest setup = {fields.bRequestType, fields.bRequest, fields.wValue, fields.wIndex,
                             fields.wLength};
    const uint8_t* bytes = nullptr;
    int64_t count = 0;
    int result = controlAnswer(device, setup, &bytes, &count);
    if (result == 0 && count > 0) {
        UMockdevIoctlData* data = umockdev_ioctl_data_resolve(
            ctrl, offsetof(usbdevfs_ctrltransfer, data), fields.wLength, nullptr);
        if (data == nullptr) {
            g_object_unref(ctrl);
            complete(client, -1, EFAULT);
            return;
        }
        memcpy(data->data, bytes, static_cast<size_t>(count));
        g_object_unref(data);
    }
    journal(device, "CONTROL 0x%02x %u 0x%04x %u len=%u = %lld", fields.bRequestType,
            fields.bRequest, fields.wValue, fields.wIndex, fields.wLength,
            result != 0 ? static_cast<long long>(-result) : static_cast<long long>(count));
    complete(client, result != 0 ? -1 : count, result);
    g_object_unref(ctrl);
}

// A request on a plain unsigned int: the result (0 or an errno) and its journal line.
int simpleRequest(Device& device, const char* name, uint32_t value, int refusal) {
    int result = refusal;
    if (device.unplugged)
        result = ENODEV;
    journal(device, "%s %u = %d", name, value, -result);
    return result;
}

int endpointCheck(uint32_t endpoint) {
    if ((endpoint & ~0x8Fu) != 0)
        return EINVAL;
    return endpoint == kEndpoint ? 0 : ENOENT;
}

// A request on one endpoint (reset, halt clear): the address is checked first, then the refusal
// the test asked for.
int endpointRequest(Device& device, const char* name, uint32_t endpoint, int refusal) {
    int check = endpointCheck(endpoint);
    return simpleRequest(device, name, endpoint, check != 0 ? check : refusal);
}

gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer userData) {
    std::lock_guard<std::mutex> hold(gLock);
    int index = GPOINTER_TO_INT(userData);
    if (!validDevice(index))
        return FALSE;
    Device& device = *gDevices[index];
    gulong request = umockdev_ioctl_client_get_request(client);
    int result = 0;
    switch (request) {
    case USBDEVFS_CONNECTINFO: {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        UMockdevIoctlData* info =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_connectinfo), nullptr);
        if (info == nullptr) {
            complete(client, -1, EFAULT);
            return TRUE;
        }
        usbdevfs_connectinfo fields = {device.address, 0};
        memcpy(info->data, &fields, sizeof fields);
        journal(device, "CONNECTINFO");
        complete(client, device.unplugged ? -1 : 0, device.unplugged ? ENODEV : 0);
        g_object_unref(info);
        return TRUE;
    }
    case USBDEVFS_SETCONFIGURATION: {
        uint32_t value = argValue(client);
        int refusal = device.refusals.configurationErrno;
        if (refusal == 0 && value != kConfigurationValue && value != 0)
            refusal = EINVAL;
        result = simpleRequest(device, "SETCONFIGURATION", value, refusal);
        if (result == 0)
            device.configuration = static_cast<int32_t>(value);
        break;
    }
    case USBDEVFS_CLAIMINTERFACE: {
        uint32_t value = argValue(client);
        int refusal = device.refusals.interfaceErrno;
        if (refusal == 0 && value != kInterfaceNumber)
            refusal = ENOENT;
        result = simpleRequest(device, "CLAIMINTERFACE", value, refusal);
        if (result == 0)
            device.claimedInterface = static_cast<int32_t>(value);
        break;
    }
    case USBDEVFS_RELEASEINTERFACE: {
        uint32_t value = argValue(client);
        int refusal = static_cast<int32_t>(value) == device.claimedInterface ? 0 : EINVAL;
        result = simpleRequest(device, "RELEASEINTERFACE", value, refusal);
        if (result == 0)
            device.claimedInterface = -1;
        break;
    }
    case USBDEVFS_RESETEP:
        result = endpointRequest(device, "RESETEP", argValue(client), device.refusals.resetErrno);
        break;
    case USBDEVFS_CLEAR_HALT:
        result =
            endpointRequest(device, "CLEAR_HALT", argValue(client), device.refusals.clearHaltErrno);
        break;
    case USBDEVFS_SUBMITURB:
        handleSubmit(device, client);
        return TRUE;
    case USBDEVFS_REAPURBNDELAY:
        handleReap(device, client, false);
        return TRUE;
    case USBDEVFS_REAPURB:
        handleReap(device, client, true);
        return TRUE;
    case USBDEVFS_DISCARDURB:
        handleDiscard(device, client);
        return TRUE;
    case USBDEVFS_CONTROL:
        handleControl(device, client);
        return TRUE;
    default:
        // Hub requests (USBDEVFS_IOCTL) and anything else: not a hub, not supported.
        journal(device, "%s 0x%lx = %d", request == USBDEVFS_IOCTL ? "IOCTL" : "request", request,
                -ENOTTY);
        result = ENOTTY;
        break;
    }
    complete(client, result == 0 ? 0 : -1, result);
    return TRUE;
}

void addEvent(int device, const Event& event) {
    std::lock_guard<std::mutex> hold(gLock);
    if (!validDevice(device))
        return;
    Device& target = *gDevices[device];
    if (target.eventCount == kMaxEvents) {
        fprintf(stderr, "usb emulation: more than %d events for one device\n", kMaxEvents);
        return;
    }
    // Kept in time order; equal times keep the order they were scripted in.
    int32_t at = target.eventCount;
    while (at > target.nextEvent && target.events[at - 1].atMs > event.atMs) {
        target.events[at] = target.events[at - 1];
        --at;
    }
    target.events[at] = event;
    ++target.eventCount;
}

} // namespace

// umockdev's preload library is loaded before the sanitizer runtime, which AddressSanitizer
// refuses by default; a process that uses the emulation is built to accept it.
extern "C" const char* __asan_default_options() {
    return "verify_asan_link_order=0";
}

bool usbEmuStart() {
    if (gTestbed != nullptr)
        return true;
    const char* preload = getenv("LD_PRELOAD");
    if (preload == nullptr || strstr(preload, "libumockdev-preload") == nullptr) {
        fprintf(stderr, "usb emulation: not running under umockdev's preload library "
                        "(run through umockdev-wrapper or LD_PRELOAD=libumockdev-preload.so.0)\n");
        return false;
    }
    gTestbed = umockdev_testbed_new();
    return gTestbed != nullptr;
}

void usbEmuStop() {
    if (gTestbed == nullptr)
        return;
    for (int i = 0; i < gDeviceCount; ++i) {
        Device* device = gDevices[i];
        umockdev_testbed_detach_ioctl(gTestbed, device->devnode, nullptr);
        umockdev_testbed_remove_device(gTestbed, device->syspath);
        g_object_unref(device->handler);
        {
            std::lock_guard<std::mutex> hold(gLock);
            dropPendingUrb(*device);
            gDevices[i] = nullptr;
        }
        delete device;
    }
    gDeviceCount = 0;
    g_object_unref(gTestbed);
    gTestbed = nullptr;
}

int usbEmuAddDevice(uint8_t bus, uint8_t address, uint16_t vendor, uint16_t product) {
    return usbEmuAddDevice(bus, address, vendor, product, UsbEmuDescription{});
}

int usbEmuAddDevice(uint8_t bus, uint8_t address, uint16_t vendor, uint16_t product,
                    const UsbEmuDescription& description) {
    if (gTestbed == nullptr || gDeviceCount == kMaxDevices || bus == 0 || address == 0 ||
        usbEmuFindDevice(bus, address) >= 0) {
        fprintf(stderr, "usb emulation: cannot add device %03u/%03u\n", bus, address);
        return -1;
    }
    Device* device = new Device();
    device->bus = bus;
    device->address = address;
    device->vendor = vendor;
    device->product = product;
    device->description = description;
    if (!description.driver.empty())
        device->refusals.interfaceErrno = EBUSY; // the kernel's driver holds the interface
    device->configuration = -1;
    device->claimedInterface = -1;
    snprintf(device->devnode, sizeof device->devnode, "/dev/bus/usb/%03u/%03u", bus, address);
    snprintf(device->syspath, sizeof device->syspath, "/sys/devices/pci0000:00/usb%u/%u-%u", bus,
             bus, address);

    // libusb 0.1 reads the descriptors from the node, libusb-1.0 (under our 0.1 layer) from
    // sysfs, with the attributes' trailing newlines.
    std::string descriptors = descriptorHex(vendor, product, description);
    std::string record(2 * descriptors.size() + 1024, '\0');
    snprintf(&record[0], record.size(),
             "P: /devices/pci0000:00/usb%u/%u-%u\n"
             "N: bus/usb/%03u/%03u=%s\n"
             "E: DEVNAME=%s\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
             "E: BUSNUM=%03u\nE: DEVNUM=%03u\n"
             "A: busnum=%u\\n\nA: devnum=%u\\n\nA: speed=12\\n\nH: descriptors=%s\n"
             "A: idVendor=%04x\nA: idProduct=%04x\n",
             bus, bus, address, bus, address, descriptors.c_str(), device->devnode, bus, address,
             bus, address, descriptors.c_str(), vendor, product);
    std::string text = interfaceRecords(*device) + record.c_str();
    if (!description.manufacturer.empty())
        text += "A: manufacturer=" + description.manufacturer + "\n";
    if (!description.product.empty())
        text += "A: product=" + description.product + "\n";
    const char* recordsText = text.c_str();
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(gTestbed, recordsText, &error)) {
        fprintf(stderr, "usb emulation: %s\n", error != nullptr ? error->message : "add failed");
        g_clear_error(&error);
        delete device;
        return -1;
    }
    int index = gDeviceCount;
    {
        std::lock_guard<std::mutex> hold(gLock);
        gDevices[index] = device;
        ++gDeviceCount;
    }
    device->handler = umockdev_ioctl_base_new();
    g_signal_connect(device->handler, "handle-ioctl", G_CALLBACK(onIoctl), GINT_TO_POINTER(index));
    if (!umockdev_testbed_attach_ioctl(gTestbed, device->devnode, device->handler, &error)) {
        fprintf(stderr, "usb emulation: %s\n", error != nullptr ? error->message : "attach failed");
        g_clear_error(&error);
        return -1;
    }
    return index;
}

void usbEmuSetRefusals(int device, const UsbEmuRefusals& refusals) {
    std::lock_guard<std::mutex> hold(gLock);
    if (validDevice(device))
        gDevices[device]->refusals = refusals;
}

void usbEmuReport(int device, int32_t atMs, const uint8_t* bytes, int32_t count) {
    Event event = {};
    event.atMs = atMs;
    event.kind = EventKind::report;
    event.count = count < 0 ? 0 : count > 64 ? 64 : count;
    if (event.count > 0)
        memcpy(event.bytes, bytes, static_cast<size_t>(event.count));
    addEvent(device, event);
}

void usbEmuReport(int device, int32_t atMs, std::initializer_list<uint8_t> bytes) {
    usbEmuReport(device, atMs, bytes.begin(), static_cast<int32_t>(bytes.size()));
}

void usbEmuFail(int device, int32_t atMs, int32_t errnoValue) {
    Event event = {};
    event.atMs = atMs;
    event.kind = EventKind::fail;
    event.errnoValue = errnoValue > 0 ? errnoValue : EIO;
    addEvent(device, event);
}

void usbEmuUnplug(int device, int32_t atMs) {
    Event event = {};
    event.atMs = atMs;
    event.kind = EventKind::unplug;
    addEvent(device, event);
}

int usbEmuDeviceCount() {
    return gDeviceCount;
}

int usbEmuFindDevice(uint8_t bus, uint8_t address) {
    for (int i = 0; i < gDeviceCount; ++i)
        if (gDevices[i]->bus == bus && gDevices[i]->address == address)
            return i;
    return -1;
}

std::string usbEmuDeviceName(int device) {
    if (!validDevice(device))
        return "";
    char name[16];
    snprintf(name, sizeof name, "%03u/%03u", gDevices[device]->bus, gDevices[device]->address);
    return name;
}

int usbEmuOpenHandles(int device, int processId) {
    if (!validDevice(device))
        return -1;
    // The preload library opens the testbed's copy of the node, ".../dev/bus/usb/BBB/DDD".
    char directory[64];
    if (processId == 0)
        snprintf(directory, sizeof directory, "/proc/self/fd");
    else
        snprintf(directory, sizeof directory, "/proc/%d/fd", processId);
    DIR* fds = opendir(directory);
    if (fds == nullptr)
        return -1;
    int count = 0;
    size_t nodeLength = strlen(gDevices[device]->devnode);
    while (dirent* entry = readdir(fds)) {
        char link[512];
        char target[512];
        snprintf(link, sizeof link, "%s/%s", directory, entry->d_name);
        ssize_t length = readlink(link, target, sizeof target - 1);
        if (length <= 0)
            continue;
        target[length] = '\0';
        size_t size = static_cast<size_t>(length);
        if (size >= nodeLength &&
            strcmp(target + size - nodeLength, gDevices[device]->devnode) == 0)
            ++count;
    }
    closedir(fds);
    return count;
}

int32_t usbEmuConfiguration(int device) {
    std::lock_guard<std::mutex> hold(gLock);
    return validDevice(device) ? gDevices[device]->configuration : -1;
}

int32_t usbEmuClaimedInterface(int device) {
    std::lock_guard<std::mutex> hold(gLock);
    return validDevice(device) ? gDevices[device]->claimedInterface : -1;
}

int32_t usbEmuReadsDelivered(int device) {
    std::lock_guard<std::mutex> hold(gLock);
    return validDevice(device) ? gDevices[device]->readsDelivered : -1;
}

std::vector<std::string> usbEmuJournal(int device) {
    std::lock_guard<std::mutex> hold(gLock);
    std::vector<std::string> lines;
    if (validDevice(device))
        for (int32_t i = 0; i < gDevices[device]->journalCount; ++i)
            lines.emplace_back(gDevices[device]->journal[i]);
    return lines;
}

std::vector<int64_t> usbEmuDeliveryTimesUs(int device) {
    std::lock_guard<std::mutex> hold(gLock);
    std::vector<int64_t> times;
    if (validDevice(device))
        times.assign(gDevices[device]->deliveredUs,
                     gDevices[device]->deliveredUs + gDevices[device]->readsDelivered);
    return times;
}

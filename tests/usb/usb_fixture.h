// Shared set-up of the device-link tests: default settings, a fresh trace, the emulation.
//
// CTest runs every discovered test in its own process; a binary that runs several (by hand,
// --gtest_repeat) makes the library forget its scan between them (forgetScan below).
#pragma once

#include "settings/settings.h"
#include "trace.h"
#include "usb/device_link.h"
#include "usb_emulation.h"
#include "usb_wraps.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <usb.h>

#include <string>
#include <vector>

// The tests run over Debian's libusb 0.1 and, built a second time (usb_layer_test), over our own
// 0.1 layer on libusb-1.0 (usb/compat). Where the two libraries answer differently, the
// difference is here and nowhere else:
//  - a request the device refused: libusb 0.1 hands the device's errno on; libusb-1.0 names only
//    a kind of error, so a refused read or halt clear comes back as -EIO, unless the device is
//    gone (-ENODEV) or the endpoint unknown (-ENOENT, halt clear only);
//  - the endpoint reset: libusb-1.0 has none, the layer clears the halt instead, so the device
//    answers it with its halt clear's refusal;
//  - an unplug while a read waits: libusb-1.0 learns of it from the node's poll error, which the
//    emulation cannot raise, so over the layer the device goes away before the next read.
#if defined(STYLARA_USB_LAYERED)
constexpr bool kLayeredLibrary = true;
#else
constexpr bool kLayeredLibrary = false;
#endif

inline int32_t refusedReadResult(int32_t deviceErrno) {
    return kLayeredLibrary && deviceErrno != ENODEV ? -EIO : -deviceErrno;
}
inline int32_t refusedHaltClearResult(int32_t deviceErrno) {
    bool kept = deviceErrno == ENODEV || deviceErrno == ENOENT;
    return kLayeredLibrary && !kept ? -EIO : -deviceErrno;
}
inline int32_t refusedResetResult(int32_t resetErrno, int32_t haltClearErrno) {
    return kLayeredLibrary ? refusedHaltClearResult(haltClearErrno) : -resetErrno;
}

#if defined(STYLARA_USB_LAYERED)
#include "usb/compat/forget_scan.h"
#else
// libusb 0.1's own, exported though its header leaves them out: what it frees a bus or a device
// of its list with.
extern "C" void usb_free_dev(struct usb_device* dev);
extern "C" void usb_free_bus(struct usb_bus* bus);
#endif

class UsbTest : public ::testing::Test {
  protected:
    // libusb 0.1 reports its bus and device counts as changes since the previous scan: a test
    // after the first in a process makes the library forget what it scanned, so that the
    // emulated devices are new to it again, as in a process of their own.
    static void forgetScan() {
        // A device the previous test left open is closed, as the end of its process would.
        if (gDeviceLink.handle != nullptr)
            usb_close(gDeviceLink.handle);
        gDeviceLink = DeviceLink{};
#if defined(STYLARA_USB_LAYERED)
        usbCompatForgetScan();
#else
        while (usb_busses != nullptr) {
            usb_bus* bus = usb_busses;
            usb_busses = bus->next;
            while (bus->devices != nullptr) {
                struct usb_device* device = bus->devices;
                bus->devices = device->next;
                usb_free_dev(device);
            }
            usb_free_bus(bus);
        }
#endif
    }
    void SetUp() override {
        static bool scanned = false;
        if (scanned)
            forgetScan();
        scanned = true;
        ASSERT_TRUE(usbEmuStart());
        traceReset();
        usbWrapReset();
        CommandLineArguments none = {0, nullptr};
        parseCommandLine(none, gSettings); // the defaults
        memset(gReportBuffer, 0, sizeof gReportBuffer);
        gDeviceLink = DeviceLink{};
    }
    void TearDown() override {
        usbWrapReset();
        usbEmuStop();
    }

    // The device-link calls of the trace (all of it is libusb).
    static std::vector<std::string> calls() {
        return traceLines();
    }
    static int countCalls(const std::string& prefix) {
        return static_cast<int>(traceLines({prefix}).size());
    }
};

// Makes the first device in the library's order with the given IDs refuse what is asked for;
// set from inside usb_get_busses, so the test does not depend on the order the library lists
// busses and devices in.
struct FirstListedRefusal {
    uint16_t vendor;
    uint16_t product;
    UsbEmuRefusals refusals;
    bool perBus;      // every bus's first match, except on the last bus of the list
    std::string seen; // "BBB/DDD" of the devices made to refuse
};

inline void refuseFirstListed(usb_bus* busses, void* context) {
    FirstListedRefusal& refusal = *static_cast<FirstListedRefusal*>(context);
    for (usb_bus* bus = busses; bus != nullptr; bus = bus->next) {
        if (refusal.perBus && bus->next == nullptr)
            return;
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
            if (device->descriptor.idVendor != refusal.vendor ||
                device->descriptor.idProduct != refusal.product)
                continue;
            int index = usbEmuFindDevice(static_cast<uint8_t>(atoi(bus->dirname)),
                                         static_cast<uint8_t>(atoi(device->filename)));
            usbEmuSetRefusals(index, refusal.refusals);
            refusal.seen += refusal.seen.empty() ? "" : " ";
            refusal.seen += std::string(bus->dirname) + "/" + device->filename;
            if (!refusal.perBus)
                return;
            break;
        }
    }
}

// Emulated USB devices for the tests: the real libusb 0.1 runs against them through umockdev.
//
// Each device is a usbfs node /dev/bus/usb/BBB/DDD in a umockdev testbed, answering the usbfs
// ioctls that libusb 0.1.12 issues (CONNECTINFO, SETCONFIGURATION, CLAIMINTERFACE,
// RELEASEINTERFACE, RESETEP, CLEAR_HALT, SUBMITURB, REAPURB, REAPURBNDELAY, DISCARDURB) from a
// handler of our own. Every device has the same descriptors: one configuration (value 1) with
// one HID interface (number 0) and one interrupt IN endpoint 0x81 of 8-byte packets (another
// packet size, a report descriptor, maker and product strings and a kernel driver may be
// described, see UsbEmuDescription). What the
// device answers is like a kernel's: another configuration value is refused with EINVAL, another
// interface with ENOENT, an endpoint address outside 0x8F with EINVAL and an unknown one with
// ENOENT; a read on another endpoint is refused at submission.
//
// Reports are scripted per device as timed events. The times are milliseconds counted from the
// device's FIRST interrupt read (the first URB submitted to it), so a script does not depend on
// how long start-up takes. An event is delivered by the first read pending at or after its time;
// events wait in order while no read is pending (the device holds them until it is polled):
//   - report: the read completes with these bytes (fewer than asked: a short transfer; more
//     than asked: cut to the size asked for).
//   - fail: the first read submitted at or after that time is refused at submission with this
//     errno, and the library returns -errno at once. A read already waiting is not ended by it.
//     (libusb 0.1.12 ignores the error status of a completed URB, and answers some reap errors
//     as a time-out; a refused submission reaches the program as -errno in every case.)
//   - unplug: from then on every ioctl on the device fails with ENODEV. A read waiting at that
//     moment ends with -19 (-ENODEV) then; later reads fail at once.
// A read with no due event waits; the library's own time-out then ends it with -110 (-ETIMEDOUT).
// A time-out of 0 means "wait for ever" to libusb 0.1.12: such a read returns only with a report.
//
// The testbed only takes effect in a process that runs with umockdev's preload library
// (libumockdev-preload.so.0 in LD_PRELOAD, e.g. through umockdev-wrapper). In CMake (functions
// of tests/support/usb_support.cmake): link stylara_usb_emulation, call stylara_wrap_usb(target)
// for the call trace, and run its tests preloaded: stylara_emulate_usb(target), or
// gtest_discover_tests(... PROPERTIES ENVIRONMENT "${STYLARA_USB_EMULATION_ENVIRONMENT}").
// Two ways to use it:
//
// 1. In-process (unit and scenario tests, one test per process: libusb 0.1 reports its bus and
//    device counts as changes since the last scan, so a second openDevice in the same process
//    finds nothing new):
//        ASSERT_TRUE(usbEmuStart());           // fails with a message when not preloaded
//        int tablet = usbEmuAddDevice(1, 2, 0x172F, 0x0032);
//        usbEmuReport(tablet, 0, {0x01, 0x10, 0x27, 0x70, 0x17, 0x01, 0x00, 0x00});
//        ... run openDevice / readReport / closeDevice (or the whole program) ...
//        EXPECT_EQ(usbEmuOpenHandles(tablet), 0);
//        usbEmuStop();
//    The same set-up can come from script text with usbEmuLoadScript (format below).
//    The handler runs on umockdev's worker thread; all functions here may be called from the
//    test's thread at any time (scripting more reports while the program reads is fine).
//
// 2. Around a separate process: the stylara-usb-emulator program (usb_emulator_main.cpp) reads a
//    script file, sets up the testbed, runs a command under the preload library with the
//    testbed's environment, serves the devices until the command exits and exits with its code:
//        stylara-usb-emulator SCRIPT -- COMMAND [ARGS...]
//
// Script format, one statement per line, '#' starts a comment:
//     device <bus> <address> <vid>:<pid> [option...]
//         bus 1..255 and address 1..255 in decimal, vid and pid in hex. Options:
//         refuse-configuration[=errno]  SETCONFIGURATION fails (default EBUSY)
//         refuse-interface[=errno]      CLAIMINTERFACE fails (default EBUSY, as when a kernel
//                                       driver holds the interface)
//         fail-reset[=errno]            RESETEP fails (default EIO)
//         fail-clear-halt[=errno]       CLEAR_HALT fails (default EIO)
//         report-descriptor=<hex>       the report descriptor, e.g. 05010902A101...C0
//         packet=<bytes>                wMaxPacketSize of endpoint 0x81 (default 8)
//         maker=<text> product=<text>   sysfs strings; '_' stands for a blank
//         driver=<name>                 a kernel driver (e.g. usbhid) holds interface 0: the
//                                       claim fails with EBUSY unless refuse-interface says
//                                       otherwise, and the report descriptor is in sysfs
//     at <ms> report <hex byte>...      (up to 64 bytes, e.g. "01 10 27 70 17 01 00 00")
//     at <ms> fail <errno>              (a positive errno number, e.g. 32 for EPIPE)
//     at <ms> unplug
// "at" lines belong to the device declared last above them.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

// Errors the emulation reports about a refused call; 0 means the call succeeds.
struct UsbEmuRefusals {
    int32_t configurationErrno;
    int32_t interfaceErrno;
    int32_t resetErrno;
    int32_t clearHaltErrno;
};

// Creates the testbed. False (with the reason on stderr) when the process does not run under
// umockdev's preload library or the testbed cannot be made.
bool usbEmuStart();
// Removes every device and the testbed; the emulation can then be started afresh.
void usbEmuStop();

// What a device tells beyond the fixed descriptors.
//   - reportDescriptor: announced in the HID descriptor and answered to GET_DESCRIPTOR (report,
//     interface 0) over a control request (USBDEVFS_CONTROL, as libusb 0.1 sends it, or a control
//     URB, as libusb-1.0 does); empty: 52 bytes are announced and the request stalls (EPIPE), as
//     every other control request does.
//   - packetSize: wMaxPacketSize of endpoint 0x81 (0: 8).
//   - manufacturer, product: the device's sysfs attributes (empty: none).
//   - driver: the kernel driver that holds interface 0, as sysfs shows it (its "driver" link, and
//     the HID device below the interface with the report descriptor in "report_descriptor");
//     the claim of interface 0, and a control request to it, then fail with EBUSY.
// Every device also has the sysfs record of its interface 0 (bInterfaceNumber, bInterfaceClass).
struct UsbEmuDescription {
    std::vector<uint8_t> reportDescriptor;
    uint16_t packetSize;
    std::string manufacturer;
    std::string product;
    std::string driver;
};

// Adds a device before the program scans; the device's index, or -1 (reason on stderr).
int usbEmuAddDevice(uint8_t bus, uint8_t address, uint16_t vendor, uint16_t product);
int usbEmuAddDevice(uint8_t bus, uint8_t address, uint16_t vendor, uint16_t product,
                    const UsbEmuDescription& description);
// Sets the refusals of a device; may be changed at any time before the call concerned.
void usbEmuSetRefusals(int device, const UsbEmuRefusals& refusals);

// Timed events, in milliseconds from the device's first read.
void usbEmuReport(int device, int32_t atMs, const uint8_t* bytes, int32_t count);
void usbEmuReport(int device, int32_t atMs, std::initializer_list<uint8_t> bytes);
void usbEmuFail(int device, int32_t atMs, int32_t errnoValue);
void usbEmuUnplug(int device, int32_t atMs);

// Parses script text (format above) and adds its devices and events; false on the first bad
// line (reported on stderr with its number).
bool usbEmuLoadScript(const char* text);

// What the device saw, for checks after the program ran.
int usbEmuDeviceCount();
int usbEmuFindDevice(uint8_t bus, uint8_t address); // index, or -1
std::string usbEmuDeviceName(int device);           // "BBB/DDD", as libusb names it
// The device's nodes open in a process (0: this one) and not yet closed.
int usbEmuOpenHandles(int device, int processId = 0);
int32_t usbEmuConfiguration(int device);    // value set last, -1 before any
int32_t usbEmuClaimedInterface(int device); // -1 when none is claimed
int32_t usbEmuReadsDelivered(int device);   // reads completed with bytes
// When each of those reads completed, in microseconds of CLOCK_MONOTONIC (for benchmarks).
std::vector<int64_t> usbEmuDeliveryTimesUs(int device);
// The usbfs requests the device answered, in order, e.g. "SETCONFIGURATION 1 = 0",
// "CLAIMINTERFACE 0 = -16", "SUBMITURB ep=0x81 len=8 = 0", "REAP 8 bytes".
std::vector<std::string> usbEmuJournal(int device);

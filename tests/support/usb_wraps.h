// Link-time wrappers of the twelve libusb 0.1 functions the program calls, for the tests.
//
// A test target that calls stylara_wrap_usb(<target>) (CMake, tests/support/usb_support.cmake)
// is linked with -Wl,--wrap=usb_init ... --wrap=usb_close: every call the program makes goes to
// __wrap_usb_*, which records it in the call trace (tests/support/trace.h) and forwards it to the
// real library (__real_usb_*), against the umockdev emulation (usb_emulation.h). The trace thus
// shows what the program passed, not what a device saw (libusb 0.1 keeps the time-out in user
// space; the kernel sees one byte of a read's endpoint).
//
// Trace lines, one per call (handles are numbered #1, #2 ... in the order usb_open gave them):
//     usb_init()
//     usb_find_busses() = 2
//     usb_find_devices() = 3
//     usb_get_busses() = 001 002                  (the busses in list order; "none" when empty)
//     usb_open(001/002 172f:0032) = #1            ("= null" when the library gave no handle)
//     usb_set_configuration(#1, 1) = 0
//     usb_claim_interface(#1, 0) = 0
//     usb_resetep(#1, 0x81) = 0
//     usb_clear_halt(#1, 0x81) = 0
//     usb_interrupt_read(#1, ep=0x81, size=8, timeout=500) = 8
//     usb_release_interface(#1, 0) = 0
//     usb_close(#1) = 0
// Numbers are printed as the library's parameters received them (int, or unsigned for the
// endpoints of usb_resetep and usb_clear_halt). A scripted result reads
//     usb_find_busses() = 65536 (scripted; library gave 2)
//
// Scripted results replace what the library returned, for results the real library cannot give
// (a count of 0x10000, a bus count larger than the list); the real function is still called, so
// the library and the device move on as they would. Only a scripted usb_open failure skips the
// real call.
#pragma once

#include <stdint.h>

struct usb_bus;

enum class UsbCall {
    findBusses,
    findDevices,
    setConfiguration,
    claimInterface,
    resetEp,
    clearHalt,
    interruptRead,
    releaseInterface,
    close,
};

// Queues the result of the next call(s) of a function; each scripted call takes one, in order.
void usbWrapScriptResult(UsbCall call, int32_t result);
// The next usb_open call gives no handle (the library is not asked).
void usbWrapScriptOpenFailure();

// Run inside usb_interrupt_read before the call is forwarded (after it is counted), e.g. to post
// a tray click "while a read is waiting". Null removes it.
void usbWrapSetReadHook(void (*hook)(void* context), void* context);
// Run inside usb_get_busses with the list the program is about to walk, e.g. to make the first
// matching device in the library's order refuse its configuration. Null removes it.
void usbWrapSetBussesHook(void (*hook)(usb_bus* busses, void* context), void* context);

// The buffer passed to the latest usb_interrupt_read, null before any.
const char* usbWrapLastReadBuffer();
// Forgets the scripted results, hooks and handle numbers (the trace is reset separately).
void usbWrapReset();

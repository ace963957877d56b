// The __wrap_usb_* functions: record each call, forward it, hand back the real or a scripted
// result (see usb_wraps.h).
#include "usb_wraps.h"

#include "trace.h"

#include <stdio.h>
#include <string.h>

#include <usb.h>

extern "C" {
// Declared here but defined nowhere in the sources: the linker's --wrap option binds each __real_
// name to the library's own function, so this file links only into a target that passes that
// option for these names.
void __real_usb_init(void);
int __real_usb_find_busses(void);
int __real_usb_find_devices(void);
struct usb_bus* __real_usb_get_busses(void);
usb_dev_handle* __real_usb_open(struct usb_device* dev);
int __real_usb_set_configuration(usb_dev_handle* dev, int configuration);
int __real_usb_claim_interface(usb_dev_handle* dev, int interface);
int __real_usb_resetep(usb_dev_handle* dev, unsigned int ep);
int __real_usb_clear_halt(usb_dev_handle* dev, unsigned int ep);
int __real_usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout);
int __real_usb_release_interface(usb_dev_handle* dev, int interface);
int __real_usb_close(usb_dev_handle* dev);
}

namespace {

// Sizes gScripts from the last enumerator: close is 8, so there are 9 queues. A new UsbCall value
// has to go before close, or its index falls outside the array.
constexpr int kCallKinds = static_cast<int>(UsbCall::close) + 1;
constexpr int kScriptDepth = 64;
constexpr int kMaxHandles = 64;

// A ring, one per function: head is the slot of the oldest result and count says how many wait.
// With head 62 and count 3 the results sit in slots 62, 63 and 0, and the next one goes to slot
// (62 + 3) % 64 = 1.
struct ScriptQueue {
    int32_t results[kScriptDepth];
    int32_t head;
    int32_t count;
};

ScriptQueue gScripts[kCallKinds];
int32_t gOpenFailures = 0;
void (*gReadHook)(void*) = nullptr;
void* gReadContext = nullptr;
void (*gBussesHook)(usb_bus*, void*) = nullptr;
void* gBussesContext = nullptr;
const char* gLastReadBuffer = nullptr;
// Slot i holds the handle traced as #i+1. Closing empties a slot but leaves gHandleCount alone, so
// a number is not given twice between resets.
usb_dev_handle* gHandles[kMaxHandles];
int gHandleCount = 0;

// "#n" for a handle from usb_open, "#?" for one it never gave (null among them).
const char* handleName(usb_dev_handle* handle, char* text, size_t size) {
    // Closed slots are null, so without the null test below a null handle would match one of them
    // and be printed with the number of a closed handle.
    for (int i = 0; i < gHandleCount; ++i)
        if (gHandles[i] == handle && handle != nullptr) {
            snprintf(text, size, "#%d", i + 1);
            return text;
        }
    // Reached by null, by a handle already closed, and by one opened after the table was full.
    snprintf(text, size, handle == nullptr ? "null" : "#?");
    return text;
}

// The result the program gets: the next scripted one, or the library's. The suffix tells
// which, for the trace line.
int32_t outcome(UsbCall call, int32_t real, char* suffix, size_t size) {
    ScriptQueue& queue = gScripts[static_cast<int>(call)];
    // Emptied first because the callers print the suffix in either case; it stays empty when the
    // library's result is passed on.
    suffix[0] = '\0';
    if (queue.count == 0)
        return real;
    int32_t result = queue.results[queue.head];
    queue.head = (queue.head + 1) % kScriptDepth;
    --queue.count;
    snprintf(suffix, size, " (scripted; library gave %d)", real);
    return result;
}

} // namespace

void usbWrapScriptResult(UsbCall call, int32_t result) {
    ScriptQueue& queue = gScripts[static_cast<int>(call)];
    // A 65th waiting result is dropped without a sign, so a test must not queue more than 64 for
    // one function.
    if (queue.count == kScriptDepth)
        return;
    queue.results[(queue.head + queue.count) % kScriptDepth] = result;
    ++queue.count;
}

void usbWrapScriptOpenFailure() {
    // A count and not a queue, as a failed open has just one outcome, the null handle. It is used
    // up before any later open reaches the library.
    ++gOpenFailures;
}

void usbWrapSetReadHook(void (*hook)(void*), void* context) {
    gReadHook = hook;
    gReadContext = context;
}

void usbWrapSetBussesHook(void (*hook)(usb_bus*, void*), void* context) {
    gBussesHook = hook;
    gBussesContext = context;
}

const char* usbWrapLastReadBuffer() {
    return gLastReadBuffer;
}

void usbWrapReset() {
    // Zeroing head and count is what empties the queues. The hook contexts can stay, as they are
    // read only while their hook is set.
    memset(gScripts, 0, sizeof gScripts);
    gOpenFailures = 0;
    gReadHook = nullptr;
    gBussesHook = nullptr;
    gLastReadBuffer = nullptr;
    // The old entries remain but lie past the count, so the next handle is #1 again, and one still
    // open from before is printed as "#?".
    gHandleCount = 0;
}

extern "C" {

void __wrap_usb_init(void) {
    // Recorded before forwarding, as there is no result to wait for. The other wrappers record
    // after the library returns, so their line can hold the result.
    traceRecord("usb_init()");
    __real_usb_init();
}

int __wrap_usb_find_busses(void) {
    char suffix[64];
    // The library call is an argument of outcome, so it runs before the queue is looked at, even
    // when a scripted result then replaces its value.
    int32_t result = outcome(UsbCall::findBusses, __real_usb_find_busses(), suffix, sizeof suffix);
    traceRecord("usb_find_busses() = %d%s", result, suffix);
    return result;
}

int __wrap_usb_find_devices(void) {
    char suffix[64];
    int32_t result =
        outcome(UsbCall::findDevices, __real_usb_find_devices(), suffix, sizeof suffix);
    traceRecord("usb_find_devices() = %d%s", result, suffix);
    return result;
}

struct usb_bus* __wrap_usb_get_busses(void) {
    struct usb_bus* busses = __real_usb_get_busses();
    char names[160] = "none";
    size_t used = 0;
    // Eight spare bytes are asked for before each name; a three-character name takes at most five,
    // with its space and the closing zero. With such names, used grows 3, 7, 11 and so on, and the
    // walk stops at 155, after 39 busses. A longer list is cut in the trace only.
    for (struct usb_bus* bus = busses; bus != nullptr && used + 8 < sizeof names; bus = bus->next)
        used += static_cast<size_t>(snprintf(names + used, sizeof names - used, "%s%s",
                                             used == 0 ? "" : " ", bus->dirname));
    traceRecord("usb_get_busses() = %s", names);
    // Runs after the trace line and before the program sees the list, so what the hook changes on
    // a device is in force before the program can open one from this list.
    if (gBussesHook != nullptr)
        gBussesHook(busses, gBussesContext);
    return busses;
}

usb_dev_handle* __wrap_usb_open(struct usb_device* dev) {
    usb_dev_handle* handle = nullptr;
    const char* how = "";
    if (gOpenFailures > 0) {
        --gOpenFailures;
        how = " (scripted)";
    } else {
        handle = __real_usb_open(dev);
    }
    // A failed open takes no number: after one scripted failure the first real handle is still #1.
    // Once 64 are numbered, further handles are returned as usual but not kept.
    if (handle != nullptr && gHandleCount < kMaxHandles)
        gHandles[gHandleCount++] = handle;
    char name[16];
    // Reads dev and its bus even when the failure is scripted, so dev must be an entry of the
    // library's list in that case too.
    traceRecord("usb_open(%s/%s %04x:%04x) = %s%s", dev->bus->dirname, dev->filename,
                dev->descriptor.idVendor, dev->descriptor.idProduct,
                handleName(handle, name, sizeof name), how);
    return handle;
}

int __wrap_usb_set_configuration(usb_dev_handle* dev, int configuration) {
    char name[16];
    char suffix[64];
    int32_t result =
        outcome(UsbCall::setConfiguration, __real_usb_set_configuration(dev, configuration), suffix,
                sizeof suffix);
    traceRecord("usb_set_configuration(%s, %d) = %d%s", handleName(dev, name, sizeof name),
                configuration, result, suffix);
    return result;
}

int __wrap_usb_claim_interface(usb_dev_handle* dev, int interface) {
    char name[16];
    char suffix[64];
    int32_t result = outcome(UsbCall::claimInterface, __real_usb_claim_interface(dev, interface),
                             suffix, sizeof suffix);
    traceRecord("usb_claim_interface(%s, %d) = %d%s", handleName(dev, name, sizeof name), interface,
                result, suffix);
    return result;
}

int __wrap_usb_resetep(usb_dev_handle* dev, unsigned int ep) {
    char name[16];
    char suffix[64];
    int32_t result = outcome(UsbCall::resetEp, __real_usb_resetep(dev, ep), suffix, sizeof suffix);
    traceRecord("usb_resetep(%s, 0x%x) = %d%s", handleName(dev, name, sizeof name), ep, result,
                suffix);
    return result;
}

int __wrap_usb_clear_halt(usb_dev_handle* dev, unsigned int ep) {
    char name[16];
    char suffix[64];
    int32_t result =
        outcome(UsbCall::clearHalt, __real_usb_clear_halt(dev, ep), suffix, sizeof suffix);
    traceRecord("usb_clear_halt(%s, 0x%x) = %d%s", handleName(dev, name, sizeof name), ep, result,
                suffix);
    return result;
}

int __wrap_usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
    // Set before the hook runs, so a hook that asks for the last buffer gets the one of the read
    // now being made.
    gLastReadBuffer = bytes;
    if (gReadHook != nullptr)
        gReadHook(gReadContext);
    char name[16];
    char suffix[64];
    int32_t result =
        outcome(UsbCall::interruptRead, __real_usb_interrupt_read(dev, ep, bytes, size, timeout),
                suffix, sizeof suffix);
    traceRecord("usb_interrupt_read(%s, ep=0x%x, size=%d, timeout=%d) = %d%s",
                handleName(dev, name, sizeof name), static_cast<unsigned>(ep), size, timeout,
                result, suffix);
    return result;
}

int __wrap_usb_release_interface(usb_dev_handle* dev, int interface) {
    char name[16];
    char suffix[64];
    int32_t result = outcome(UsbCall::releaseInterface,
                             __real_usb_release_interface(dev, interface), suffix, sizeof suffix);
    traceRecord("usb_release_interface(%s, %d) = %d%s", handleName(dev, name, sizeof name),
                interface, result, suffix);
    return result;
}

int __wrap_usb_close(usb_dev_handle* dev) {
    char name[16];
    char suffix[64];
    handleName(dev, name, sizeof name); // before the library frees it
    int32_t result = outcome(UsbCall::close, __real_usb_close(dev), suffix, sizeof suffix);
    // Done whatever the result was, scripted or real, so the handle no longer has a number after
    // this call.
    for (int i = 0; i < gHandleCount; ++i)
        if (gHandles[i] == dev)
            gHandles[i] = nullptr; // a later usb_open may give the same address: a new number
    traceRecord("usb_close(%s) = %d%s", name, result, suffix);
    return result;
}

} // extern "C"

// Recording wrappers of the libevdev calls of the Wayland pointer (see evdev_wraps.h).
#include "evdev_wraps.h"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <stddef.h>

#include "trace.h"

namespace {

// A negative errno value for the next device creation, or 0 for success.
int32_t gScriptedFailure = 0;
int32_t gLive = 0;
// Only its address matters: callers get a non-null device pointer, which the wrappers below never
// follow.
char gStandIn[1]; // the address handed out as the device; never read

const char* typeName(unsigned int type) {
    // The library returns null for a type it does not know, and a null string must not reach a %s
    // in the trace.
    const char* name = libevdev_event_type_get_name(type);
    return name != nullptr ? name : "?";
}

const char* codeName(unsigned int type, unsigned int code) {
    const char* name = libevdev_event_code_get_name(type, code);
    return name != nullptr ? name : "?";
}

} // namespace

void evdevWrapScriptCreateFailure(int32_t error) {
    // Stays set until a creation uses it up; passing 0 before then cancels it.
    gScriptedFailure = error;
}

int32_t evdevWrapLiveDevices() {
    return gLive;
}

extern "C" {

// With --wrap the linker sends calls of libevdev_new to __wrap_libevdev_new and binds
// __real_libevdev_new to the library's function. Calling the plain name inside a wrapper would
// lead back to the wrapper. Creating, destroying and writing to a uinput device have no __real_
// declaration because they are never passed on.
libevdev* __real_libevdev_new();
void __real_libevdev_free(libevdev* dev);
void __real_libevdev_set_name(libevdev* dev, const char* name);
void __real_libevdev_set_id_bustype(libevdev* dev, int bustype);
int __real_libevdev_enable_event_type(libevdev* dev, unsigned int type);
int __real_libevdev_enable_event_code(libevdev* dev, unsigned int type, unsigned int code,
                                      const void* data);

libevdev* __wrap_libevdev_new() {
    traceRecord("libevdev_new()");
    return __real_libevdev_new();
}

void __wrap_libevdev_free(libevdev* dev) {
    traceRecord("libevdev_free()");
    __real_libevdev_free(dev);
}

void __wrap_libevdev_set_name(libevdev* dev, const char* name) {
    traceRecord("libevdev_set_name(%s)", name);
    __real_libevdev_set_name(dev, name);
}

void __wrap_libevdev_set_id_bustype(libevdev* dev, int bustype) {
    traceRecord("libevdev_set_id_bustype(0x%02X)", (unsigned)bustype);
    __real_libevdev_set_id_bustype(dev, bustype);
}

int __wrap_libevdev_enable_event_type(libevdev* dev, unsigned int type) {
    traceRecord("libevdev_enable_event_type(%s)", typeName(type));
    return __real_libevdev_enable_event_type(dev, type);
}

int __wrap_libevdev_enable_event_code(libevdev* dev, unsigned int type, unsigned int code,
                                      const void* data) {
    // For EV_ABS libevdev takes data as an input_absinfo, while for another type such as EV_REP it
    // is an int. The cast is therefore made for EV_ABS alone, and other codes are traced without a
    // range.
    if (type == EV_ABS && data != nullptr) {
        const input_absinfo* info = (const input_absinfo*)data;
        traceRecord("libevdev_enable_event_code(%s, %s, %d..%d)", typeName(type),
                    codeName(type, code), info->minimum, info->maximum);
    } else {
        traceRecord("libevdev_enable_event_code(%s, %s)", typeName(type), codeName(type, code));
    }
    return __real_libevdev_enable_event_code(dev, type, code, data);
}

int __wrap_libevdev_uinput_create_from_device(const libevdev*, int fd, libevdev_uinput** device) {
    const char* how = fd == LIBEVDEV_UINPUT_OPEN_MANAGED ? "managed" : "own fd";
    if (gScriptedFailure != 0) {
        int32_t error = gScriptedFailure;
        // Cleared before returning, so the failure happens once: after scripting -13 the first
        // creation returns -13 with a null device, and the next one succeeds.
        gScriptedFailure = 0;
        traceRecord("libevdev_uinput_create_from_device(%s) = %d (scripted)", how, error);
        *device = nullptr;
        return error;
    }
    traceRecord("libevdev_uinput_create_from_device(%s) = 0", how);
    *device = (libevdev_uinput*)gStandIn;
    // Counts successful creations only. A scripted failure hands out no device, so it needs no
    // matching destroy.
    ++gLive;
    return 0;
}

void __wrap_libevdev_uinput_destroy(libevdev_uinput*) {
    traceRecord("libevdev_uinput_destroy()");
    --gLive;
}

int __wrap_libevdev_uinput_write_event(const libevdev_uinput*, unsigned int type, unsigned int code,
                                       int value) {
    traceRecord("write(%s, %s, %d)", typeName(type), codeName(type, code), value);
    // 0 is libevdev's success value, so the caller carries on as if the kernel had taken the
    // event.
    return 0;
}

} // extern "C"

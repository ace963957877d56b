// The "Stylara pointer" device through libevdev's uinput helpers (see pointer_device.h).
#include "pointerd/pointer_device.h"

#include <errno.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>

namespace {

// Describes an absolute pointer with libevdev, has uinput create it, then writes its events.
// pointerDeviceMake leaves a PointerDevice with both pointers set or both nullptr, and the other
// calls test for nullptr, so they may be used on an empty one. Placing and button changes each end
// in a SYN_REPORT, which closes the frame for readers.
void enableAxis(libevdev* description, unsigned int code, int32_t size) {
    input_absinfo info{};
    info.minimum = 0;
    // The maximum is inclusive: 1920 pixels at four units each give the range 0..7679.
    info.maximum = size * pointerUnitsFor(size) - 1;
    libevdev_enable_event_code(description, EV_ABS, code, &info);
}

void writeEvent(PointerDevice* pointer, unsigned int type, unsigned int code, int value) {
    libevdev_uinput_write_event(pointer->device, type, code, value);
}

} // namespace

int32_t pointerUnitsFor(int32_t size) {
    // Dividing the limit avoids the overflow that multiplying size could cause. The largest size
    // with four units, 536870911, gives an axis maximum of 2147483643.
    return size <= INT32_MAX / 4 ? 4 : 1;
}

// Overwrites *pointer without releasing it, so a live device must go through pointerDeviceRemove
// first.
int32_t pointerDeviceMake(PointerDevice* pointer, int32_t width, int32_t height) {
    *pointer = PointerDevice{};
    libevdev* description = libevdev_new();
    if (description == nullptr)
        return -ENOMEM;
    libevdev_set_name(description, "Stylara pointer");
    libevdev_set_id_bustype(description, BUS_VIRTUAL);
    libevdev_enable_event_type(description, EV_ABS);
    enableAxis(description, ABS_X, width);
    enableAxis(description, ABS_Y, height);
    libevdev_enable_event_type(description, EV_KEY);
    libevdev_enable_event_code(description, EV_KEY, BTN_LEFT, nullptr);
    libevdev_enable_event_code(description, EV_KEY, BTN_RIGHT, nullptr);
    libevdev_enable_event_code(description, EV_KEY, BTN_MIDDLE, nullptr);
    libevdev_uinput* device = nullptr;
    int result =
        libevdev_uinput_create_from_device(description, LIBEVDEV_UINPUT_OPEN_MANAGED, &device);
    if (result != 0) {
        libevdev_free(description);
        // Callers read any nonzero result as a negative errno, so a positive one becomes -EIO.
        return result < 0 ? result : -EIO;
    }
    pointer->description = description;
    pointer->device = device;
    return 0;
}

void pointerDevicePlace(PointerDevice* pointer, int32_t x, int32_t y) {
    if (pointer->device == nullptr)
        return;
    writeEvent(pointer, EV_ABS, ABS_X, x);
    writeEvent(pointer, EV_ABS, ABS_Y, y);
    // Both axes share this one report, so a diagonal move arrives as a single step.
    writeEvent(pointer, EV_SYN, SYN_REPORT, 0);
}

void pointerDeviceButton(PointerDevice* pointer, uint32_t which, bool down) {
    if (pointer->device == nullptr)
        return;
    // Every value above 1 selects the middle button; the service's record reader lets only 0, 1
    // and 2 through.
    unsigned int code = which == 0 ? BTN_LEFT : which == 1 ? BTN_RIGHT : BTN_MIDDLE;
    writeEvent(pointer, EV_KEY, code, down ? 1 : 0);
    writeEvent(pointer, EV_SYN, SYN_REPORT, 0);
}

void pointerDeviceRemove(PointerDevice* pointer) {
    if (pointer->device != nullptr)
        libevdev_uinput_destroy(pointer->device);
    if (pointer->description != nullptr)
        libevdev_free(pointer->description);
    *pointer = PointerDevice{};
}

const char* pointerDeviceNode(const PointerDevice* pointer) {
    return pointer->device != nullptr ? libevdev_uinput_get_devnode(pointer->device) : nullptr;
}

int pointerDeviceFd(const PointerDevice* pointer) {
    return pointer->device != nullptr ? libevdev_uinput_get_fd(pointer->device) : -1;
}

// The pointer of a Wayland session: one absolute device made through the kernel's uinput.
//
// The compositor (libinput) maps an absolute pointer's range onto the whole output layout, value
// v of a range 0..W-1 landing on logical pixel left + v. So the device's ranges are the layout's
// bounding box, and a position on the primary output is sent as the primary's offset in the box
// plus (x, y). No BTN_TOUCH, no BTN_TOOL_*, no INPUT_PROP_DIRECT: libinput then takes the device
// for an absolute pointer (as a virtual machine's USB tablet), not a touch screen or a tablet.
//
// Ranges are fixed when a device is made, so a box of another size means a new device. Making
// one allocates (libevdev); placing and buttons only write events to the open device.
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>

#include "platform/wayland/wayland_state.h"

namespace {

struct PointerDevice {
    libevdev* description;
    libevdev_uinput* device; // nullptr when there is none (no layout, or no access to uinput)
    int32_t width;           // the box the device was made (or tried) for
    int32_t height;
    int32_t offsetX; // primary output's origin inside the box
    int32_t offsetY;
};

PointerDevice gPointer = {};

int32_t clampInto(int64_t value, int32_t size) {
    if (value < 0)
        return 0;
    if (value > (int64_t)size - 1)
        return size - 1;
    return (int32_t)value;
}

int32_t clampOffset(int64_t value) {
    if (value < INT32_MIN)
        return INT32_MIN;
    if (value > INT32_MAX)
        return INT32_MAX;
    return (int32_t)value;
}

void enableAxis(libevdev* description, unsigned int code, int32_t size) {
    input_absinfo info{};
    info.minimum = 0;
    info.maximum = size - 1;
    libevdev_enable_event_code(description, EV_ABS, code, &info);
}

void makeDevice(int32_t width, int32_t height) {
    libevdev* description = libevdev_new();
    if (description == nullptr)
        return;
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
    // Fails with -EACCES without the udev rule, -ENOENT without the uinput module.
    if (libevdev_uinput_create_from_device(description, LIBEVDEV_UINPUT_OPEN_MANAGED, &device) !=
        0) {
        libevdev_free(description);
        return;
    }
    gPointer.description = description;
    gPointer.device = device;
}

void write(unsigned int type, unsigned int code, int value) {
    libevdev_uinput_write_event(gPointer.device, type, code, value);
}

} // namespace

void waylandPointerRelease() {
    if (gPointer.device != nullptr)
        libevdev_uinput_destroy(gPointer.device);
    if (gPointer.description != nullptr)
        libevdev_free(gPointer.description);
    gPointer = PointerDevice{};
}

void waylandPointerUseLayout(const WaylandLayout& layout) {
    bool sameBox = layout.width == gPointer.width && layout.height == gPointer.height;
    if (!sameBox) {
        waylandPointerRelease();
        gPointer.width = layout.width;
        gPointer.height = layout.height;
        if (layout.width > 0 && layout.height > 0)
            makeDevice(layout.width, layout.height);
    }
    gPointer.offsetX = clampOffset((int64_t)layout.primaryX - layout.left);
    gPointer.offsetY = clampOffset((int64_t)layout.primaryY - layout.top);
}

bool waylandPointerReady() {
    return gPointer.device != nullptr;
}

const char* waylandPointerNode() {
    return gPointer.device != nullptr ? libevdev_uinput_get_devnode(gPointer.device) : nullptr;
}

int waylandPointerFd() {
    return gPointer.device != nullptr ? libevdev_uinput_get_fd(gPointer.device) : -1;
}

void waylandPointerPlace(int32_t x, int32_t y) {
    if (gPointer.device == nullptr)
        return;
    write(EV_ABS, ABS_X, clampInto((int64_t)gPointer.offsetX + x, gPointer.width));
    write(EV_ABS, ABS_Y, clampInto((int64_t)gPointer.offsetY + y, gPointer.height));
    write(EV_SYN, SYN_REPORT, 0);
}

void waylandPointerButton(DesktopButton button, bool down) {
    if (gPointer.device == nullptr)
        return;
    unsigned int code = button == kDesktopButtonLeft    ? BTN_LEFT
                        : button == kDesktopButtonRight ? BTN_RIGHT
                                                        : BTN_MIDDLE;
    write(EV_KEY, code, down ? 1 : 0);
    write(EV_SYN, SYN_REPORT, 0);
}

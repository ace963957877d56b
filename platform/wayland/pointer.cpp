// The pointer of a Wayland session: one absolute device made through the kernel's uinput.
//
// The compositor (libinput) maps an absolute pointer's range onto the whole output layout, value
// v of a range 0..N-1 landing at v * W / N logical pixels from the layout's left edge, for a
// layout W pixels wide. The device has four values per pixel (a range of 0..4W-1), and pixel p is
// sent as 4p or as 4p + 1 (p and p + 0.25). That is what lets a repeated placement arrive: the
// kernel drops an absolute event equal to the axis's last value, so a pen resting on one pixel
// would never move the pointer back after another mouse moved it away. A placement on the pixel
// of the one before is sent as the other value of that pixel; any other placement as the pixel's
// first value. Nothing is written without a placement. The second value stays a quarter pixel in:
// compositors that truncate (mutter, sway) and those that round (KWin) both land it on p, where
// p + 0.5 would be rounded onto the next pixel. (A box wider than a quarter of the 32-bit range
// gets one value per pixel on that axis, and there a repeat cannot be told.)
//
// A position is the primary output's offset in the box plus (x, y), with x and y kept inside the
// primary output (its last pixel at most): x = width would otherwise be the first column of an
// output to its right. No BTN_TOUCH, no BTN_TOOL_*, no INPUT_PROP_DIRECT: libinput then takes the
// device for an absolute pointer (as a virtual machine's USB tablet), not a touch screen or a
// tablet.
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
    int32_t unitsX; // device values per pixel: 4, or 1 for a box too large for four
    int32_t unitsY;
    int32_t offsetX; // primary output's origin inside the box
    int32_t offsetY;
    int32_t primaryWidth; // the primary output's size (0: unknown, the box bounds it)
    int32_t primaryHeight;
    bool placed;   // something was placed on this device
    int32_t lastX; // the pixel placed last, inside the box
    int32_t lastY;
    bool second; // the last placement was sent as its pixel's second value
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

// Four values per pixel while the range fits in 32 bits.
int32_t unitsFor(int32_t size) {
    return size <= INT32_MAX / 4 ? 4 : 1;
}

void enableAxis(libevdev* description, unsigned int code, int32_t size) {
    input_absinfo info{};
    info.minimum = 0;
    info.maximum = size * unitsFor(size) - 1;
    libevdev_enable_event_code(description, EV_ABS, code, &info);
}

// A position on the primary output kept on it (0..size-1; without a size, left as it is).
int64_t keepOnPrimary(int32_t value, int32_t size) {
    if (size <= 0)
        return value;
    return value < 0 ? 0 : value > size - 1 ? size - 1 : value;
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

void writeEvent(unsigned int type, unsigned int code, int value) {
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
        gPointer.unitsX = unitsFor(layout.width);
        gPointer.unitsY = unitsFor(layout.height);
        if (layout.width > 0 && layout.height > 0)
            makeDevice(layout.width, layout.height);
    }
    gPointer.primaryWidth = layout.primaryWidth;
    gPointer.primaryHeight = layout.primaryHeight;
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
    int32_t pixelX =
        clampInto(gPointer.offsetX + keepOnPrimary(x, gPointer.primaryWidth), gPointer.width);
    int32_t pixelY =
        clampInto(gPointer.offsetY + keepOnPrimary(y, gPointer.primaryHeight), gPointer.height);
    bool repeat = gPointer.placed && pixelX == gPointer.lastX && pixelY == gPointer.lastY;
    gPointer.second = repeat && !gPointer.second;
    gPointer.placed = true;
    gPointer.lastX = pixelX;
    gPointer.lastY = pixelY;
    // The other value of the same pixel on X (or on Y, where X has only one).
    bool secondX = gPointer.second && gPointer.unitsX > 1;
    bool secondY = gPointer.second && gPointer.unitsX == 1 && gPointer.unitsY > 1;
    writeEvent(EV_ABS, ABS_X, pixelX * gPointer.unitsX + (secondX ? 1 : 0));
    writeEvent(EV_ABS, ABS_Y, pixelY * gPointer.unitsY + (secondY ? 1 : 0));
    writeEvent(EV_SYN, SYN_REPORT, 0);
}

void waylandPointerButton(DesktopButton button, bool down) {
    if (gPointer.device == nullptr)
        return;
    unsigned int code = button == kDesktopButtonLeft    ? BTN_LEFT
                        : button == kDesktopButtonRight ? BTN_RIGHT
                                                        : BTN_MIDDLE;
    writeEvent(EV_KEY, code, down ? 1 : 0);
    writeEvent(EV_SYN, SYN_REPORT, 0);
}

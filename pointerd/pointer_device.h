// The "Stylara pointer" device, one shape for both makers of it: the Wayland desktop (when it may
// open /dev/uinput itself) and the pointer service. An absolute pointer through the kernel's
// uinput: ABS_X, ABS_Y, BTN_LEFT, BTN_RIGHT, BTN_MIDDLE and nothing else. No BTN_TOUCH, no
// BTN_TOOL_*, no INPUT_PROP_DIRECT: libinput then takes it for an absolute pointer (as a virtual
// machine's USB tablet), not a touch screen or a tablet.
#pragma once

#include <stdint.h>

struct libevdev;
struct libevdev_uinput;

struct PointerDevice {
    libevdev* description;
    libevdev_uinput* device; // nullptr when there is none
};

// Device values per pixel on an axis of this many pixels: four while the range fits in 32 bits.
int32_t pointerUnitsFor(int32_t size);
// Makes the device for a box of width x height pixels (both > 0): 0, or the negative errno of the
// failure (-EACCES without access to /dev/uinput, -ENOENT without the uinput module). Allocates.
int32_t pointerDeviceMake(PointerDevice* pointer, int32_t width, int32_t height);
// ABS_X, ABS_Y (device values), SYN_REPORT.
void pointerDevicePlace(PointerDevice* pointer, int32_t x, int32_t y);
// The key event of BTN_LEFT (0), BTN_RIGHT (1) or BTN_MIDDLE (2), SYN_REPORT.
void pointerDeviceButton(PointerDevice* pointer, uint32_t which, bool down);
void pointerDeviceRemove(PointerDevice* pointer);
// The event node (/dev/input/eventN) and the uinput file, or nullptr and -1.
const char* pointerDeviceNode(const PointerDevice* pointer);
int pointerDeviceFd(const PointerDevice* pointer);

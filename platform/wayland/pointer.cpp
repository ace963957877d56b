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
// A position is the primary output's offset in the box plus (x, y), which the core has already
// kept inside the primary output; here it is only kept inside the box. The device's shape is
// pointerd/pointer_device.h's.
//
// Two ways to the device: where this user may open /dev/uinput (an administrator's group rule, or
// root), the device is made here; otherwise the pointer service (pointerd/) makes it, and the
// placements go to it as records (pointer_link.cpp), the same device values either way. A box
// larger than the service's limit has no pointer through the service. With STYLARA_POINTER_SOCKET
// set, only the service at that socket is used. STYLARA_DEBUG=1 prints which way was taken.
//
// Ranges are fixed when a device is made, so a box of another size means a new device. Making
// one allocates (libevdev); placing and buttons only write events to the open device or records
// to the service.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/wayland/wayland_state.h"
#include "pointerd/pointer_device.h"
#include "pointerd/protocol.h"

namespace {

enum PointerWay : uint8_t { kWayNone, kWayDirect, kWayService };

struct WaylandPointer {
    PointerDevice direct; // the device made here, on the direct way
    PointerWay way;
    int32_t width; // the box the device was made (or tried) for
    int32_t height;
    int32_t unitsX; // device values per pixel: 4, or 1 for a box too large for four
    int32_t unitsY;
    int32_t offsetX; // primary output's origin inside the box
    int32_t offsetY;
    bool placed;   // something was placed on this device
    int32_t lastX; // the pixel placed last, inside the box
    int32_t lastY;
    bool second;     // the last placement was sent as its pixel's second value
    PointerWay told; // the way last printed under STYLARA_DEBUG
};

WaylandPointer gPointer = {};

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

bool serviceOnly() {
    const char* path = getenv("STYLARA_POINTER_SOCKET");
    return path != nullptr && path[0] != 0;
}

bool fitsTheService(int32_t width, int32_t height) {
    return (uint32_t)width <= kPointerBoxLimit && (uint32_t)height <= kPointerBoxLimit;
}

// One line on stderr when the way changes, under STYLARA_DEBUG=1.
void tellWay(int32_t directError) {
    const char* debug = getenv("STYLARA_DEBUG");
    if (debug == nullptr || strcmp(debug, "1") != 0 || gPointer.way == gPointer.told)
        return;
    gPointer.told = gPointer.way;
    if (gPointer.way == kWayDirect)
        fprintf(stderr, "stylara: Wayland pointer: /dev/uinput directly\n");
    else if (gPointer.way == kWayService)
        fprintf(stderr, "stylara: Wayland pointer: through the pointer service at %s%s\n",
                pointerLinkPath(), pointerLinkConnected() ? "" : " (not reached yet)");
    else
        fprintf(stderr,
                "stylara: Wayland pointer: none (/dev/uinput: %s; box too large for "
                "the pointer service)\n",
                strerror(-directError));
}

void makeDevice(int32_t width, int32_t height) {
    int32_t error = serviceOnly() ? -EACCES : pointerDeviceMake(&gPointer.direct, width, height);
    if (error == 0)
        gPointer.way = kWayDirect;
    else if (fitsTheService(width, height)) {
        gPointer.way = kWayService;
        pointerLinkUse((uint32_t)width, (uint32_t)height);
    }
    tellWay(error);
}

void writePlace(int32_t x, int32_t y) {
    if (gPointer.way == kWayDirect)
        pointerDevicePlace(&gPointer.direct, x, y);
    else
        pointerLinkPlace((uint32_t)x, (uint32_t)y);
}

} // namespace

void waylandPointerRelease() {
    pointerDeviceRemove(&gPointer.direct);
    pointerLinkRelease();
    PointerWay told = gPointer.told;
    gPointer = WaylandPointer{};
    gPointer.told = told;
}

void waylandPointerUseLayout(const WaylandLayout& layout) {
    bool sameBox = layout.width == gPointer.width && layout.height == gPointer.height;
    if (!sameBox) {
        waylandPointerRelease();
        gPointer.width = layout.width;
        gPointer.height = layout.height;
        gPointer.unitsX = pointerUnitsFor(layout.width);
        gPointer.unitsY = pointerUnitsFor(layout.height);
        if (layout.width > 0 && layout.height > 0)
            makeDevice(layout.width, layout.height);
    }
    gPointer.offsetX = clampOffset((int64_t)layout.primaryX - layout.left);
    gPointer.offsetY = clampOffset((int64_t)layout.primaryY - layout.top);
}

bool waylandPointerReady() {
    return gPointer.way == kWayDirect || (gPointer.way == kWayService && pointerLinkConnected());
}

const char* waylandPointerNode() {
    return pointerDeviceNode(&gPointer.direct);
}

int waylandPointerFd() {
    return pointerDeviceFd(&gPointer.direct);
}

void waylandPointerPlace(int32_t x, int32_t y) {
    if (gPointer.way == kWayNone)
        return;
    int32_t pixelX = clampInto((int64_t)gPointer.offsetX + x, gPointer.width);
    int32_t pixelY = clampInto((int64_t)gPointer.offsetY + y, gPointer.height);
    bool repeat = gPointer.placed && pixelX == gPointer.lastX && pixelY == gPointer.lastY;
    gPointer.second = repeat && !gPointer.second;
    gPointer.placed = true;
    gPointer.lastX = pixelX;
    gPointer.lastY = pixelY;
    // The other value of the same pixel on X (or on Y, where X has only one).
    bool secondX = gPointer.second && gPointer.unitsX > 1;
    bool secondY = gPointer.second && gPointer.unitsX == 1 && gPointer.unitsY > 1;
    writePlace(pixelX * gPointer.unitsX + (secondX ? 1 : 0),
               pixelY * gPointer.unitsY + (secondY ? 1 : 0));
}

void waylandPointerButton(DesktopButton button, bool down) {
    uint32_t which = button == kDesktopButtonLeft    ? kPointerLeft
                     : button == kDesktopButtonRight ? kPointerRight
                                                     : kPointerMiddle;
    if (gPointer.way == kWayDirect)
        pointerDeviceButton(&gPointer.direct, which, down);
    else if (gPointer.way == kWayService)
        pointerLinkButton(which, down);
}

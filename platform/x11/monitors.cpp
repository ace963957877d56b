// The monitors as the X server describes them, asked on either thread's connection: the primary's
// rectangle and the bounding box of all, from one answer.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <stdint.h>

#include <algorithm>

#include "platform/x11/x11_state.h"

namespace {

// Monitors' corners and sizes are 16-bit numbers in the protocol: their box always fits.
DesktopRect boundingBox(const XRRMonitorInfo* monitors, int count) {
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        left = std::min(left, (int64_t)m.x);
        top = std::min(top, (int64_t)m.y);
        right = std::max(right, (int64_t)m.x + m.width);
        bottom = std::max(bottom, (int64_t)m.y + m.height);
    }
    return DesktopRect{(int32_t)left, (int32_t)top, (int32_t)(right - left),
                       (int32_t)(bottom - top)};
}

} // namespace

void x11QueryGeometry(Display* display, int screen, bool haveRandr, DesktopGeometry* geometry) {
    *geometry = DesktopGeometry{};
    geometry->bitsPerPixel = (uint32_t)DefaultDepth(display, screen);
    Window root = RootWindow(display, screen);
    int count = 0;
    XRRMonitorInfo* monitors = haveRandr ? XRRGetMonitors(display, root, True, &count) : nullptr;
    if (monitors != nullptr && count > 0) {
        // The primary monitor, else the first one.
        int chosen = 0;
        for (int i = 0; i < count; ++i)
            if (monitors[i].primary) {
                chosen = i;
                break;
            }
        const XRRMonitorInfo& p = monitors[chosen];
        geometry->primary = DesktopRect{p.x, p.y, p.width, p.height};
        geometry->all = boundingBox(monitors, count);
    }
    if (monitors != nullptr)
        XRRFreeMonitors(monitors);
    if (monitors != nullptr && count > 0)
        return;
    // No monitor is active (Xvfb with its one output switched off): the screen itself.
    Window rootReturn = 0;
    int rx = 0, ry = 0;
    unsigned int rw = 0, rh = 0, border = 0, depth = 0;
    if (XGetGeometry(display, root, &rootReturn, &rx, &ry, &rw, &rh, &border, &depth)) {
        geometry->primary = DesktopRect{0, 0, (int32_t)rw, (int32_t)rh};
        geometry->all = geometry->primary;
    }
}

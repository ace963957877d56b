// Cursor placement and button events through XTest.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/desktop.h"
#include "platform/x11/x11_state.h"

namespace {

// The pointer stays on the primary monitor: a value below 0 goes to its first pixel, one at or past
// its size to its last (the mapping's maximum is one past the last pixel, which with a monitor
// beside the primary would be that monitor's first column). Unknown size: no limit here.
int64_t insidePrimary(int32_t value, int32_t size) {
    if (size <= 0)
        return value;
    return value < 0 ? 0 : value >= size ? size - 1 : value;
}

// XTest carries 16-bit signed coordinates: a value outside -32768..32767 would wrap to the other
// side of the screen, so it is held at the nearest end. The server then keeps the pointer on the
// screen.
int clampToProtocol(int64_t value) {
    if (value < -32768)
        return -32768;
    if (value > 32767)
        return 32767;
    return (int)value;
}

} // namespace

void x11PlaceCursor(int32_t x, int32_t y) {
    if (gX11.display == nullptr)
        return;
    const DesktopRect& p = gX11.primary;
    int rootX = clampToProtocol((int64_t)p.x + insidePrimary(x, p.width));
    int rootY = clampToProtocol((int64_t)p.y + insidePrimary(y, p.height));
    XTestFakeMotionEvent(gX11.display, gX11.screen, rootX, rootY, CurrentTime);
    XFlush(gX11.display);
    x11CheckConnection();
}

void x11Button(DesktopButton button, bool down) {
    if (gX11.display == nullptr)
        return;
    XTestFakeButtonEvent(gX11.display, (unsigned int)button, down ? True : False, CurrentTime);
    XFlush(gX11.display);
    x11CheckConnection();
}

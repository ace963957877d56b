// Cursor placement and button events through XTest.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/desktop.h"
#include "platform/x11/x11_state.h"

namespace {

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
    int rootX = clampToProtocol((int64_t)p.x + x);
    int rootY = clampToProtocol((int64_t)p.y + y);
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

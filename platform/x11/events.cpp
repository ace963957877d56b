// Taking in what the service thread has seen, without waiting: the inbox's primary monitor (corner
// and size), tray pointer events and close request, under the core's rules (room in the queue,
// moves merged, a release only over the icon).
#include "platform/desktop.h"
#include "platform/desktop_inbox.h"
#include "platform/x11/x11_state.h"

void x11TakeIn() {
    x11CheckConnection();
    // The service thread's latest answer about the primary monitor: its corner and size are
    // applied together, before the windows hear of the size and before the next placement.
    InboxDisplay display = {};
    if (inboxTakeDisplay(&display)) {
        if (gX11.display != nullptr)
            gX11.primary = X11Primary{display.x, display.y, display.width, display.height};
        platformDisplayChanged(display.width, display.height, display.bitsPerPixel);
    }
    inboxDeliver();
}

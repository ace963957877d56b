// What the program's thread takes in from the X11 desktop: its own check of the connection at
// every take-in, and the service thread's newest answer about the monitors, which the core hands
// over from the inbox.
#include "platform/desktop.h"
#include "platform/x11/x11_state.h"

void x11TakeIn() {
    x11CheckConnection();
}

// The primary's corner and size from one answer, applied together before the windows hear of the
// size and before the next placement.
void x11UseGeometry(const DesktopGeometry& geometry) {
    if (gX11.display != nullptr)
        gX11.primary = geometry.primary;
}

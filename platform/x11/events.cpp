// Taking in the events the X server has sent, without waiting.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "platform/desktop.h"
#include "platform/x11/x11_state.h"

void x11DisplayMayHaveChanged(const XEvent& event);
bool x11TakeOwedClose();

void x11TakeIn() {
    x11TakeOwedClose();
    if (gX11.display == nullptr)
        return;
    x11TrayTick();
    // One event at a time while the queue has room; the rest waits in Xlib's queue.
    while (gX11.display != nullptr && platformQueueHasRoom() &&
           XEventsQueued(gX11.display, QueuedAfterFlush) > 0) {
        XEvent event;
        XNextEvent(gX11.display, &event);
        if (x11TrayHandleEvent(event))
            continue;
        int offset = event.type - gX11.randrEventBase;
        if (gX11.haveRandr && (offset == RRScreenChangeNotify || offset == RRNotify))
            x11DisplayMayHaveChanged(event);
        x11CheckConnection();
    }
    x11CheckConnection();
    x11TakeOwedClose();
}

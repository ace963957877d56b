// Taking in what the service thread has seen, without waiting: the inbox's tray pointer events,
// display changes and close request, under the core's rules (room in the queue, moves merged, a
// release only over the icon).
#include "platform/desktop.h"
#include "platform/desktop_inbox.h"
#include "platform/x11/x11_state.h"

void x11TakeIn() {
    x11CheckConnection();
    inboxDeliver();
}

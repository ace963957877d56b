// The one record of the core's state, and its reset.
#include "platform/core_state.h"

#include "platform/core.h"

CoreState gCore;

void platformReset() {
    // Part by part: the inbox keeps its lock, which a service thread may be waiting for.
    gCore.windows = CoreWindows{};
    gCore.queue = CoreQueue{};
    gCore.tray = CoreTray{};
    gCore.desktop = CoreDesktop{};
    coreInboxClear();
    coreTakeCloseSignal();
}

// The one record of the core's state, and its reset.
#include "platform/core_state.h"

#include "platform/core.h"

CoreState gCore;

void platformReset() {
    gCore = CoreState{};
    coreTakeCloseSignal();
}

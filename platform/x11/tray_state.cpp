// The tray icon's state, shared by its three parts (platform/x11/tray.h), and their clock.
#include <time.h>

#include "platform/x11/tray.h"

TrayState gX11Tray = {};

int64_t trayNowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

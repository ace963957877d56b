#include "app/main_loop.h"

#include "app/shell.h"
#include "pointer/decode.h"
#include "pointer/inject.h"
#include "settings/settings.h"
#include "usb/device_link.h"

namespace {
// Reused by every retrieval of the drain.
MSG gMessage;
} // namespace

// Removes and dispatches every waiting message, including those that dispatching posts, so the
// tray icon's chain (notification, then WM_DESTROY, then the quit message) ends in one drain.
// Never waits.
void pumpMessages() {
    while (PeekMessageA(&gMessage, 0, 0, 0, PM_REMOVE) != 0) {
        TranslateMessage(&gMessage);
        DispatchMessageA(&gMessage);
    }
}

// One pass: read, decode, inject, pause, drain. A pass that has begun runs to its end; the flag
// is looked at only after the drain.
void runMainLoop() {
    for (;;) {
        // 1. one interrupt read; blocks up to the read time-out
        int16_t count = readReport(gDeviceLink);

        // 2. an accepted report moves the pointer; anything else is dropped silently
        RawSample sample;
        if (decodeReport(count, gReportBuffer, sample))
            mapAndInject(sample, gScreenSize.width, gScreenSize.height);

        // 3. the pause, after accepted and rejected transfers alike
        if (gSettings.wts != 0)
            Sleep((DWORD)gSettings.wts);

        // 4. window messages: display changes, the tray icon's right click
        pumpMessages();

        // 5. end of the pass
        if (exitRequested != 0)
            return;
    }
}

#include "app/main_loop.h"
#include "app/shell.h"
#include "pointer/inject.h"
#include "settings/settings.h"
#include "usb/device_link.h"

// Start-up in a fixed order: the tray icon exists before the settings are applied and before the
// device is searched for, so when no device is found it is shown and removed again at once.
void runStylara() {
    // 1. hidden window
    createHiddenWindow();

    // 2. screen size, width (metric 0) before height (metric 1)
    gScreenSize.width = (uint32_t)GetSystemMetrics(SM_CXSCREEN);
    gScreenSize.height = (uint32_t)GetSystemMetrics(SM_CYSCREEN);

    // 3. tray icon
    addTrayIcon();

    // 4. settings: defaults, then the command line
    parseCommandLine(splitCommandLine(GetCommandLineA()), gSettings);

    // 5. validation and field layout
    gLayout = validateSettings(gSettings);

    // 6. the device; without one, nothing else happens
    if (!openDevice(gDeviceLink)) {
        removeTrayIcon();
        ExitProcess(kExitNoDevice);
    }

    // 7. pointer at (0, 0), no button down
    gPointerState = PointerState{0, 0, 0};

    // 8. the main loop, until the tray icon or a window message asks to end
    runMainLoop();

    // 9. release and close; the tray icon was already removed on the normal way out
    closeDevice(gDeviceLink);

    // 10. normal end
    ExitProcess(kExitNormal);
}

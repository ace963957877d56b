#include <string.h>

#include "app/shell.h"

TrayIconRecord gTrayIcon;

const char kTrayTip[] = "Stylara (RM=exit)";
static_assert(sizeof(kTrayTip) <= sizeof(gTrayIcon.szTip), "tip must fit the record");

// Fills the record once (cleared whole first, so the tip is zero-padded to the end of its field)
// and shows the icon. The same record serves the delete request later.
void addTrayIcon() {
    memset(&gTrayIcon, 0, sizeof(gTrayIcon));
    gTrayIcon.cbSize = sizeof(gTrayIcon);
    gTrayIcon.hWnd = gHiddenWindow;
    gTrayIcon.uID = 0;
    gTrayIcon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    gTrayIcon.uCallbackMessage = WM_TRAYICON;
    gTrayIcon.hIcon = LoadIconA(0, IDI_APPLICATION);
    memcpy(gTrayIcon.szTip, kTrayTip, sizeof(kTrayTip));
    Shell_NotifyIconA(NIM_ADD, &gTrayIcon);
}

void removeTrayIcon() {
    Shell_NotifyIconA(NIM_DELETE, &gTrayIcon);
}

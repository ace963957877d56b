// The tray icon record kept for the desktop, and the notification-area rules for its mouse events.
#include "platform/core.h"
#include "platform/core_state.h"
#include "platform/desktop.h"

namespace {

CoreTray& gTray = gCore.tray;

void copyTip(const NOTIFYICONDATAA& data) {
    // The field holds at most 127 characters and its terminating zero; a tip without one is cut.
    int i = 0;
    for (; i < (int)sizeof gTray.tip - 1 && data.szTip[i] != 0; ++i)
        gTray.tip[i] = data.szTip[i];
    gTray.tip[i] = 0;
}

void apply(const NOTIFYICONDATAA& data) {
    gTray.flags |= data.uFlags & (NIF_MESSAGE | NIF_ICON | NIF_TIP);
    if ((data.uFlags & NIF_MESSAGE) != 0)
        gTray.callbackMessage = data.uCallbackMessage;
    if ((data.uFlags & NIF_ICON) != 0)
        gTray.icon = data.hIcon;
    if ((data.uFlags & NIF_TIP) != 0)
        copyTip(data);
}

bool isRelease(UINT message) {
    return message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP;
}

} // namespace

extern "C" BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
    if (data == nullptr)
        return 0;
    const DesktopTable& desktop = coreUseDesktop();
    bool same = gTray.added && gTray.window == data->hWnd && gTray.id == data->uID;
    switch (message) {
    case NIM_ADD:
        if (gTray.added)
            return 0;
        gTray = CoreTray{};
        gTray.added = true;
        gTray.window = data->hWnd;
        gTray.id = data->uID;
        apply(*data);
        desktop.showTrayIcon(gTray.icon, gTray.tip);
        return 1;
    case NIM_MODIFY:
        if (!same)
            return 0;
        apply(*data);
        desktop.showTrayIcon(gTray.icon, gTray.tip);
        return 1;
    case NIM_DELETE:
        if (!same)
            return 0;
        desktop.hideTrayIcon();
        gTray.added = false;
        return 1;
    default:
        return 0;
    }
}

void platformTrayPointer(UINT mouseMessage, bool overIcon) {
    if (!gTray.added || (gTray.flags & NIF_MESSAGE) == 0)
        return;
    if (!overIcon && (isRelease(mouseMessage) || mouseMessage == WM_MOUSEMOVE))
        return;
    // Moves are merged: one waiting move says all a later one would, and a flood of them must not
    // fill the queue ahead of a click.
    if (mouseMessage == WM_MOUSEMOVE &&
        coreQueueHolds(gTray.window, gTray.callbackMessage, gTray.id, (LPARAM)WM_MOUSEMOVE))
        return;
    platformPost(gTray.window, gTray.callbackMessage, gTray.id, (LPARAM)mouseMessage);
}

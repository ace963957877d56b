// The tray icon record kept for the desktop, and the notification-area rules for its mouse events.
#include "platform/core.h"
#include "platform/core_state.h"
#include "platform/desktop.h"

namespace {

CoreTray& gCoreTray = gCore.tray;

void copyTip(const NOTIFYICONDATAA& data) {
    // The field holds at most 127 characters and its terminating zero; a tip without one is cut.
    int i = 0;
    for (; i < (int)sizeof gCoreTray.tip - 1 && data.szTip[i] != 0; ++i)
        gCoreTray.tip[i] = data.szTip[i];
    gCoreTray.tip[i] = 0;
}

void apply(const NOTIFYICONDATAA& data) {
    gCoreTray.flags |= data.uFlags & (NIF_MESSAGE | NIF_ICON | NIF_TIP);
    if ((data.uFlags & NIF_MESSAGE) != 0)
        gCoreTray.callbackMessage = data.uCallbackMessage;
    if ((data.uFlags & NIF_ICON) != 0)
        gCoreTray.icon = data.hIcon;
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
    bool same = gCoreTray.added && gCoreTray.window == data->hWnd && gCoreTray.id == data->uID;
    switch (message) {
    case NIM_ADD:
        if (gCoreTray.added)
            return 0;
        gCoreTray = CoreTray{};
        gCoreTray.added = true;
        gCoreTray.window = data->hWnd;
        gCoreTray.id = data->uID;
        apply(*data);
        desktop.showTrayIcon(gCoreTray.icon, gCoreTray.tip);
        return 1;
    case NIM_MODIFY:
        if (!same)
            return 0;
        apply(*data);
        desktop.showTrayIcon(gCoreTray.icon, gCoreTray.tip);
        return 1;
    case NIM_DELETE:
        if (!same)
            return 0;
        desktop.hideTrayIcon();
        gCoreTray.added = false;
        return 1;
    default:
        return 0;
    }
}

void coreTrayPointer(UINT mouseMessage, bool overIcon) {
    if (!gCoreTray.added || (gCoreTray.flags & NIF_MESSAGE) == 0)
        return;
    if (!overIcon && (isRelease(mouseMessage) || mouseMessage == WM_MOUSEMOVE))
        return;
    // Moves are merged: one waiting move says all a later one would, and a flood of them must not
    // fill the queue ahead of a click.
    if (mouseMessage == WM_MOUSEMOVE && coreQueueHolds(gCoreTray.window, gCoreTray.callbackMessage,
                                                       gCoreTray.id, (LPARAM)WM_MOUSEMOVE))
        return;
    corePost(gCoreTray.window, gCoreTray.callbackMessage, gCoreTray.id, (LPARAM)mouseMessage);
}

#include "app/shell.h"

ScreenSize gScreenSize = {0, 0};
int32_t exitRequested = 0;

// Decides by the message number alone; wParam is never looked at.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
    case WM_QUIT:
        exitRequested = 1;
        PostQuitMessage(0);
        return 0;
    case WM_DISPLAYCHANGE: {
        // Width in bits 0..15, height in bits 16..31, each an unsigned 16-bit number.
        uint32_t packed = (uint32_t)lParam;
        gScreenSize.width = packed & 0xFFFFu;
        gScreenSize.height = packed >> 16;
        return 0;
    }
    case WM_TRAYICON:
        // Only the right button's release over the icon ends the program; all 32 bits compared.
        if ((uint32_t)lParam == WM_RBUTTONUP) {
            exitRequested = 1;
            removeTrayIcon();
            PostMessageA(gHiddenWindow, WM_DESTROY, 0, 0);
        }
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

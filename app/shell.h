// The hidden window, its window procedure and the tray icon: the program's only presence on the
// desktop, and the two values through which the desktop acts on the running loop.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

struct ScreenSize {
    uint32_t width; // pixels of the primary screen
    uint32_t height;
};

// Filled at start-up from the system metrics, replaced on every display change.
extern ScreenSize gScreenSize;
// 0 = keep running; set to 1 only by windowProc, tested by the main loop at the end of each pass.
extern int32_t exitRequested;

extern HWND gHiddenWindow;
extern TrayIconRecord gTrayIcon;

// The tray icon's callback message.
constexpr UINT WM_TRAYICON = WM_USER + 1;

extern const char kWindowClassName[];
extern const char kWindowCaption[];
extern const char kTrayTip[];

void createHiddenWindow();
void addTrayIcon();
void removeTrayIcon();
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

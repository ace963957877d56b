// What the files of the platform core share among themselves (not for the program's code).
#pragma once

#include <stdint.h>

#include "platform/desktop.h"
#include "platform/win32.h"

// Handles of the built-in images that LoadIconA and LoadCursorA hand out.
constexpr HICON kApplicationIcon = 0x00020000u + 32512u;
constexpr HCURSOR kArrowCursor = 0x00030000u + 32512u;

// The handle GetModuleHandleA(nullptr) gives: fixed, non-zero.
constexpr HMODULE kProgramModule = 0x00010000u;

// The desktop in use. On first use it opens the first installed desktop that opens and notes its
// screen size as the size last told to the windows. Every core function that reaches the desktop
// goes through it.
const DesktopTable& coreUseDesktop();
// True once the installed desktops were tried.
bool coreDesktopOpened();

// Installs the handlers of SIGTERM, SIGINT and SIGHUP (once).
void coreInstallSignalHandlers();
// True once after a handled signal; clears the flag.
bool coreTakeCloseSignal();
// Puts a taken close signal back, for the next take-in (the queue had no room for it).
void coreKeepCloseSignal();

// True when a message with exactly these fields waits in the queue.
bool coreQueueHolds(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Number of top-level windows alive.
int32_t coreTopLevelCount();
// True while the handle names a window that has not been destroyed.
bool coreWindowExists(HWND window);
// Notes the screen size the windows know, so that only a different one is told as a change.
void coreNoteScreenSize(int32_t width, int32_t height);

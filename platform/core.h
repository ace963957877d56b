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
// The primary monitor's size, as the desktop in use answers it now (0 x 0 without one).
void coreScreenSize(int32_t* width, int32_t* height);
// The primary's size the desktop places in from now on (its answer to screenSize, or a geometry it
// took): the core keeps every placement inside it.
void coreNotePrimarySize(int32_t width, int32_t height);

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

// The inbox's side in the core (desktop_inbox.cpp): inside PeekMessageA, after the desktop's
// takeIn, hands what waits to the program (the order in platform/desktop_inbox.h); and empties
// it, under its lock (platformReset).
void coreInboxDeliver(const DesktopTable& desktop);
void coreInboxClear();

// What the inbox is delivered through:
// True while the posted-message queue can take one more message.
bool coreQueueHasRoom();
// Posts a message (false when the queue is full or the window is gone).
bool corePost(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Runs the window's procedure now and returns its result (0 when the window does not exist).
LRESULT coreSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The primary monitor is now width x height pixels. When that differs from the size last told,
// WM_DISPLAYCHANGE (wParam = bitsPerPixel, lParam = width + (height << 16)) is sent to every
// top-level window.
void coreDisplayChanged(int32_t width, int32_t height, uint32_t bitsPerPixel);
// A polite request to end (a signal, a lost desktop): WM_CLOSE is posted to every top-level window.
void coreRequestClose();
// A pointer event on the tray icon, under the rules of a notification area (inboxPostTrayPointer).
void coreTrayPointer(UINT mouseMessage, bool overIcon);

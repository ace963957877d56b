// The recording desktop: a stand-in for the product's desktops in tests (CMake target
// stylara_desktop_recording), one more desktop table (kRecordingDesktop) that a test installs in
// the platform core with recordingInstall() instead of the session's desktops.
//
// It logs every call the platform core makes through the desktop seam into a fixed array, as one
// text line each, answers the screen size from a settable value, and lets a test script outside
// events that arrive at the next take-in, that is, inside the next PeekMessageA, in the order they
// were injected, and only while the message queue has room (the rest waits, as on a real desktop).
//
// Log lines, exactly:
//   open                          open (the core calls it once, on first use, and asks
//                                 for the screen size right after it: the size last told)
//   measureScreen 1920x1080       measureScreen, with the size it answered
//   screenSize 1920x1080          screenSize, with the size it answered
//   placeCursor 894,248           placeCursor
//   button 1 down / button 3 up   button (X numbering: 1 left, 2 middle, 3 right)
//   showTrayIcon 163584 Stylara (RM=exit)    showTrayIcon: icon handle (decimal; this one
//                                 is LoadIconA(0, IDI_APPLICATION)), then the tip
//   hideTrayIcon                  hideTrayIcon
//   close                         close
//   takeIn <event>                one line per injected event delivered, e.g. "takeIn tray 517
//   over",
//                                 "takeIn display 800x600", "takeIn close", "takeIn post 4097 2 0
//                                 0", "takeIn send 4097 16 0 0" (window, message, wParam, lParam)
// A take-in that delivers nothing is not logged, so a log stays readable over many loop passes.
// After the injected events, each take-in also delivers what waits in the desktop inbox
// (platform/desktop_inbox.h), as a desktop with a service thread does; that is not logged.
//
// Each process starts with an empty log, a 1920 x 1080 screen and no pending events; a test that
// runs several cases in one process calls recordingReset() between them (it does not reset the
// platform core: platformReset() does, platform/core_state.h, and recordingInstall() again).
//
// Example:
//   recordingSetScreenSize(1024, 768);
//   ... program creates its window, adds its icon ...
//   recordingInjectTrayMouse(WM_RBUTTONUP, true);   // right release over the icon
//   pumpMessages();                                 // the callback message arrives and is handled
//   EXPECT_EQ(recordingLogLines({"hideTrayIcon"}).size(), 1u);
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/win32.h"

extern const DesktopTable kRecordingDesktop;

// Installs kRecordingDesktop as the core's only desktop (platformInstallDesktops).
void recordingInstall();

// Forgets the log and the pending events; the screen goes back to 1920 x 1080.
void recordingReset();

// The size desktopScreenSize answers from now on (a display change does not go through here).
void recordingSetScreenSize(int32_t width, int32_t height);

// The log, one line per call (see above); with prefixes, only lines starting with one of them.
int recordingLogSize();
const char* recordingLogLine(int index); // nullptr outside 0..size-1
std::vector<std::string> recordingLogLines();
std::vector<std::string> recordingLogLines(const std::vector<std::string>& prefixes);
std::string recordingLogText(); // the whole log, one line each, for failure messages

// Whether the tray icon is shown now, and its tip (empty when none).
bool recordingTrayIconShown();
std::string recordingTrayTip();

// Outside events, delivered at the next take-in:

// A pointer event on the tray icon: mouseMessage is WM_MOUSEMOVE, WM_LBUTTONDOWN/UP,
// WM_RBUTTONDOWN/UP or WM_MBUTTONDOWN/UP; overIcon false is a release (or move) after the
// pointer left the icon. Delivered only while the icon is shown.
void recordingInjectTrayMouse(UINT mouseMessage, bool overIcon);

// The primary monitor changes to width x height: the screen size answered changes, and the
// top-level windows are told with WM_DISPLAYCHANGE when the size differs from the last one told.
void recordingInjectDisplayChange(int32_t width, int32_t height);

// A polite request to end, as SIGTERM gives: WM_CLOSE posted to every top-level window.
void recordingInjectCloseRequest();

// A message from another program to the given window: posted (it waits in the queue) or sent (the
// window procedure runs inside that take-in). E.g. WM_DESTROY, WM_CLOSE or WM_QUIT.
void recordingInjectMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool sent);

// Number of injected events not yet delivered.
int recordingPendingEvents();

// The recording desktop: a stand-in for the product's desktops in tests (CMake target
// stylara_desktop_recording), one more desktop table (kRecordingDesktop) that a test installs in
// the platform core with recordingInstall() instead of the session's desktops.
//
// It logs every call the platform core makes through the desktop seam into a fixed array, as one
// text line each, answers the screen size from a settable value, and lets a test script outside
// events. They go into the core's inbox (platform/desktop_inbox.h), the same door a desktop's
// events take, and arrive at the next take-in, that is, inside the next PeekMessageA, under the
// inbox's rules: the newest display change first, then the events in the order they were
// injected while the message queue has room (the rest waits), then the close request.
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
//   useGeometry 800x600 at 0,0    useGeometry: the primary's size and corner
//   close                         close
// takeIn is called on every PeekMessageA and has nothing of its own to do: it is not logged, so
// a log stays readable over many loop passes.
//
// Each process starts with an empty log, a 1920 x 1080 screen and nothing in the inbox; a test
// that runs several cases in one process calls recordingReset() between them (it does not reset
// the platform core, whose inbox holds the injected events: platformReset() does,
// platform/core_state.h, and recordingInstall() again).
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

// Forgets the log; the screen goes back to 1920 x 1080.
void recordingReset();

// The size screenSize answers from now on (the windows are not told: that is a display change).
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

// Outside events, posted into the core's inbox and delivered at the next take-in:

// A pointer event on the tray icon: mouseMessage is WM_MOUSEMOVE, WM_LBUTTONDOWN/UP,
// WM_RBUTTONDOWN/UP or WM_MBUTTONDOWN/UP; overIcon false is a release (or move) after the
// pointer left the icon. A notification reaches the program only while its icon is added.
void recordingInjectTrayMouse(UINT mouseMessage, bool overIcon);

// The primary monitor changes to width x height (at 0, 0): the core hands it to useGeometry, so
// the screen size answered changes, and the top-level windows are told with WM_DISPLAYCHANGE when
// the size differs from the last one told. Only the newest waiting change counts: a test that
// wants two told makes a take-in after each.
void recordingInjectDisplayChange(int32_t width, int32_t height);

// A polite request to end, as SIGTERM gives: WM_CLOSE posted to every top-level window.
void recordingInjectCloseRequest();

// A message from another program to the given window: posted (it waits in the queue) or sent (the
// window procedure runs inside that take-in). E.g. WM_DESTROY, WM_CLOSE or WM_QUIT.
void recordingInjectMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool sent);

// Number of events not yet delivered (inboxWaiting: also those a test posted itself).
int recordingPendingEvents();

// The inbox: the one way a desktop tells the core what the program must hear of.
//
// The core and the program's window procedure run on the program's thread only, so a desktop
// never calls into the core: from whichever thread sees an event (the program's own inside a
// desktop call, or a desktop's service thread that answers its server at once), it posts the
// event here. The core owns the inbox (in its state record, platform/core_state.h; platformReset()
// empties it) and hands it to the program inside every PeekMessageA, after the desktop's takeIn:
//   1. the newest geometry: handed to the desktop (DesktopTable::useGeometry), then
//      WM_DISPLAYCHANGE sent to every top-level window when the primary's size differs from the
//      size last told;
//   2. the events, oldest first, while the message queue has room;
//   3. the close request (WM_CLOSE to every top-level window), when there is room for it.
// What does not fit waits for the next PeekMessageA. Only the newest geometry counts: two posted
// before one PeekMessageA tell the windows once.
//
// Fixed storage, one lock, no allocation. Every inboxPost* may be called from any thread.
#pragma once

#include <stdint.h>

#include "platform/desktop.h"
#include "platform/win32.h"

// The inbox holds 64 events (kInboxCapacity, platform/core_state.h). Mouse moves are merged (a
// waiting move takes the place of a newer one), so only clicks and messages fill it; an event that
// finds it full is dropped, as a notification area drops what its program does not take.

// A pointer event on the tray icon: mouseMessage is WM_MOUSEMOVE or one of
// WM_[LRM]BUTTON(DOWN|UP); overIcon says whether the pointer was over the icon when it happened.
// It becomes the icon's callback message to the window of its record (wParam = uID, lParam =
// mouseMessage), under the rules of a notification area: a release counts only over the icon,
// and a move is dropped while the previous move still waits in the queue.
void inboxPostTrayPointer(UINT mouseMessage, bool overIcon);

// The monitors are now these (one answer of the desktop). Only the newest waits.
void inboxPostGeometry(const DesktopGeometry& geometry);

// The desktop went away (or asks the program to end): a polite close request is owed.
void inboxPostClose();

// A message from another program to one of the program's windows: posted (it then waits in the
// queue; dropped when the window is gone) or sent (the window's procedure runs inside that
// PeekMessageA). It takes its place among the events, as a click does.
void inboxPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool sent);

// What waits: the events, and one more each for a geometry and a close request.
int32_t inboxWaiting();
// True when nothing waits.
bool inboxEmpty();

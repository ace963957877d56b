// The inbox between a desktop's service thread and the program's thread.
//
// A desktop that answers its server on a thread of its own (so that docking, painting and D-Bus
// calls never wait for a device read) must not call into the core from there: the core and the
// program's window procedure run on the program's thread only. The service thread puts what the
// program must see into this inbox instead, and the desktop's takeIn (its table slot) calls
// inboxDeliver(), which hands it to the core under the core's own rules.
//
// Fixed storage, one lock, no allocation. Every inboxPost* may be called from any thread.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

// Entries the inbox holds for tray pointer events. Mouse moves are merged (a waiting move takes
// the place of a newer one), so only clicks fill it; a click that finds it full is dropped, as a
// notification area drops what its program does not take.
constexpr int32_t kInboxCapacity = 64;

// A pointer event on the tray icon (see platformTrayPointer): overIcon as the thread saw it when
// the event happened.
void inboxPostTrayPointer(UINT mouseMessage, bool overIcon);

// The primary monitor as a desktop's service thread last saw it: its corner (in the desktop's own
// coordinates) and its size, from one answer, so they travel and are applied together.
struct InboxDisplay {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    uint32_t bitsPerPixel;
};

// The primary monitor is now this one. Only the latest record waits; it is told before the
// pointer events that wait with it.
void inboxPostDisplay(const InboxDisplay& display);
// The same for a desktop that keeps the corner elsewhere (it goes as 0, 0).
void inboxPostDisplayChanged(int32_t width, int32_t height, uint32_t bitsPerPixel);

// On the program's thread: takes the waiting record, if one waits (a desktop that applies the
// corner itself calls this before inboxDeliver, then tells the core of the size).
bool inboxTakeDisplay(InboxDisplay* display);

// The desktop went away (or asks the program to end): a polite close request is owed.
void inboxPostClose();

// On the program's thread, inside a desktop's takeIn: the waiting display change (the size told
// to the core with platformDisplayChanged), then pointer events
// oldest first while platformQueueHasRoom(), then the close request when there is room for it.
// What does not fit waits for the next call.
void inboxDeliver();

// True when nothing waits (for tests and for a desktop that wants to know).
bool inboxEmpty();

// Drops everything that waits (a desktop that closes or starts again).
void inboxClear();

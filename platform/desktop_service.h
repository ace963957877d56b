// One service thread of a desktop: the skeleton both desktops run their housekeeping on.
//
// The thread answers the desktop's server at once, whatever the program's thread is doing. It
// sleeps in poll() on the outbox's eventfd (platform/desktop_outbox.h: what the program wants,
// the end) and on the desktop's own descriptors, with the desktop's time-out; hands the program's
// tray wish on to the desktop when it changes; and never runs program code: what the program must
// hear of goes into the inbox (platform/desktop_inbox.h). It starts with every signal blocked (a
// handler belongs to the program's thread), and on stop is woken and joined.
//
// A desktop gives the skeleton one constant table; every slot is called on the thread.
#pragma once

#include <poll.h>
#include <pthread.h>
#include <stdint.h>

#include "platform/desktop_outbox.h"

// The desktop's descriptors, at most this many (Wayland: the compositor, the tray's bus, mutter's
// bus).
constexpr int32_t kServiceMaxWaits = 3;

// What the thread waits on until the next round.
struct ServiceWaits {
    pollfd fds[kServiceMaxWaits]; // a descriptor below 0 is not waited on
    int32_t count;
    int32_t timeoutMs; // -1: no time-out
};

struct DesktopServiceTable {
    // First, before the first wait (Wayland: the session bus).
    void (*begin)();
    // At the start of every round, after the tray wish: the work that is due, then the
    // descriptors and the time-out to wait with (none and -1 once its server is gone: the thread
    // then waits for the outbox alone).
    void (*beforeWait)(ServiceWaits* waits);
    // After the wait, with what poll() returned for the descriptors.
    void (*afterWait)(const ServiceWaits& waits);
    // The program's tray wish changed: the icon shown with this tip (128 bytes), or none.
    void (*wantTray)(bool shown, const char* tip);
    // Last, when the program asked the thread to end.
    void (*end)();
};

struct DesktopService {
    const DesktopServiceTable* table;
    DesktopOutbox outbox;
    pthread_t thread;
    bool running; // program's thread only
};

#define DESKTOP_SERVICE_INITIALIZER                                                                \
    { nullptr, DESKTOP_OUTBOX_INITIALIZER, {}, false }

// Program's thread: a fresh outbox, then the thread with every signal blocked. False (and no
// thread) when either cannot be made; true at once when it already runs.
bool serviceStart(DesktopService* service, const DesktopServiceTable* table);
// Program's thread: asks the thread to end, wakes it and waits for it (nothing when not running).
void serviceStop(DesktopService* service);
// Program's thread: the icon shown with this tip, or none (nothing when not running).
void serviceWantTray(DesktopService* service, bool shown, const char* tip);

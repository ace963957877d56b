// The outbox from the program's thread to a desktop's service thread: what the program wants of
// the desktop's housekeeping (the tray icon shown or not, with its tip; the end of the thread),
// behind one lock, and an eventfd that wakes the thread when it changes. The way back is the inbox
// (platform/desktop_inbox.h).
//
// Each desktop with a service thread owns one. Fixed storage, no allocation.
#pragma once

#include <pthread.h>
#include <stdint.h>

struct DesktopOutbox {
    pthread_mutex_t lock;
    bool stop;        // the thread is to end
    bool trayShown;   // the program has added the icon and not removed it
    char tip[128];    // its tip text
    uint32_t changes; // counts every tray change, so the thread sees each one
    int wake;         // eventfd, -1 while closed
};

#define DESKTOP_OUTBOX_INITIALIZER                                                                 \
    { PTHREAD_MUTEX_INITIALIZER, false, false, {}, 0, -1 }

// Program's thread, before the service thread starts: a fresh outbox (nothing asked) and its
// wake-up eventfd. False when the eventfd cannot be made.
bool outboxOpen(DesktopOutbox* outbox);
// After the thread ended (or failed to start): closes the eventfd.
void outboxClose(DesktopOutbox* outbox);

// Program's thread: the icon shown with this tip, or none; then the thread is woken.
void outboxWantTray(DesktopOutbox* outbox, bool shown, const char* tip);
// Program's thread: asks the thread to end, and wakes it.
void outboxStop(DesktopOutbox* outbox);

// Service thread: the file to poll for POLLIN, and the read that empties it after a wake-up.
int outboxFd(const DesktopOutbox* outbox);
void outboxDrain(DesktopOutbox* outbox);

// Service thread: false when the thread is to end. Otherwise *trayChanged says whether the tray
// wish changed since *seen (updated); when it did, *trayShown and tip (128 bytes) hold it.
bool outboxTake(DesktopOutbox* outbox, uint32_t* seen, bool* trayChanged, bool* trayShown,
                char* tip);

// The platform core's whole state in one record: window classes and windows, the message ring,
// the tray icon, what the core knows of its desktop and the inbox a desktop posts into. One
// process holds one record (gCore); platformReset() puts it back as at process start, so a test
// can start the core again.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include "platform/desktop.h"
#include "platform/input_sink.h"
#include "platform/win32.h"

constexpr int32_t kClassCapacity = 8;
constexpr int32_t kClassNameSize = 64;
constexpr int32_t kWindowCapacity = 64;
constexpr int32_t kQueueCapacity = 256;
constexpr int32_t kInboxCapacity = 64; // events waiting in the inbox (platform/desktop_inbox.h)

struct CoreWindowClass {
    bool used;
    WNDPROC procedure;
    char name[kClassNameSize];
};

enum class CoreWindowState : uint8_t { Unused, Creating, Alive, Destroying, Gone };

struct CoreWindow {
    CoreWindowState state;
    WNDPROC procedure;
    HWND parent;
};

// Window slots are taken in order and never reused within one run of the core, so a stale
// handle never reaches a newer window.
struct CoreWindows {
    CoreWindowClass classes[kClassCapacity];
    CoreWindow slots[kWindowCapacity];
    int32_t count; // slots taken
    // The screen size last told to the windows with WM_DISPLAYCHANGE (or read at start).
    int32_t toldWidth;
    int32_t toldHeight;
};

// The thread's posted messages: one fixed ring, oldest first.
struct CoreQueue {
    MSG ring[kQueueCapacity];
    int32_t first; // index of the oldest message
    int32_t count;
    // PostQuitMessage cannot fail: with the ring full the quit waits here and comes after the
    // rest.
    bool quitPending;
    int32_t quitCode;
};

// One icon per process: the program adds one.
struct CoreTray {
    bool added;
    HWND window;
    UINT id;
    UINT flags;
    UINT callbackMessage;
    HICON icon;
    char tip[128];
};

// The desktops installed, the one in use, and where the pointer's work goes.
struct CoreDesktop {
    const DesktopTable* installed[kMaxInstalledDesktops];
    int32_t installedCount;
    bool opened;                // the installed desktops were tried, on first use
    const DesktopTable* inUse;  // nullptr: kNoDesktop
    const InputSink* inputSink; // nullptr: the desktop in use
    int32_t primaryWidth;       // the primary's size as the desktop last told it (0: unknown):
    int32_t primaryHeight;      // every placement is kept inside it
};

enum class CoreInboxKind : uint8_t { TrayPointer, Posted, Sent };

// One event waiting in the inbox.
struct CoreInboxEvent {
    CoreInboxKind kind;
    bool overIcon; // TrayPointer: the pointer was over the icon
    UINT message;  // TrayPointer: the mouse message; else the window message
    HWND window;   // the messages' window
    WPARAM wParam;
    LPARAM lParam;
};

// Written from any thread, so every field is touched under the lock only. Never assigned as a
// whole: another thread may hold the lock at that moment (platformReset() empties it under it).
struct CoreInbox {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    CoreInboxEvent events[kInboxCapacity] = {}; // a ring, oldest first
    int32_t first = 0;
    int32_t count = 0;
    bool geometryWaiting = false;
    DesktopGeometry geometry = {};
    bool closeWaiting = false;

    CoreInbox& operator=(const CoreInbox&) = delete;
};

struct CoreState {
    CoreWindows windows;
    CoreQueue queue;
    CoreTray tray;
    CoreDesktop desktop;
    CoreInbox inbox;
};

extern CoreState gCore;

// Puts the core back as at process start: no classes, no windows (handles start again at the
// first one), an empty queue, no tray icon, no pending close signal, no desktop installed or
// open, no input sink, nothing in the inbox. The desktop itself is not told: a test that resets the
// core resets its desktop too, and installs it again.
void platformReset();

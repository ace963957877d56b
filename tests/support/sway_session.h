// A private Wayland session for tests: a session bus (dbus-daemon), sway, and waybar with its
// tray module (a real StatusNotifierWatcher and host). Used by the Wayland desktop's tests
// (CMake target stylara_sway_session).
//
//   SwaySession s;
//   if (!sessionStart(&s, kSwayHeadless, nullptr)) ...   // bus + sway; nothing of ours is set yet
//   sessionUse(&s);                                       // WAYLAND_DISPLAY, SWAYSOCK, bus, ...
//   barStart(&s);                                         // waybar, once the watcher is on the bus
//   sessionTool(&s, "swaymsg output HEADLESS-1 mode 1024x768");
//   sessionStop(&s);                                      // ends what it started, by pid
//
// Everything runs as an unprivileged user (nobody, when the test runs as root) with its own
// XDG_RUNTIME_DIR in a private temporary folder, and NO_AT_BRIDGE=1 (else waybar leaves
// accessibility bus processes behind). Every wait is bounded and waits for an event (a line, a
// file, a bus name), never for a tuned time.
#pragma once

#include <stdint.h>
#include <sys/types.h>

enum SwayBackend {
    kSwayHeadless, // real outputs (HEADLESS-1, more with create_output), no input devices
    kSwayX11,      // one output as a window in the X server of x11Display: real clicks with xdotool
};

struct SwaySession {
    pid_t bus; // 0 when not running
    pid_t compositor;
    pid_t bar;
    uid_t uid; // whom the session runs as
    gid_t gid;
    char dir[64];             // private folder: XDG_RUNTIME_DIR and HOME of the session
    char busAddress[128];     // unix:path=<dir>/bus
    char waylandDisplay[128]; // absolute path of sway's socket
    char swaysock[128];       // sway's IPC socket
    char x11Display[32];      // the X server of kSwayX11 ("" for headless)
};

// Starts the bus, then sway (up to 20 s each). False when either did not come up.
bool sessionStart(SwaySession* session, SwayBackend backend, const char* x11Display);
// Ends waybar, sway and the bus, and removes the folder.
void sessionStop(SwaySession* session);
// Puts the session's variables into this process's environment (WAYLAND_DISPLAY, SWAYSOCK,
// DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, NO_AT_BRIDGE), for a desktop linked into the test
// and for the children it starts.
void sessionUse(const SwaySession* session);

// Starts waybar with a top bar that holds only the tray, and waits (up to 20 s) until its watcher
// owns org.kde.StatusNotifierWatcher. barStop ends it (SIGTERM) and waits.
bool barStart(SwaySession* session);
void barStop(SwaySession* session);
// Kills sway (SIGKILL: it gets no chance to say goodbye) and waits for it.
void compositorKill(SwaySession* session);

// Runs a shell command as the session's user with its environment; exit status, -1 when it could
// not run or was killed after 20 s. With output, its standard output (up to size - 1 bytes).
int sessionTool(const SwaySession* session, const char* command);
int sessionToolOutput(const SwaySession* session, const char* command, char* output, int32_t size);

// Starts a program as the session's user with its environment (argv[0] looked up in PATH);
// its output goes to /dev/null. The pid, or -1.
pid_t sessionSpawn(const SwaySession* session, char* const argv[]);

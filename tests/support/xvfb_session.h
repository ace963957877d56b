// Starting a private X server (Xvfb) and a tray host (tint2) for tests, and running X tools
// against them. Used by the platform's X11 tests and by the end-to-end tests (CMake target
// stylara_xvfb_session).
//
//   XvfbSession x;
//   if (!xvfbStart(&x, 1280, 1024)) ...      // Xvfb -displayfd -noreset; sets DISPLAY
//   trayStart(&x);                           // tint2 with a panel that holds only a tray
//   runTool("xdotool mousemove 10 10 click 3");
//   trayStop(&x); xvfbStop(&x);              // each ends only the process it started
//
// The server picks its own display number (-displayfd), so runs in parallel never meet. -noreset
// keeps the server (and its size changes) alive when the last client leaves. Every wait is bounded.
// Tools' output goes to /dev/null, so a test prints nothing but its own messages.
#pragma once

#include <stdint.h>
#include <sys/types.h>

struct XvfbSession {
    pid_t server;    // Xvfb, 0 when not running
    pid_t tray;      // tint2, 0 when not running
    int display;     // the number Xvfb chose
    char name[32];   // ":<display>"
    char folder[64]; // a private temporary folder (tint2's configuration lives there)
};

// Starts Xvfb with one screen of width x height x 24 and waits (up to 15 s) until it accepts
// clients; sets DISPLAY. False when it could not start.
bool xvfbStart(XvfbSession* session, int32_t width, int32_t height);
// Ends the server (SIGTERM, then SIGKILL after 5 s) and waits for it; DISPLAY is left as it was.
void xvfbStop(XvfbSession* session);

// Starts tint2 with a bottom panel holding only the system tray, after setting
// _NET_NUMBER_OF_DESKTOPS on the root (without it tint2 waits 15 s for a window manager).
// Returns once tint2 owns the tray selection (up to 15 s); false otherwise.
bool trayStart(XvfbSession* session);
// Ends tint2 (SIGTERM) and waits for it.
void trayStop(XvfbSession* session);

// Runs a shell command with this session's DISPLAY; returns its exit status (-1 when it could not
// run or was killed after 20 s).
int runTool(const char* command);

// Starts a program (argv[0] looked up in PATH) in a process group of its own, its output to
// /dev/null; its pid, or -1. endProgram: SIGTERM, then SIGKILL after 5 s, waited for; *pid = 0.
pid_t startProgram(char* const argv[]);
void endProgram(pid_t* pid);
// Waits up to limitMs for the child to end; true when it did (its wait status in *status).
bool waitProgram(pid_t pid, int64_t limitMs, int* status);

// The window that owns the tray selection of screen 0 now (0 when none), asked on a short-lived
// connection of its own.
unsigned long trayOwner();

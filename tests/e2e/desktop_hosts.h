// The X11 desktops the tray icon must hold in, each as a user starts it, in a private session on
// Xvfb: its own X server (-displayfd), a private session bus, HOME and XDG folders in a temporary
// folder (no user configuration is read or touched), NO_AT_BRIDGE=1, and for GNOME Shell a second
// private bus standing in for the system bus and no logind in sight (tests/gnome/gnome_session.h
// says why). Every process is started here, each in a process group of its own, and ended here.
//
// A desktop is a window manager (or none: the shell is one), a StatusNotifierWatcher of its own
// where the panel has none inside (kded5 under Plasma, xapp-sn-watcher under Cinnamon), and the
// panel or shell that shows the icons; the watcher and the panel are what a test restarts.
#pragma once

#include <sys/types.h>

#include <string>

#include "xvfb_session.h"

// In commands and files, "@" stands for the session's home folder.
struct DesktopHost {
    const char* name;             // the test's name
    const char* desktop;          // XDG_CURRENT_DESKTOP
    const char* configDirs;       // XDG_CONFIG_DIRS, or nullptr: left unset
    bool systemBus;               // a second private bus as the system bus, and no logind
    const char* setup[3];         // shell commands in the session before anything starts
    const char* files[2][2];      // {path under @, content}
    const char* windowManager[4]; // argv, or {nullptr}
    const char* watcher[4];       // argv of a watcher of its own, or {nullptr}
    bool watcherAfterPanel;       // started once the panel is there (xapp-sn-watcher ends early)
    const char* watcherReady;     // a shell command run once the watcher's name is there, or ""
    const char* panel[8];         // argv of the panel or shell
    const char* helper[4];        // argv of a helper started with the panel, or {nullptr}
    // The host shows the tooltip on hover in a window of its own (checked). GNOME Shell's
    // extension shows none; Cinnamon draws its own inside its stage, where no X client sees it.
    bool showsTip;
    // A shell command that succeeds once the panel is ready for the pointer and the keyboard
    // (GNOME Shell starts in its overview, whose search field takes the keys), or nullptr.
    const char* settle;
};

extern const DesktopHost kDesktopHosts[];
extern const int kDesktopHostCount;

struct DesktopSession {
    const DesktopHost* host;
    XvfbSession x;
    std::string home;
    pid_t bus;
    pid_t systemBus;
    pid_t windowManager;
    pid_t watcher;
    pid_t panel;
    pid_t helper;
};

// Xvfb, the environment, the buses, the window manager and the watcher of its own (each waited
// for, up to 30 s).
bool desktopStart(DesktopSession* session, const DesktopHost* host);
// Starts the watcher of its own (when the desktop has one) and waits until its name is there.
bool desktopStartWatcher(DesktopSession* session);
// Starts the panel (and its helper) and waits (up to 60 s) until a watcher says that a host is
// registered, and then (up to 20 s) until the panel has settled.
bool desktopStartPanel(DesktopSession* session);
// Kills the panel (and its helper), or the watcher, and waits until it has ended.
void desktopKillPanel(DesktopSession* session);
void desktopKillWatcher(DesktopSession* session);
// Whether a watcher owns org.kde.StatusNotifierWatcher and says a host is registered.
bool desktopHostThere();
// Ends everything started, in reverse order, and removes the home folder.
void desktopStop(DesktopSession* session);
// Runs a shell command in the session (its environment is this process's); exit status, -1 when
// it could not run or took over 20 s; with output, its standard output.
int desktopTool(const std::string& command);
std::string desktopToolOutput(const DesktopSession* session, const std::string& command);

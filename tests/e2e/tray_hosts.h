// The real trays the tray icon must hold in, each with the window manager it needs, started in a
// private session: its own Xvfb (-displayfd), HOME and XDG folders in a temporary folder (no
// user configuration is read or touched), NO_AT_BRIDGE=1, and a private D-Bus session bus for
// the desktops that want one. Every process is started here and ended here, by its pid.
#pragma once

#include <sys/types.h>

#include <string>

#include "xvfb_session.h"

// In commands and files, "@" stands for the session's home folder.
struct TrayHost {
    const char* name;             // the test's name
    const char* windowManager[4]; // argv, or {nullptr}
    const char* tray[16];         // argv
    const char* lightTray[16];    // argv for a light panel, or {nullptr}: same as tray
    const char* files[3][2];      // {path under @, content}, up to {nullptr, nullptr}
    const char* lightFiles[3][2]; // replaces files for a light panel, or {nullptr, nullptr}
    bool sessionBus;              // a private D-Bus session bus (xfconf, GTK settings)
    bool desktopCount;            // set _NET_NUMBER_OF_DESKTOPS first (tint2 without a WM)
    // The panel also hosts StatusNotifierItems (xfce4-panel 4.18), so the program would show an
    // item there: it is told to use XEmbed (STYLARA_TRAY=xembed). The others get XEmbed by
    // themselves (no watcher on a bus, or no bus).
    bool hostsItems;
};

extern const TrayHost kTrayHosts[];
extern const int kTrayHostCount;

struct HostSession {
    const TrayHost* host;
    bool light;
    XvfbSession x;
    std::string home;
    pid_t bus;
    pid_t windowManager;
    pid_t tray;
};

// Xvfb, the environment, the session bus and the window manager (waited for, up to 20 s).
bool hostStart(HostSession* session, const TrayHost* host, bool light, int width, int height);
// Starts the tray and waits (up to 20 s) until it owns the tray selection.
bool hostStartTray(HostSession* session);
// Sends the tray this signal and waits (up to 10 s) until it has ended.
bool hostKillTray(HostSession* session, int signalNumber);
// Ends everything started, in reverse order, and removes the home folder.
void hostStop(HostSession* session);

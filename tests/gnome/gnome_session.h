// A private headless GNOME Shell for tests: a session bus, a second bus standing in for the
// system bus, and gnome-shell --headless --wayland --no-x11 --virtual-monitor 1280x800 with the
// AppIndicator extension (Debian's gnome-shell-extension-appindicator) enabled through gsettings
// before it starts. gnome-shell must find no logind, and then uses its own stand-in for the login
// session, which is all a headless shell needs: where logind's state is in /run/systemd, the
// shell runs inside a mount namespace of its own (unshare -m) with a tmpfs over /run/systemd,
// made so that the tmpfs never reaches the outer namespace (also where / is no mount point, as
// in a chroot); where there is none (a chroot), it runs as it is.
//
//   GnomeSession s;
//   if (!gnomeStart(&s)) ...            // buses, gsettings, shell; waits for the watcher
//   gnomeTool(&s, "gdbus call --session ...");
//   gnomeStop(&s);                      // ends what it started, by pid, removes the folder
//
// Everything runs as the test's own user with HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME, ... in a
// private temporary folder (gsettings and dconf write there); this process's environment is set
// to the session's, so the children a test starts are in the session. Every wait is bounded and
// waits for an event (a line, a file, a bus name), never for a tuned time.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct GnomeSession {
    pid_t bus; // 0 when not running
    pid_t systemBus;
    pid_t shell;
    char dir[64]; // the private folder
};

// The extension's uuid as Debian installs it.
extern const char kAppIndicatorUuid[];

// True when gnome-shell and the extension are installed.
bool gnomeAvailable();
// Starts both buses, enables the extension (and turns the hot corner off), starts the shell and
// waits (up to 60 s) until the extension's watcher owns org.kde.StatusNotifierWatcher. False when
// any of it did not come.
bool gnomeStart(GnomeSession* session);
// The same with more virtual monitors beside the first (1280x800), in the order given
// ("1024x768": mutter's Meta-1 at its right).
bool gnomeStartMonitors(GnomeSession* session, const char* moreMonitors);
// Whether a watcher (the extension's) owns org.kde.StatusNotifierWatcher on the session bus now.
bool gnomeWatcherThere(const GnomeSession* session);
// Ends the shell (SIGTERM, then SIGKILL), the buses, and removes the folder.
void gnomeStop(GnomeSession* session);
// Kills the shell (SIGKILL) and waits for it.
void gnomeKillShell(GnomeSession* session);
// The shell's messages so far (its standard output and error).
std::string gnomeShellLog(const GnomeSession* session);

// The argv that runs this shell command where it finds no logind, as the shell above is run (also
// for GNOME Shell on X11, tests/e2e/desktop_hosts.cpp).
std::vector<std::string> gnomeWithoutLogind(const std::string& command);

// Runs a shell command in the session; exit status, -1 when it could not run or took over 20 s.
// With output, its standard output.
int gnomeTool(const GnomeSession* session, const std::string& command);
std::string gnomeToolOutput(const GnomeSession* session, const std::string& command);
// Starts a program in the session (argv[0] looked up in PATH), its output into <dir>/<name>.log.
pid_t gnomeSpawn(const GnomeSession* session, char* const argv[]);

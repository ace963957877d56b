/*
 * Turns one row of the table below into a running desktop, with functions to break and restore
 * parts of it. The steps share two things: the DesktopSession, which holds the process ids, and
 * this process's environment, which the started programs and shell commands inherit; a second
 * session in the same process would overwrite the first one's addresses. desktopStart comes first,
 * then desktopStartPanel; after that, panel and watcher can be killed and started again in turn,
 * and desktopStop ends it. Readiness is found by polling, mostly through command-line tools.
 */
#include "desktop_hosts.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "child_process.h"
#include "file_text.h"
#include "gnome_session.h"
#include "host_setup.h"
#include "status_item.h"

namespace {

// Ends the process we started and whatever it started in its process group.
void endGroup(pid_t* pid, int signalNumber) {
    // A pid of 0 means never started, so a half-started session can be passed here. Without this
    // check kill(-0) would signal this process's own group.
    if (*pid <= 0)
        return;
    // Kept in a local because childEnd gets the pointer and can change the value, while the group
    // is still needed for the last signal.
    pid_t group = *pid;
    kill(-group, signalNumber);
    childEnd(pid, SIGKILL);
    // A group outlives its leader as long as one member runs, so this reaches children that
    // ignored the first signal. With nobody left, kill just fails.
    kill(-group, SIGKILL);
}

// The condition is tested before the clock, so it runs at least once even with a limit of 0. The
// limit does not interrupt a test: one begun at 19.9 s of 20 s may finish later and still count.
template <typename Done> bool waitFor(Done done, int64_t limitMs) {
    int64_t end = childNowMs() + limitMs;
    while (!done()) {
        if (childNowMs() >= end)
            return false;
        childPauseMs(50);
    }
    return true;
}

// Returns 0 when the socket does not appear within 20 s. --nofork keeps the daemon in the process
// whose pid is returned, so that endGroup can end it later.
pid_t startBus(const std::string& home, const char* name) {
    std::string path = home + "/run/" + name;
    pid_t pid = runInHome(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + path},
        home);
    if (!waitFor([&] { return access(path.c_str(), F_OK) == 0; }, 20000))
        return 0;
    return pid;
}

// The quotes are part of the searched text, so a longer name that merely begins the same way does
// not match.
bool watcherNameThere() {
    std::string names;
    FILE* out = popen(kListNamesCall, "r");
    if (out == nullptr)
        return false;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, out)) > 0)
        names.append(buffer, got);
    pclose(out);
    return names.find("'org.kde.StatusNotifierWatcher'") != std::string::npos;
}

} // namespace

// clang-format off
const DesktopHost kDesktopHosts[] = {
    {"gnome_shell", "GNOME", nullptr, true,
     {"gsettings set org.gnome.shell enabled-extensions \"['ubuntu-appindicators@ubuntu.com']\"",
      "gsettings set org.gnome.desktop.interface enable-hot-corners false", nullptr},
     {{nullptr, nullptr}}, {nullptr}, {nullptr}, false, "",
     {"gnome-shell", "--x11", "--replace", nullptr}, {nullptr}, false,
     "gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell -m "
     "org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive | grep -q false || "
     "{ xdotool key Escape; false; }"},
    {"plasma", "KDE", nullptr, false, {nullptr}, {{nullptr, nullptr}},
     {"openbox", nullptr}, {"kded5", nullptr}, false,
     // kded5 loads its modules once the session manager tells it to (ksmserver does in a session)
     "gdbus call --session -d org.kde.kded5 -o /kded -m org.kde.kded5.loadModule "
     "statusnotifierwatcher",
     {"plasmashell", "--no-respawn", nullptr}, {"xembedsniproxy", nullptr}, true, nullptr},
    {"mate", "MATE", nullptr, false, {nullptr}, {{nullptr, nullptr}},
     {"marco", nullptr}, {nullptr}, false, "", {"mate-panel", nullptr}, {nullptr}, true, nullptr},
    {"cinnamon", "X-Cinnamon", nullptr, false, {nullptr}, {{nullptr, nullptr}},
     {nullptr}, {"/usr/libexec/xapps/sn-watcher/xapp-sn-watcher", nullptr}, true, "",
     {"cinnamon", "--replace", nullptr}, {nullptr}, false, nullptr},
    {"lxqt", "LXQt", "/etc:/etc/xdg:/usr/share", false, {nullptr}, {{nullptr, nullptr}},
     {"openbox", nullptr}, {nullptr}, false, "", {"lxqt-panel", nullptr}, {nullptr}, true, nullptr},
    {"xfce", "XFCE", nullptr, false, {nullptr},
     {{"config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml", kXfcePanelConfig}},
     {"xfwm4", nullptr}, {nullptr}, false, "", {"xfce4-panel", nullptr}, {nullptr}, true, nullptr},
};
// clang-format on
const int kDesktopHostCount = (int)(sizeof kDesktopHosts / sizeof kDesktopHosts[0]);

int desktopTool(const std::string& command) {
    return runTool(command.c_str());
}

// A command that fails still yields what it printed; only a negative result gives an empty string.
// The redirection is appended to the text, so of a list such as "a; b" only b's output is caught.
std::string desktopToolOutput(const DesktopSession* session, const std::string& command) {
    std::string file = session->home + "/tool.out";
    if (desktopTool(command + " > '" + file + "' 2>/dev/null") < 0)
        return "";
    return fileText(file);
}

bool desktopHostThere() {
    // A bus may start a service to answer a call to a name nobody owns, so the property is asked
    // for only when the name is already taken.
    if (!watcherNameThere())
        return false;
    FILE* out = popen("gdbus call --session -d org.kde.StatusNotifierWatcher -o "
                      "/StatusNotifierWatcher -m org.freedesktop.DBus.Properties.Get "
                      "org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered 2>/dev/null",
                      "r");
    if (out == nullptr)
        return false;
    char line[256] = {};
    size_t got = fread(line, 1, sizeof line - 1, out);
    pclose(out);
    return std::string(line, got).find("true") != std::string::npos;
}

// After a false return the session may be partly started; desktopStop is still the way to clean
// up, since whatever was not reached has pid 0.
bool desktopStart(DesktopSession* session, const DesktopHost* host) {
    *session = DesktopSession{};
    session->host = host;
    char folder[] = "/tmp/stylara-desktop-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return false;
    session->home = folder;
    const std::string& home = session->home;
    useHome(home);
    mkdir((home + "/config").c_str(), 0700);
    mkdir((home + "/config/autostart").c_str(), 0700); // Cinnamon's window list reads it
    setenv("XDG_CURRENT_DESKTOP", host->desktop, 1);
    setenv("XDG_SESSION_TYPE", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    if (host->configDirs != nullptr)
        setenv("XDG_CONFIG_DIRS", host->configDirs, 1);
    else
        unsetenv("XDG_CONFIG_DIRS");
    // Left set, these could lead toolkits to the caller's own Wayland compositor or session
    // manager instead of this session.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SESSION_MANAGER");
    // Written before any desktop process starts, so that each finds its settings at its first
    // read. Stops at the first empty path.
    for (int i = 0; i < 2 && host->files[i][0] != nullptr; ++i)
        if (!writeFile(home + "/" + host->files[i][0],
                       replaced(host->files[i][1], "DARK", "false")))
            return false;
    if (!xvfbStart(&session->x, 1024, 768))
        return false;
    session->bus = startBus(home, "bus");
    if (session->bus == 0)
        return false;
    // Set only once the socket exists; everything started from here on, tools included, talks to
    // this bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home + "/run/bus").c_str(), 1);
    if (host->systemBus) {
        session->systemBus = startBus(home, "system-bus");
        if (session->systemBus == 0)
            return false;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + home + "/run/system-bus").c_str(), 1);
    } else {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    for (int i = 0; i < 3 && host->setup[i] != nullptr; ++i)
        if (desktopTool(host->setup[i]) != 0)
            return false;
    if (host->windowManager[0] != nullptr) {
        session->windowManager = runInHome(words(host->windowManager, 4), home);
        if (!waitFor(
                [] {
                    return desktopTool("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "
                                       "window") == 0;
                },
                30000))
            return false;
    }
    // With watcherAfterPanel, success here means that no watcher runs yet; desktopStartPanel
    // starts it.
    return host->watcherAfterPanel || desktopStartWatcher(session);
}

bool desktopStartWatcher(DesktopSession* session) {
    const DesktopHost* host = session->host;
    if (host->watcher[0] == nullptr)
        return true;
    session->watcher = runInHome(words(host->watcher, 4), session->home);
    // Run before the wait for the watcher's name, not after it: under Plasma this command is what
    // makes the name appear. Each wait has its own 30 s, so this path can take about twice that.
    if (host->watcherReady[0] != 0) {
        // kded5 first owns its own name, then loads the watcher when asked.
        if (!waitFor(
                [] {
                    return desktopTool("gdbus call --session -d org.kde.kded5 -o /kded -m "
                                       "org.kde.kded5.loadedModules") == 0;
                },
                30000) ||
            desktopTool(host->watcherReady) != 0)
            return false;
    }
    return waitFor(watcherNameThere, 30000);
}

bool desktopStartPanel(DesktopSession* session) {
    const DesktopHost* host = session->host;
    std::vector<std::string> panel = words(host->panel, 8);
    // The words are joined without quoting, so a panel argument must hold no spaces or shell
    // characters. GNOME's row becomes "exec gnome-shell --x11 --replace".
    if (host->systemBus) {
        std::string command = "exec";
        for (const std::string& word : panel)
            command += " " + word;
        panel = gnomeWithoutLogind(command);
    }
    session->panel = runInHome(panel, session->home);
    if (host->helper[0] != nullptr)
        session->helper = runInHome(words(host->helper, 4), session->home);
    // The pid check keeps a panel restart from starting a second watcher beside the one still held
    // in the session.
    if (host->watcherAfterPanel && session->watcher <= 0 &&
        (!waitFor(
             [] {
                 return desktopTool("gdbus call --session -d org.freedesktop.DBus -o "
                                    "/org/freedesktop/DBus -m org.freedesktop.DBus.ListNames "
                                    "| grep -q org.x.StatusIconMonitor") == 0;
             },
             60000) ||
         !desktopStartWatcher(session)))
        return false;
    // The order matters: settle is tried only once a host is registered. GNOME's command presses
    // Escape and fails while the overview is open, so it succeeds only on a later try that finds
    // the overview already closed.
    return session->panel > 0 && waitFor(desktopHostThere, 60000) &&
           (host->settle == nullptr ||
            waitFor([host] { return desktopTool(host->settle) == 0; }, 20000));
}

void desktopKillPanel(DesktopSession* session) {
    // The watcher, window manager and buses stay up, so desktopStartPanel can be called again on
    // the same session.
    endGroup(&session->helper, SIGKILL);
    endGroup(&session->panel, SIGKILL);
}

void desktopKillWatcher(DesktopSession* session) {
    endGroup(&session->watcher, SIGKILL);
}

void desktopStop(DesktopSession* session) {
    endGroup(&session->helper, SIGTERM);
    endGroup(&session->panel, SIGTERM);
    endGroup(&session->watcher, SIGTERM);
    endGroup(&session->windowManager, SIGTERM);
    // The X server goes after its clients and the buses last, so programs handling SIGTERM still
    // have both to talk to.
    xvfbStop(&session->x);
    endGroup(&session->systemBus, SIGTERM);
    endGroup(&session->bus, SIGTERM);
    // Empty when no folder was made or it was already removed; clearing it below keeps a second
    // call from deleting again.
    if (!session->home.empty())
        desktopTool("rm -rf '" + session->home + "'");
    session->home.clear();
}

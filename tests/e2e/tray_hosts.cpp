/*
 * Runs one row of a table of tray programs inside a throwaway X session. hostStart builds the
 * surroundings in the order they depend on each other: home folder and environment, configuration
 * files, X server, bus, window manager. hostStartTray and hostKillTray can then alternate on that
 * session, and hostStop takes it down, also after a start that failed halfway. HostSession carries
 * the pids between these calls, where 0 or less means there is nothing to end. Readiness is polled
 * from outside, by a socket file, a root window property or the tray's owner.
 */
#include "tray_hosts.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "child_process.h"
#include "host_setup.h"

namespace {

// Ends the process we started and whatever it started in its process group.
void endGroup(pid_t* pid) {
    // A pid of 0 must not get through: kill(-0) would signal the test's own process group.
    if (*pid <= 0)
        return;
    // Copied first because endProgram gets the pointer and may change the pid, while the group is
    // still needed to reach children that outlive their leader.
    pid_t group = *pid;
    endProgram(pid);
    kill(-group, SIGKILL);
}

bool rootHas(const char* property) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A missing property also returns Success, with type None, so both are checked. Existence is
    // all that matters, hence a length of one unit.
    bool found =
        XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, property, False), 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        type != None;
    if (data != nullptr)
        XFree(data);
    XCloseDisplay(d);
    return found;
}

// The condition is tested before the deadline, so it is checked at least once and again after the
// last pause. It is a plain function pointer, so the lambdas passed in capture nothing and get the
// session as an argument.
bool waitFor(bool (*done)(const HostSession*), const HostSession* session, int64_t limitMs) {
    int64_t end = childNowMs() + limitMs;
    while (!done(session)) {
        if (childNowMs() >= end)
            return false;
        childPauseMs(20);
    }
    return true;
}

} // namespace

// clang-format off
const TrayHost kTrayHosts[] = {
    {"tint2", {nullptr}, {"tint2", nullptr},
     {"tint2", "-c", "@/light.tint2rc", nullptr},
     {{nullptr, nullptr}},
     {{"light.tint2rc", "rounded = 0\nborder_width = 0\nbackground_color = #eeeeee 100\n"
                        "border_color = #000000 0\npanel_items = S\npanel_size = 100% 30\n"
                        "panel_position = bottom center horizontal\npanel_background_id = 1\n"
                        "systray_padding = 4 0 4\nsystray_icon_size = 24\n"},
      {nullptr, nullptr}},
     false, true, false},
    {"trayer", {nullptr},
     {"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "26",
      "--transparent", "true", "--alpha", "0", "--tint", "0x303030", nullptr},
     {"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "26",
      "--transparent", "true", "--alpha", "0", "--tint", "0xeeeeee", nullptr},
     {{nullptr, nullptr}}, {{nullptr, nullptr}}, false, false, false},
    {"lxpanel", {nullptr}, {"lxpanel", nullptr}, {nullptr},
     {{nullptr, nullptr}}, {{nullptr, nullptr}}, true, false, false},
    {"xfce4_panel", {"xfwm4", nullptr}, {"xfce4-panel", nullptr}, {nullptr},
     {{"config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml", "dark"}, {nullptr, nullptr}},
     {{"config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml", "light"}, {nullptr, nullptr}},
     true, false, true},
    {"polybar", {"openbox", nullptr}, {"polybar", "-c", "@/polybar.ini", "main", nullptr}, {nullptr},
     {{"polybar.ini", "[bar/main]\nwidth = 100%\nheight = 28\nbottom = true\nbackground = #222222\n"
                      "foreground = #dddddd\nmodules-right = date\ntray-position = right\n"
                      "[module/date]\ntype = internal/date\ndate = %H:%M\n"},
      {nullptr, nullptr}},
     {{"polybar.ini", "[bar/main]\nwidth = 100%\nheight = 28\nbottom = true\nbackground = #eeeeee\n"
                      "foreground = #222222\nmodules-right = date\ntray-position = right\n"
                      "[module/date]\ntype = internal/date\ndate = %H:%M\n"},
      {nullptr, nullptr}},
     false, false, false},
    {"i3bar", {"i3", "-c", "@/i3.config", nullptr},
     {"i3bar", "--bar_id=bar-0", "--socket=@/i3.sock", nullptr}, {nullptr},
     {{"i3.config", "# i3 config file (v4)\nipc-socket @/i3.sock\nbar {\n  id bar-0\n  i3bar_command true\n}\n"},
      {nullptr, nullptr}},
     {{"i3.config", "# i3 config file (v4)\nipc-socket @/i3.sock\nbar {\n  id bar-0\n  i3bar_command true\n"
                    "  colors {\n    background #eeeeee\n    statusline #222222\n  }\n}\n"},
      {nullptr, nullptr}},
     false, false, false},
    {"wmdocker", {"openbox", nullptr}, {"wmdocker", nullptr}, {nullptr},
     {{nullptr, nullptr}}, {{nullptr, nullptr}}, false, false, false},
};
// clang-format on
const int kTrayHostCount = (int)(sizeof kTrayHosts / sizeof kTrayHosts[0]);

// Overwrites the session, so an earlier one must have been stopped before. On false, whatever was
// already started stays recorded in it for hostStop to end.
bool hostStart(HostSession* session, const TrayHost* host, bool light, int width, int height) {
    *session = HostSession{};
    session->host = host;
    session->light = light;
    char folder[] = "/tmp/stylara-tray-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return false;
    session->home = folder;
    const std::string& home = session->home;
    // Set before the first process is started, since children inherit the environment as it is at
    // that moment.
    useHome(home);
    setenv("NO_AT_BRIDGE", "1", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS"); // never the user's bus
    unsetenv("WAYLAND_DISPLAY");

    // A row without light files keeps its normal ones, even when a light panel is asked for.
    const char* const(*files)[2] =
        light && host->lightFiles[0][0] != nullptr ? host->lightFiles : host->files;
    for (int i = 0; i < 3 && files[i][0] != nullptr; ++i) {
        std::string text = files[i][1];
        // These two contents are markers for the shared panel template, not text to write: "dark"
        // turns DARK into true, "light" into false.
        if (text == "dark" || text == "light")
            text = replaced(kXfcePanelConfig, "DARK", text == "dark" ? "true" : "false");
        if (!writeFile(home + "/" + files[i][0], replaced(text, "@", home)))
            return false;
    }
    if (!xvfbStart(&session->x, width, height))
        return false;
    if (host->sessionBus) {
        std::string address = "unix:path=" + home + "/run/bus";
        const char* bus[16] = {"dbus-daemon", "--session", "--nofork",
                               "--nopidfile", nullptr,     nullptr};
        std::string addressOption = "--address=" + address;
        // The word points into addressOption, which has to live until words() has copied it.
        bus[4] = addressOption.c_str();
        session->bus = runInHome(words(bus, 16), home);
        if (!waitFor(
                [](const HostSession* s) {
                    return access((s->home + "/run/bus").c_str(), F_OK) == 0;
                },
                session, 20000))
            return false;
        // Exported only once the socket exists, so that the window manager, the tray and the
        // tested program started later all find a bus that is there.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    if (host->desktopCount &&
        runTool("xprop -root -f _NET_NUMBER_OF_DESKTOPS 32c -set _NET_NUMBER_OF_DESKTOPS 1") != 0)
        return false;
    if (host->windowManager[0] != nullptr) {
        const char* command[16] = {};
        for (int i = 0; i < 4; ++i)
            command[i] = host->windowManager[i];
        session->windowManager = runInHome(words(command, 16), home);
        // Window managers that follow EWMH put this property on the root window, so its presence
        // shows that the manager has taken over the screen.
        if (!waitFor([](const HostSession*) { return rootHas("_NET_SUPPORTING_WM_CHECK"); },
                     session, 20000))
            return false;
    }
    return true;
}

bool hostStartTray(HostSession* session) {
    const TrayHost* host = session->host;
    // i3bar connects to the socket that i3 creates, and the window manager check in hostStart does
    // not cover that file.
    if (std::string(host->tray[0]) == "i3bar" &&
        !waitFor(
            [](const HostSession* s) { return access((s->home + "/i3.sock").c_str(), F_OK) == 0; },
            session, 20000))
        return false;
    const char* const* command =
        session->light && host->lightTray[0] != nullptr ? host->lightTray : host->tray;
    session->tray = runInHome(words(command, 16), session->home);
    // A failed start ends here at once instead of waiting 20 s for an owner that cannot come.
    return session->tray > 0 &&
           waitFor([](const HostSession*) { return trayOwner() != 0; }, session, 20000);
}

// True only if the tray ended from this signal within the limit and the tray selection became free
// as well.
bool hostKillTray(HostSession* session, int signalNumber) {
    if (session->tray <= 0)
        return false;
    kill(session->tray, signalNumber);
    int status = 0;
    bool ended = waitProgram(session->tray, 10000, &status);
    pid_t group = session->tray;
    // A tray that ignored the signal is still ended, so none is left running, but the result stays
    // false.
    if (!ended)
        endProgram(&session->tray);
    kill(-group, SIGKILL); // what the tray itself started
    // Lets hostStop skip this tray and hostStartTray fill in a new one.
    session->tray = 0;
    // Waiting for the selection to be free keeps the next hostStartTray from taking the old owner
    // for the new tray.
    return ended && waitFor([](const HostSession*) { return trayOwner() == 0; }, session, 10000);
}

void hostStop(HostSession* session) {
    endGroup(&session->tray);
    endGroup(&session->windowManager);
    xvfbStop(&session->x);
    endGroup(&session->bus);
    // The folder goes last, when the processes that use it have been ended. It is empty if
    // hostStart could not create one.
    if (!session->home.empty())
        runTool(("rm -rf '" + session->home + "'").c_str());
    session->home.clear();
}

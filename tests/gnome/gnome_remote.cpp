/*
 * Drives a running GNOME Shell over one session bus connection, held in a global with the
 * remote-desktop session's object path and the last pointer position. Opening fills that state,
 * and pointer moves and clicks then go as calls on the session object, so they need an open that
 * succeeded; the screenshot call needs the bus name taken there. Closing stops the session and
 * clears the state, so a new open starts afresh.
 */
#include "gnome_remote.h"

#include <stdio.h>
#include <string.h>
#include <systemd/sd-bus.h>

namespace {

constexpr char kRemoteName[] = "org.gnome.Mutter.RemoteDesktop";
constexpr char kSessionInterface[] = "org.gnome.Mutter.RemoteDesktop.Session";

struct Remote {
    sd_bus* bus;
    char session[256]; // the session's object path
    bool placed;       // the pointer is at (x, y), as this file moved it
    int32_t x, y;
};

Remote gRemote = {};

// The types string picks one of three fixed calls and is not always the signature sent: "ub" goes
// out as "ib", with a cast to int32_t and b turned into 0 or 1. Any other string sends no
// arguments, so a and b are ignored. The casts matter because sd-bus reads variadic arguments by
// signature.
bool callSession(const char* method, const char* types, double a, double b) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int result = 0;
    if (strcmp(types, "dd") == 0)
        result = sd_bus_call_method(gRemote.bus, kRemoteName, gRemote.session, kSessionInterface,
                                    method, &error, nullptr, "dd", a, b);
    else if (strcmp(types, "ub") == 0)
        result = sd_bus_call_method(gRemote.bus, kRemoteName, gRemote.session, kSessionInterface,
                                    method, &error, nullptr, "ib", (int32_t)a, b != 0);
    else
        result = sd_bus_call_method(gRemote.bus, kRemoteName, gRemote.session, kSessionInterface,
                                    method, &error, nullptr, "");
    sd_bus_error_free(&error);
    return result >= 0;
}

} // namespace

bool gnomeRemoteOpen() {
    // The pointer counts as unplaced after this, so the first move goes by the corner again.
    gRemote = Remote{};
    if (sd_bus_open_user(&gRemote.bus) < 0) {
        gRemote.bus = nullptr;
        return false;
    }
    // With flags 0 the request does not queue for a name that has another owner, it fails. The
    // connection then stays in gRemote until gnomeRemoteClose releases it.
    if (sd_bus_request_name(gRemote.bus, "org.gnome.Screenshot", 0) < 0)
        return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int result = sd_bus_call_method(gRemote.bus, kRemoteName, "/org/gnome/Mutter/RemoteDesktop",
                                    kRemoteName, "CreateSession", &error, &reply, "");
    const char* path = nullptr;
    if (result >= 0)
        result = sd_bus_message_read(reply, "o", &path);
    // The path points into the reply's memory, so it is copied before the reply is released.
    if (result >= 0)
        snprintf(gRemote.session, sizeof gRemote.session, "%s", path);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return result >= 0 && callSession("Start", "", 0, 0);
}

void gnomeRemoteClose() {
    // Makes a close without an open, or a second close, do nothing.
    if (gRemote.bus == nullptr)
        return;
    // The path is empty when CreateSession failed, and there is then no session to stop.
    if (gRemote.session[0] != 0)
        callSession("Stop", "", 0, 0);
    sd_bus_flush_close_unref(gRemote.bus);
    gRemote = Remote{};
}

bool gnomeRemoteScreenshot(const char* path) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int result = sd_bus_call_method(gRemote.bus, "org.gnome.Shell.Screenshot",
                                    "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                                    "Screenshot", &error, &reply, "bbs", 0, 0, path);
    // sd-bus stores a D-Bus boolean as an int, so a bool here would be too small.
    int success = 0;
    const char* used = nullptr;
    if (result >= 0)
        result = sd_bus_message_read(reply, "bs", &success, &used);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return result >= 0 && success != 0;
}

bool gnomeRemoteMoveTo(int32_t x, int32_t y) {
    // Once into the corner, then from where it is: a way through the top left corner would pass
    // the top bar's Activities button, which closes an open menu.
    if (!gRemote.placed && !callSession("NotifyPointerMotionRelative", "dd", -100000.0, -100000.0))
        return false;
    // A first move to (900, 10) sends (900, 10) from the corner; a next one to (905, 300) sends
    // only (5, 290).
    double dx = gRemote.placed ? (double)x - gRemote.x : (double)x;
    double dy = gRemote.placed ? (double)y - gRemote.y : (double)y;
    // A failed move leaves the real position unknown, so placed turns false and the next move
    // starts from the corner again, not from the x and y stored below.
    gRemote.placed = callSession("NotifyPointerMotionRelative", "dd", dx, dy);
    gRemote.x = x;
    gRemote.y = y;
    return gRemote.placed;
}

bool gnomeRemoteClick(uint32_t button) {
    return callSession("NotifyPointerButton", "ub", (double)button, 1) &&
           callSession("NotifyPointerButton", "ub", (double)button, 0);
}

// GNOME's primary monitor: mutter's org.gnome.Mutter.DisplayConfig on the session bus.
//
// GetCurrentState answers (serial, monitors, logical monitors, properties); each logical monitor
// is (x, y, scale, transform, primary, its monitors as (connector, vendor, product, serial),
// properties). The primary is the one logical monitor marked primary, named by its first
// monitor's connector, which is also the name mutter gives its wl_output. An answer with no
// primary, more than one, or none with a connector names nothing (the origin rule then holds).
//
// A connection of its own, so that it never waits on the tray item's traffic or the other way
// round. Calls never start a service (no auto-start) and, but for mutterPrimaryAsk's one
// question, are never waited for: the reply comes through mutterPrimaryProcess on the service
// thread. Signals are matched on the name's owner
// (the bus delivers only what that owner sends).
#include <string.h>
#include <systemd/sd-bus.h>

#include "platform/bus_wait.h"
#include "platform/wayland/primary.h"

namespace {

constexpr char kName[] = "org.gnome.Mutter.DisplayConfig";
constexpr char kPath[] = "/org/gnome/Mutter/DisplayConfig";
constexpr uint64_t kCallTimeoutUs = 10u * 1000u * 1000u;
// A question someone waits for (stylara-probe's measure): a mutter that is there answers at once.
constexpr uint64_t kAskTimeoutUs = 2u * 1000u * 1000u;

struct Mutter {
    sd_bus* bus; // nullptr without a session bus, and after it went away
    sd_bus_slot* changedMatch;
    sd_bus_slot* ownerMatch;
    sd_bus_slot* call; // the GetCurrentState in flight
    bool askAgain;     // something changed while a call was in flight
    PrimaryNamed named;
    char told[kOutputNameSize]; // the name last told
};

Mutter gMutter = {};

void tell(const char* name) {
    if (strncmp(gMutter.told, name, sizeof gMutter.told) == 0)
        return;
    strncpy(gMutter.told, name, sizeof gMutter.told - 1);
    gMutter.told[sizeof gMutter.told - 1] = '\0';
    if (gMutter.named != nullptr)
        gMutter.named(gMutter.told);
}

// The primary's connector from a GetCurrentState reply into name; false for nonsense.
bool readPrimary(sd_bus_message* reply, char* name) {
    name[0] = '\0';
    if (sd_bus_message_skip(reply, "ua((ssss)a(siiddada{sv})a{sv})") < 0 ||
        sd_bus_message_enter_container(reply, 'a', "(iiduba(ssss)a{sv})") <= 0)
        return false;
    int32_t primaries = 0;
    int r = 0;
    while ((r = sd_bus_message_enter_container(reply, 'r', "iiduba(ssss)a{sv}")) > 0) {
        int32_t x = 0, y = 0;
        double scale = 0;
        uint32_t transform = 0;
        int primary = 0;
        if (sd_bus_message_read(reply, "iidub", &x, &y, &scale, &transform, &primary) < 0 ||
            sd_bus_message_enter_container(reply, 'a', "(ssss)") <= 0)
            return false;
        const char *connector = nullptr, *vendor = nullptr, *product = nullptr, *serial = nullptr;
        bool first = true;
        while ((r = sd_bus_message_read(reply, "(ssss)", &connector, &vendor, &product, &serial)) >
               0) {
            if (primary && first) {
                ++primaries;
                size_t length = strlen(connector);
                if (length > 0 && length < (size_t)kOutputNameSize)
                    memcpy(name, connector, length + 1);
                else
                    name[0] = '\0';
            }
            first = false;
        }
        if (r < 0 || sd_bus_message_exit_container(reply) < 0 ||
            sd_bus_message_skip(reply, "a{sv}") < 0 || sd_bus_message_exit_container(reply) < 0)
            return false;
    }
    if (r < 0 || primaries != 1) {
        name[0] = '\0';
        return false;
    }
    return name[0] != '\0';
}

void ask();

int onState(sd_bus_message* reply, void*, sd_bus_error*) {
    gMutter.call = sd_bus_slot_unref(gMutter.call);
    char name[kOutputNameSize];
    if (sd_bus_message_is_method_error(reply, nullptr) || !readPrimary(reply, name))
        name[0] = '\0';
    tell(name);
    if (gMutter.askAgain)
        ask();
    return 0;
}

void ask() {
    if (gMutter.call != nullptr) {
        gMutter.askAgain = true;
        return;
    }
    gMutter.askAgain = false;
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(gMutter.bus, &call, kName, kPath, kName, "GetCurrentState") <
        0)
        return;
    sd_bus_message_set_auto_start(call, 0);
    if (sd_bus_call_async(gMutter.bus, &gMutter.call, call, onState, nullptr, kCallTimeoutUs) < 0)
        gMutter.call = nullptr;
    sd_bus_message_unref(call);
}

int onChanged(sd_bus_message*, void*, sd_bus_error*) {
    ask();
    return 0;
}

int onOwner(sd_bus_message* message, void*, sd_bus_error*) {
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0)
        return 0;
    if (after == nullptr || after[0] == '\0')
        tell(""); // mutter went away: the origin rule until it comes back
    else
        ask();
    return 0;
}

} // namespace

void mutterPrimaryConnect(PrimaryNamed named) {
    gMutter = Mutter{};
    gMutter.named = named;
    if (sd_bus_open_user(&gMutter.bus) < 0) {
        gMutter.bus = nullptr;
        return;
    }
    sd_bus_match_signal_async(gMutter.bus, &gMutter.changedMatch, kName, kPath, kName,
                              "MonitorsChanged", onChanged, nullptr, nullptr);
    sd_bus_add_match_async(gMutter.bus, &gMutter.ownerMatch,
                           "type='signal',sender='org.freedesktop.DBus',"
                           "path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
                           "member='NameOwnerChanged',arg0='org.gnome.Mutter.DisplayConfig'",
                           onOwner, nullptr, nullptr);
    ask();
}

int mutterPrimaryFd() {
    return busWaitFd(gMutter.bus);
}

short mutterPrimaryEvents() {
    return busWaitEvents(gMutter.bus);
}

int64_t mutterPrimaryTimeoutMs() {
    return busWaitTimeoutMs(gMutter.bus);
}

void mutterPrimaryProcess() {
    if (!busServeWaiting(gMutter.bus)) {
        // The bus went away: the origin rule from now on.
        PrimaryNamed named = gMutter.named;
        bool wasNamed = gMutter.told[0] != '\0';
        mutterPrimaryDisconnect();
        if (wasNamed && named != nullptr)
            named("");
    }
}

bool mutterPrimaryAsk(char* name) {
    name[0] = '\0';
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return false;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    bool named = false;
    if (sd_bus_message_new_method_call(bus, &call, kName, kPath, kName, "GetCurrentState") >= 0) {
        sd_bus_message_set_auto_start(call, 0);
        if (sd_bus_call(bus, call, kAskTimeoutUs, nullptr, &reply) >= 0)
            named = readPrimary(reply, name);
    }
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    return named;
}

void mutterPrimaryDisconnect() {
    if (gMutter.bus == nullptr)
        return;
    gMutter.call = sd_bus_slot_unref(gMutter.call);
    gMutter.changedMatch = sd_bus_slot_unref(gMutter.changedMatch);
    gMutter.ownerMatch = sd_bus_slot_unref(gMutter.ownerMatch);
    sd_bus_flush_close_unref(gMutter.bus);
    gMutter = Mutter{};
}

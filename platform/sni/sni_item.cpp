// The tray icon as a StatusNotifierItem on the session bus through sd-bus (platform/sni/sni.h).
//
// The item owns org.kde.StatusNotifierItem-<pid>-1 and serves /StatusNotifierItem with the
// interface org.kde.StatusNotifierItem: fixed Category, Id, Title and Status, the tip text as
// ToolTip, the icon picture as IconPixmap, ItemIsMenu false, and as Menu a one-entry menu of its
// own (sni_menu.cpp), whose entry ends the program. Hosts differ in what a right click does:
// some call ContextMenu (the right click itself), some open the item's menu (GNOME's AppIndicator
// extension, which drops an item that has no Menu, opens it on a right or a single left click;
// waybar too once a Menu is there). Either way one right click and at most one click on the entry
// end the program. It registers with org.kde.StatusNotifierWatcher, and again whenever a watcher
// appears (a host started late, or restarted): that is how a tray comes back to the item.
//
// It registers under its unique bus name (":1.42"), which every watcher takes as the service,
// not under the well-known name it owns: given a well-known name, GNOME's AppIndicator extension
// (Debian 12) also watches that name, and when the watch's first answer comes after its first
// read of the item's properties it forgets the Id and Menu it read and drops the item ("While
// initalizing proxy ...: Argument two may not be null"): measured about one start in two.
//
// It also keeps what the bus says of a host (sniHost), for the X11 desktop's choice between this
// item and an XEmbed icon: whether a watcher owns its name, and its IsStatusNotifierHostRegistered,
// asked when the item connects, whenever the watcher's owner changes, and whenever the watcher
// tells of a host registered or gone. Those questions never start a watcher (no auto-start): a
// bus that could start one on demand (xapp-sn-watcher's service file names another bus name, but
// a session may have its own) must not make a host appear where none is running.
//
// All of it runs on the desktop's service thread: sd-bus objects belong to one thread. Host
// clicks become tray pointer events in the inbox. A call with the wrong arguments is answered by
// sd-bus with org.freedesktop.DBus.Error.InvalidArgs before any handler runs.
#include <stdio.h>
#include <string.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include "platform/bus_wait.h"
#include "platform/desktop_inbox.h"
#include "platform/sni/sni.h"
#include "platform/sni/sni_menu.h"
#include "platform/win32.h"

namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";

struct Tray {
    sd_bus* bus; // nullptr without a session bus, and after it went away
    sd_bus_slot* watcherMatch;
    sd_bus_slot* hostMatch; // the watcher's StatusNotifierHost(Un)Registered signals
    sd_bus_slot* hostAsked; // the pending question of IsStatusNotifierHostRegistered
    SniHost host;
    sd_bus_slot* object;      // the served object, nullptr while not shown
    sd_bus_slot* menu;        // its menu, served while the object is
    sd_bus_slot* nameRequest; // the pending name request
    sd_bus_slot* registration;
    bool nameOwned;
    char name[64];
    char tip[128];
};

Tray gSniTray = {};

int getString(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
              sd_bus_error*) {
    const char* value = "";
    if (strcmp(property, "Category") == 0)
        value = "Hardware";
    else if (strcmp(property, "Id") == 0)
        value = "stylara";
    else if (strcmp(property, "Title") == 0)
        value = "Stylara";
    else if (strcmp(property, "Status") == 0)
        value = "Active";
    return sd_bus_message_append(reply, "s", value);
}

int getFalse(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
             sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 0);
}

int getMenu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
            sd_bus_error*) {
    return sd_bus_message_append(reply, "o", kSniMenuPath);
}

// (icon name, icon pixmaps, title, description): only the title, the tip text.
int getToolTip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
               sd_bus_error*) {
    return sd_bus_message_append(reply, "(sa(iiay)ss)", "", 0, gSniTray.tip, "");
}

int getIconPixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                  sd_bus_error*) {
    const SniPixmap* pixmaps = sniPixmaps();
    int result = sd_bus_message_open_container(reply, 'a', "(iiay)");
    for (int32_t i = 0; i < kSniPixmapCount && result >= 0; ++i) {
        int32_t size = pixmaps[i].size;
        result = sd_bus_message_open_container(reply, 'r', "iiay");
        if (result >= 0)
            result = sd_bus_message_append(reply, "ii", size, size);
        if (result >= 0)
            result = sd_bus_message_append_array(reply, 'y', pixmaps[i].argb,
                                                 (size_t)size * (size_t)size * 4u);
        if (result >= 0)
            result = sd_bus_message_close_container(reply);
    }
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    return result;
}

// A host's click: a press and a release over the icon.
int click(sd_bus_message* call, UINT down, UINT up) {
    inboxPostTrayPointer(down, true);
    inboxPostTrayPointer(up, true);
    return sd_bus_reply_method_return(call, "");
}
int onActivate(sd_bus_message* call, void*, sd_bus_error*) {
    return click(call, WM_LBUTTONDOWN, WM_LBUTTONUP);
}
int onSecondaryActivate(sd_bus_message* call, void*, sd_bus_error*) {
    return click(call, WM_MBUTTONDOWN, WM_MBUTTONUP);
}
int onContextMenu(sd_bus_message* call, void*, sd_bus_error*) {
    return click(call, WM_RBUTTONDOWN, WM_RBUTTONUP);
}
int onScroll(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "");
}

const sd_bus_vtable kItemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", getString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", getString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", getString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", getString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", getString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", getIconPixmap, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", getToolTip, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", getFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", getMenu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", onActivate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", onSecondaryActivate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", onContextMenu, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", onScroll, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

// Results of calls are not needed beyond ending their slot: no watcher is not an error (the
// watcher's arrival registers the item then).
int onRegistered(sd_bus_message*, void*, sd_bus_error*) {
    gSniTray.registration = sd_bus_slot_unref(gSniTray.registration);
    return 0;
}

void registerWithWatcher() {
    if (gSniTray.object == nullptr || !gSniTray.nameOwned)
        return;
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(gSniTray.bus, &unique) < 0)
        return;
    gSniTray.registration = sd_bus_slot_unref(gSniTray.registration);
    sd_bus_call_method_async(gSniTray.bus, &gSniTray.registration, kWatcherName,
                             "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                             onRegistered, nullptr, "s", unique);
}

// The answer to IsStatusNotifierHostRegistered: an error means no watcher (or one that does not
// say), so no host.
int onHostAnswer(sd_bus_message* reply, void*, sd_bus_error*) {
    gSniTray.hostAsked = sd_bus_slot_unref(gSniTray.hostAsked);
    int registered = 0;
    bool answered = !sd_bus_message_is_method_error(reply, nullptr) &&
                    sd_bus_message_read(reply, "v", "b", &registered) >= 0;
    gSniTray.host = SniHost{true, answered, answered && registered != 0};
    return 0;
}

void askAboutHost() {
    gSniTray.hostAsked = sd_bus_slot_unref(gSniTray.hostAsked);
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(gSniTray.bus, &call, kWatcherName, "/StatusNotifierWatcher",
                                       "org.freedesktop.DBus.Properties", "Get") < 0) {
        gSniTray.host = SniHost{true, false, false};
        return;
    }
    sd_bus_message_set_auto_start(call, 0);
    if (sd_bus_message_append(call, "ss", kWatcherName, "IsStatusNotifierHostRegistered") < 0 ||
        sd_bus_call_async(gSniTray.bus, &gSniTray.hostAsked, call, onHostAnswer, nullptr, 0) < 0)
        gSniTray.host = SniHost{true, false, false};
    sd_bus_message_unref(call);
}

// The watcher's signals: a host registered or gone changes what sniHost says. A host that
// registers also gets the item again: a watcher that outlives its host may forget the items it
// held for it (xapp-sn-watcher, when Cinnamon restarts, lists the item no more).
int onHostChange(sd_bus_message* signal, void*, sd_bus_error*) {
    bool registered = sd_bus_message_is_signal(signal, nullptr, "StatusNotifierHostRegistered") > 0;
    if (registered ||
        sd_bus_message_is_signal(signal, nullptr, "StatusNotifierHostUnregistered") > 0)
        askAboutHost();
    if (registered)
        registerWithWatcher();
    return 0;
}

int onNameReply(sd_bus_message* reply, void*, sd_bus_error*) {
    gSniTray.nameRequest = sd_bus_slot_unref(gSniTray.nameRequest);
    gSniTray.nameOwned = !sd_bus_message_is_method_error(reply, nullptr);
    registerWithWatcher();
    return 0;
}

// NameOwnerChanged(name, old owner, new owner) for the watcher's name.
int onWatcherChange(sd_bus_message* signal, void*, sd_bus_error*) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0)
        return 0;
    if (newOwner != nullptr && newOwner[0] != 0) {
        registerWithWatcher();
        askAboutHost();
    } else {
        gSniTray.hostAsked = sd_bus_slot_unref(gSniTray.hostAsked);
        gSniTray.host = SniHost{true, false, false};
    }
    return 0;
}

void show() {
    if (sd_bus_add_object_vtable(gSniTray.bus, &gSniTray.object, kItemPath, kItemInterface,
                                 kItemVtable, nullptr) < 0) {
        gSniTray.object = nullptr;
        return;
    }
    if (sniMenuServe(gSniTray.bus, &gSniTray.menu) < 0) {
        gSniTray.menu = nullptr;
        gSniTray.object = sd_bus_slot_unref(gSniTray.object);
        return;
    }
    sd_bus_request_name_async(gSniTray.bus, &gSniTray.nameRequest, gSniTray.name, 0, onNameReply,
                              nullptr);
}

void hide() {
    gSniTray.object = sd_bus_slot_unref(gSniTray.object);
    gSniTray.menu = sd_bus_slot_unref(gSniTray.menu);
    gSniTray.nameRequest = sd_bus_slot_unref(gSniTray.nameRequest);
    gSniTray.registration = sd_bus_slot_unref(gSniTray.registration);
    if (gSniTray.nameOwned)
        sd_bus_release_name_async(gSniTray.bus, nullptr, gSniTray.name, nullptr, nullptr);
    gSniTray.nameOwned = false;
}

} // namespace

void sniConnect() {
    gSniTray = Tray{};
    snprintf(gSniTray.name, sizeof gSniTray.name, "org.kde.StatusNotifierItem-%d-1", (int)getpid());
    if (sd_bus_open_user(&gSniTray.bus) < 0) {
        gSniTray.bus = nullptr;
        return;
    }
    sd_bus_add_match_async(gSniTray.bus, &gSniTray.watcherMatch,
                           "type='signal',sender='org.freedesktop.DBus',"
                           "path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
                           "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'",
                           onWatcherChange, nullptr, nullptr);
    sd_bus_add_match_async(gSniTray.bus, &gSniTray.hostMatch,
                           "type='signal',sender='org.kde.StatusNotifierWatcher',"
                           "path='/StatusNotifierWatcher',"
                           "interface='org.kde.StatusNotifierWatcher'",
                           onHostChange, nullptr, nullptr);
    gSniTray.host = SniHost{};
    askAboutHost();
}

SniHost sniHost() {
    if (gSniTray.bus == nullptr)
        return SniHost{true, false, false}; // no bus, or it went away: no host can come
    return gSniTray.host;
}

int sniFd() {
    return busWaitFd(gSniTray.bus);
}

short sniEvents() {
    return busWaitEvents(gSniTray.bus);
}

int64_t sniTimeoutMs() {
    return busWaitTimeoutMs(gSniTray.bus);
}

void sniProcess() {
    if (!busServeWaiting(gSniTray.bus)) {
        // The bus went away: no icon from now on, everything else goes on.
        sniDisconnect();
    }
}

void sniSet(bool shown, const char* tip) {
    if (gSniTray.bus == nullptr)
        return;
    bool tipChanged = strncmp(gSniTray.tip, tip, sizeof gSniTray.tip) != 0;
    snprintf(gSniTray.tip, sizeof gSniTray.tip, "%s", tip);
    if (shown && gSniTray.object == nullptr)
        show();
    else if (shown && tipChanged)
        sd_bus_emit_signal(gSniTray.bus, kItemPath, kItemInterface, "NewToolTip", "");
    else if (!shown && gSniTray.object != nullptr)
        hide();
}

void sniDisconnect() {
    if (gSniTray.bus == nullptr)
        return;
    if (gSniTray.object != nullptr)
        hide();
    gSniTray.watcherMatch = sd_bus_slot_unref(gSniTray.watcherMatch);
    gSniTray.hostMatch = sd_bus_slot_unref(gSniTray.hostMatch);
    gSniTray.hostAsked = sd_bus_slot_unref(gSniTray.hostAsked);
    // Sends what is still queued (the name's release) before closing.
    sd_bus_flush_close_unref(gSniTray.bus);
    gSniTray = Tray{};
}

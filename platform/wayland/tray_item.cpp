// The tray icon of a Wayland session: a StatusNotifierItem on the session bus through sd-bus.
//
// The item owns org.kde.StatusNotifierItem-<pid>-1 and serves /StatusNotifierItem with the
// interface org.kde.StatusNotifierItem: fixed Category, Id, Title and Status, the tip text as
// ToolTip, the icon picture as IconPixmap, ItemIsMenu false, and as Menu a one-entry menu of its
// own (tray_menu.cpp), whose entry ends the program. Hosts differ in what a right click does:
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
// All of it runs on the desktop's service thread: sd-bus objects belong to one thread. Host
// clicks become tray pointer events in the inbox. A call with the wrong arguments is answered by
// sd-bus with org.freedesktop.DBus.Error.InvalidArgs before any handler runs.
#include <stdio.h>
#include <string.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include "platform/desktop_inbox.h"
#include "platform/wayland/tray_menu.h"
#include "platform/wayland/wayland_state.h"

namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";

struct Tray {
    sd_bus* bus; // nullptr without a session bus, and after it went away
    sd_bus_slot* watcherMatch;
    sd_bus_slot* object;      // the served object, nullptr while not shown
    sd_bus_slot* menu;        // its menu, served while the object is
    sd_bus_slot* nameRequest; // the pending name request
    sd_bus_slot* registration;
    bool nameOwned;
    char name[64];
    char tip[128];
};

Tray gWaylandTray = {};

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
    return sd_bus_message_append(reply, "o", kTrayMenuPath);
}

// (icon name, icon pixmaps, title, description): only the title, the tip text.
int getToolTip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
               sd_bus_error*) {
    return sd_bus_message_append(reply, "(sa(iiay)ss)", "", 0, gWaylandTray.tip, "");
}

int getIconPixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                  sd_bus_error*) {
    const TrayPixmap* pixmaps = trayPixmaps();
    int result = sd_bus_message_open_container(reply, 'a', "(iiay)");
    for (int32_t i = 0; i < kTrayPixmapCount && result >= 0; ++i) {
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
    gWaylandTray.registration = sd_bus_slot_unref(gWaylandTray.registration);
    return 0;
}

void registerWithWatcher() {
    if (gWaylandTray.object == nullptr || !gWaylandTray.nameOwned)
        return;
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(gWaylandTray.bus, &unique) < 0)
        return;
    gWaylandTray.registration = sd_bus_slot_unref(gWaylandTray.registration);
    sd_bus_call_method_async(gWaylandTray.bus, &gWaylandTray.registration, kWatcherName,
                             "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                             onRegistered, nullptr, "s", unique);
}

int onNameReply(sd_bus_message* reply, void*, sd_bus_error*) {
    gWaylandTray.nameRequest = sd_bus_slot_unref(gWaylandTray.nameRequest);
    gWaylandTray.nameOwned = !sd_bus_message_is_method_error(reply, nullptr);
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
    if (newOwner != nullptr && newOwner[0] != 0)
        registerWithWatcher();
    return 0;
}

void show() {
    if (sd_bus_add_object_vtable(gWaylandTray.bus, &gWaylandTray.object, kItemPath, kItemInterface,
                                 kItemVtable, nullptr) < 0) {
        gWaylandTray.object = nullptr;
        return;
    }
    if (trayMenuServe(gWaylandTray.bus, &gWaylandTray.menu) < 0) {
        gWaylandTray.menu = nullptr;
        gWaylandTray.object = sd_bus_slot_unref(gWaylandTray.object);
        return;
    }
    sd_bus_request_name_async(gWaylandTray.bus, &gWaylandTray.nameRequest, gWaylandTray.name, 0,
                              onNameReply, nullptr);
}

void hide() {
    gWaylandTray.object = sd_bus_slot_unref(gWaylandTray.object);
    gWaylandTray.menu = sd_bus_slot_unref(gWaylandTray.menu);
    gWaylandTray.nameRequest = sd_bus_slot_unref(gWaylandTray.nameRequest);
    gWaylandTray.registration = sd_bus_slot_unref(gWaylandTray.registration);
    if (gWaylandTray.nameOwned)
        sd_bus_release_name_async(gWaylandTray.bus, nullptr, gWaylandTray.name, nullptr, nullptr);
    gWaylandTray.nameOwned = false;
}

} // namespace

void waylandTrayConnect() {
    gWaylandTray = Tray{};
    snprintf(gWaylandTray.name, sizeof gWaylandTray.name, "org.kde.StatusNotifierItem-%d-1",
             (int)getpid());
    if (sd_bus_open_user(&gWaylandTray.bus) < 0) {
        gWaylandTray.bus = nullptr;
        return;
    }
    sd_bus_add_match_async(gWaylandTray.bus, &gWaylandTray.watcherMatch,
                           "type='signal',sender='org.freedesktop.DBus',"
                           "path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
                           "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'",
                           onWatcherChange, nullptr, nullptr);
}

int waylandTrayFd() {
    return gWaylandTray.bus != nullptr ? sd_bus_get_fd(gWaylandTray.bus) : -1;
}

short waylandTrayEvents() {
    if (gWaylandTray.bus == nullptr)
        return 0;
    int events = sd_bus_get_events(gWaylandTray.bus);
    return events > 0 ? (short)events : 0;
}

int64_t waylandTrayTimeoutMs() {
    uint64_t due = 0;
    if (gWaylandTray.bus == nullptr || sd_bus_get_timeout(gWaylandTray.bus, &due) < 0 ||
        due == UINT64_MAX)
        return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t nowUs = (uint64_t)now.tv_sec * 1000000u + (uint64_t)now.tv_nsec / 1000u;
    if (due <= nowUs)
        return 0;
    uint64_t ms = (due - nowUs + 999u) / 1000u;
    return ms > 60000u ? 60000 : (int64_t)ms;
}

void waylandTrayProcess() {
    if (gWaylandTray.bus == nullptr)
        return;
    int result = 0;
    while ((result = sd_bus_process(gWaylandTray.bus, nullptr)) > 0) {
    }
    if (result < 0) {
        // The bus went away: no icon from now on, everything else goes on.
        waylandTrayDisconnect();
    }
}

void waylandTraySet(bool shown, const char* tip) {
    if (gWaylandTray.bus == nullptr)
        return;
    bool tipChanged = strncmp(gWaylandTray.tip, tip, sizeof gWaylandTray.tip) != 0;
    snprintf(gWaylandTray.tip, sizeof gWaylandTray.tip, "%s", tip);
    if (shown && gWaylandTray.object == nullptr)
        show();
    else if (shown && tipChanged)
        sd_bus_emit_signal(gWaylandTray.bus, kItemPath, kItemInterface, "NewToolTip", "");
    else if (!shown && gWaylandTray.object != nullptr)
        hide();
}

void waylandTrayDisconnect() {
    if (gWaylandTray.bus == nullptr)
        return;
    if (gWaylandTray.object != nullptr)
        hide();
    gWaylandTray.watcherMatch = sd_bus_slot_unref(gWaylandTray.watcherMatch);
    // Sends what is still queued (the name's release) before closing.
    sd_bus_flush_close_unref(gWaylandTray.bus);
    gWaylandTray = Tray{};
}

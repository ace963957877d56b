// The tray item's menu over com.canonical.dbusmenu: a root (id 0) with one entry (id 1, "Exit").
//
// The layout never changes (revision 1), so no LayoutUpdated or ItemsPropertiesUpdated is ever
// sent. A layout item is (id, properties, children) with each child a variant that holds the
// child's own (ia{sv}av) directly: a child wrapped in one more variant makes GNOME's AppIndicator
// extension fail on it ("item is not iterable") and ask for the layout again, without end.
//
// The entry's "clicked" event is a right press and release over the icon, the path of
// ContextMenu, so that the program ends as it does on a right click in any tray. Every other
// event ("opened", "closed", "hovered", a click on the root) is only answered. Calls about ids
// the menu does not have get InvalidArgs (single calls) or the id in the reply's error list
// (group calls). Runs on the desktop's service thread, like the item.
#include "platform/sni/sni_menu.h"

#include <stdint.h>
#include <string.h>

#include "platform/desktop_inbox.h"

const char kSniMenuPath[] = "/StatusNotifierItem/Menu";

namespace {

constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
constexpr uint32_t kRevision = 1;
constexpr int32_t kRootId = 0;
constexpr int32_t kExitId = 1;

struct MenuProperty {
    int32_t id;       // the item it belongs to
    const char* name; // dbusmenu's property name
    char type;        // 's' or 'b'
    const char* text; // for 's'
    bool flag;        // for 'b'
};

const MenuProperty kProperties[] = {
    {kRootId, "children-display", 's', "submenu", false},
    {kExitId, "type", 's', "standard", false},
    {kExitId, "label", 's', "Exit", false},
    {kExitId, "enabled", 'b', nullptr, true},
    {kExitId, "visible", 'b', nullptr, true},
};
constexpr int32_t kPropertyCount = (int32_t)(sizeof kProperties / sizeof kProperties[0]);

bool known(int32_t id) {
    return id == kRootId || id == kExitId;
}

// Which of kProperties a caller asked for, one bit each; an empty list asks for all of them.
struct Wanted {
    uint32_t bits;
};

// Reads an "as" of property names. Names the menu does not have are skipped.
int readWanted(sd_bus_message* call, Wanted* wanted) {
    wanted->bits = 0;
    int32_t count = 0;
    int result = sd_bus_message_enter_container(call, 'a', "s");
    if (result < 0)
        return result;
    const char* name = nullptr;
    while ((result = sd_bus_message_read(call, "s", &name)) > 0) {
        ++count;
        for (int32_t i = 0; i < kPropertyCount; ++i)
            if (strcmp(kProperties[i].name, name) == 0)
                wanted->bits |= 1u << i;
    }
    if (result < 0)
        return result;
    if (count == 0)
        wanted->bits = (1u << kPropertyCount) - 1u;
    return sd_bus_message_exit_container(call);
}

int appendValue(sd_bus_message* reply, const MenuProperty& property) {
    if (property.type == 'b')
        return sd_bus_message_append(reply, "v", "b", property.flag ? 1 : 0);
    return sd_bus_message_append(reply, "v", "s", property.text);
}

// a{sv}: the wanted properties of one item.
int appendProperties(sd_bus_message* reply, int32_t id, Wanted wanted) {
    int result = sd_bus_message_open_container(reply, 'a', "{sv}");
    for (int32_t i = 0; i < kPropertyCount && result >= 0; ++i) {
        if (kProperties[i].id != id || (wanted.bits & (1u << i)) == 0)
            continue;
        result = sd_bus_message_open_container(reply, 'e', "sv");
        if (result >= 0)
            result = sd_bus_message_append(reply, "s", kProperties[i].name);
        if (result >= 0)
            result = appendValue(reply, kProperties[i]);
        if (result >= 0)
            result = sd_bus_message_close_container(reply);
    }
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    return result;
}

// (ia{sv}av): the item, and its children down to depth levels (-1: all of them).
int appendItem(sd_bus_message* reply, int32_t id, int32_t depth, Wanted wanted) {
    int result = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    if (result >= 0)
        result = sd_bus_message_append(reply, "i", id);
    if (result >= 0)
        result = appendProperties(reply, id, wanted);
    if (result >= 0)
        result = sd_bus_message_open_container(reply, 'a', "v");
    if (result >= 0 && id == kRootId && depth != 0) {
        result = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
        if (result >= 0)
            result = appendItem(reply, kExitId, depth < 0 ? -1 : depth - 1, wanted);
        if (result >= 0)
            result = sd_bus_message_close_container(reply);
    }
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    return result;
}

int unknownId(sd_bus_error* error, int32_t id) {
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "The menu has no item %d", (int)id);
}

// Sends a reply built by the caller, and lets go of it.
int sendReply(sd_bus_message* reply, int result) {
    if (result >= 0)
        result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}

// Ends the reply of a group call that answers with the ids it does not know (ai idErrors, the
// reply's last open array): leaves the call's array of ids, closes that list and sends it.
int sendIdErrors(sd_bus_message* call, sd_bus_message* reply, int result) {
    if (result >= 0)
        result = sd_bus_message_exit_container(call);
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    return sendReply(reply, result);
}

// GetLayout(i parentId, i recursionDepth, as propertyNames) -> (u revision, (ia{sv}av) layout)
int onGetLayout(sd_bus_message* call, void*, sd_bus_error* error) {
    int32_t parent = 0, depth = 0;
    Wanted wanted{};
    int result = sd_bus_message_read(call, "ii", &parent, &depth);
    if (result >= 0)
        result = readWanted(call, &wanted);
    if (result < 0)
        return result;
    if (!known(parent))
        return unknownId(error, parent);
    sd_bus_message* reply = nullptr;
    result = sd_bus_message_new_method_return(call, &reply);
    if (result < 0)
        return result;
    result = sd_bus_message_append(reply, "u", kRevision);
    if (result >= 0)
        result = appendItem(reply, parent, depth, wanted);
    return sendReply(reply, result);
}

// GetGroupProperties(ai ids, as propertyNames) -> a(ia{sv}); no ids asks for every item.
int onGetGroupProperties(sd_bus_message* call, void*, sd_bus_error*) {
    bool asked[2] = {false, false};
    int32_t idCount = 0;
    int result = sd_bus_message_enter_container(call, 'a', "i");
    int32_t id = 0;
    while (result >= 0 && (result = sd_bus_message_read(call, "i", &id)) > 0) {
        ++idCount;
        if (known(id))
            asked[id] = true;
    }
    if (result >= 0)
        result = sd_bus_message_exit_container(call);
    Wanted wanted{};
    if (result >= 0)
        result = readWanted(call, &wanted);
    if (result < 0)
        return result;
    if (idCount == 0)
        asked[kRootId] = asked[kExitId] = true;
    sd_bus_message* reply = nullptr;
    result = sd_bus_message_new_method_return(call, &reply);
    if (result < 0)
        return result;
    result = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (int32_t item = kRootId; item <= kExitId && result >= 0; ++item) {
        if (!asked[item])
            continue;
        result = sd_bus_message_open_container(reply, 'r', "ia{sv}");
        if (result >= 0)
            result = sd_bus_message_append(reply, "i", item);
        if (result >= 0)
            result = appendProperties(reply, item, wanted);
        if (result >= 0)
            result = sd_bus_message_close_container(reply);
    }
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    return sendReply(reply, result);
}

// GetProperty(i id, s name) -> v
int onGetProperty(sd_bus_message* call, void*, sd_bus_error* error) {
    int32_t id = 0;
    const char* name = nullptr;
    int result = sd_bus_message_read(call, "is", &id, &name);
    if (result < 0)
        return result;
    for (const MenuProperty& property : kProperties) {
        if (property.id != id || strcmp(property.name, name) != 0)
            continue;
        sd_bus_message* reply = nullptr;
        result = sd_bus_message_new_method_return(call, &reply);
        if (result < 0)
            return result;
        return sendReply(reply, appendValue(reply, property));
    }
    if (!known(id))
        return unknownId(error, id);
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "Item %d has no property %s",
                             (int)id, name);
}

// One event of a host: the entry's click ends the program as a right click on the icon does.
void takeEvent(int32_t id, const char* event) {
    if (id == kExitId && strcmp(event, "clicked") == 0) {
        inboxPostTrayPointer(WM_RBUTTONDOWN, true);
        inboxPostTrayPointer(WM_RBUTTONUP, true);
    }
}

// Event(i id, s eventId, v data, u timestamp)
int onEvent(sd_bus_message* call, void*, sd_bus_error* error) {
    int32_t id = 0;
    const char* event = nullptr;
    int result = sd_bus_message_read(call, "is", &id, &event);
    if (result < 0)
        return result;
    if (!known(id))
        return unknownId(error, id);
    takeEvent(id, event);
    return sd_bus_reply_method_return(call, "");
}

// EventGroup(a(isvu) events) -> ai idErrors
int onEventGroup(sd_bus_message* call, void*, sd_bus_error*) {
    sd_bus_message* reply = nullptr;
    int result = sd_bus_message_new_method_return(call, &reply);
    if (result < 0)
        return result;
    result = sd_bus_message_open_container(reply, 'a', "i");
    if (result >= 0)
        result = sd_bus_message_enter_container(call, 'a', "(isvu)");
    while (result >= 0 && (result = sd_bus_message_enter_container(call, 'r', "isvu")) > 0) {
        int32_t id = 0;
        const char* event = nullptr;
        result = sd_bus_message_read(call, "is", &id, &event);
        if (result >= 0)
            result = sd_bus_message_skip(call, "vu");
        if (result >= 0)
            result = sd_bus_message_exit_container(call);
        if (result >= 0 && known(id))
            takeEvent(id, event);
        else if (result >= 0)
            result = sd_bus_message_append(reply, "i", id);
    }
    return sendIdErrors(call, reply, result);
}

// AboutToShow(i id) -> b needUpdate: the layout never changes, so never.
int onAboutToShow(sd_bus_message* call, void*, sd_bus_error* error) {
    int32_t id = 0;
    int result = sd_bus_message_read(call, "i", &id);
    if (result < 0)
        return result;
    if (!known(id))
        return unknownId(error, id);
    return sd_bus_reply_method_return(call, "b", 0);
}

// AboutToShowGroup(ai ids) -> (ai updatesNeeded, ai idErrors)
int onAboutToShowGroup(sd_bus_message* call, void*, sd_bus_error*) {
    sd_bus_message* reply = nullptr;
    int result = sd_bus_message_new_method_return(call, &reply);
    if (result < 0)
        return result;
    result = sd_bus_message_append(reply, "ai", 0); // no update needed
    if (result >= 0)
        result = sd_bus_message_open_container(reply, 'a', "i");
    if (result >= 0)
        result = sd_bus_message_enter_container(call, 'a', "i");
    int32_t id = 0;
    while (result >= 0 && (result = sd_bus_message_read(call, "i", &id)) > 0)
        if (!known(id))
            result = sd_bus_message_append(reply, "i", id);
    return sendIdErrors(call, reply, result);
}

int getVersion(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
               sd_bus_error*) {
    return sd_bus_message_append(reply, "u", 3u);
}

int getText(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
            sd_bus_error*) {
    return sd_bus_message_append(reply, "s",
                                 strcmp(property, "TextDirection") == 0 ? "ltr" : "normal");
}

int getThemePath(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                 sd_bus_error*) {
    return sd_bus_message_append(reply, "as", 0);
}

const sd_bus_vtable kMenuVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", getVersion, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", getText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", getText, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", getThemePath, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", onGetLayout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", onGetGroupProperties,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", onGetProperty, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", onEvent, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", onEventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", onAboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", onAboutToShowGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END,
};

} // namespace

int sniMenuServe(sd_bus* bus, sd_bus_slot** slot) {
    return sd_bus_add_object_vtable(bus, slot, kSniMenuPath, kMenuInterface, kMenuVtable, nullptr);
}

// What the tests read from the session bus about the program's tray item (plain text in, as gdbus
// prints it): its well-known name, and whether a watcher's RegisteredStatusNotifierItems lists it.
// The item registers under its unique bus name, so a watcher lists ":1.42", or ":1.42" with the
// object path after a "/" or an "@" (waybar, GNOME's extension), never the well-known name.
#pragma once

#include <string>

// The gdbus calls whose output the functions below read: the names on the bus, the owner of one,
// and the items the watcher lists.
const char kListNamesCall[] =
    "gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus "
    "-m org.freedesktop.DBus.ListNames";
inline std::string getNameOwnerCall(const std::string& name) {
    return "gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m "
           "org.freedesktop.DBus.GetNameOwner " +
           name;
}
const char kRegisteredItemsCall[] =
    "gdbus call --session -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher -m "
    "org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "
    "RegisteredStatusNotifierItems";

// The first org.kde.StatusNotifierItem-<pid>-<n> in gdbus's ListNames output, or "".
inline std::string statusItemName(const std::string& listNames) {
    size_t at = listNames.find("org.kde.StatusNotifierItem-");
    if (at == std::string::npos)
        return "";
    return listNames.substr(at, listNames.find_first_of("'/", at) - at);
}

// The unique name in gdbus's GetNameOwner output ("(':1.42',)"), or "".
inline std::string statusItemOwner(const std::string& getNameOwner) {
    size_t at = getNameOwner.find("':");
    if (at == std::string::npos)
        return "";
    return getNameOwner.substr(at + 1, getNameOwner.find('\'', at + 1) - at - 1);
}

// Whether gdbus's output of RegisteredStatusNotifierItems lists this unique name as an item
// (":1.4" is not ":1.42").
inline bool statusItemListed(const std::string& registered, const std::string& owner) {
    if (owner.empty())
        return false;
    for (size_t at = registered.find("'" + owner); at != std::string::npos;
         at = registered.find("'" + owner, at + 1)) {
        char after =
            registered.size() > at + 1 + owner.size() ? registered[at + 1 + owner.size()] : 0;
        if (after == '\'' || after == '/' || after == '@')
            return true;
    }
    return false;
}

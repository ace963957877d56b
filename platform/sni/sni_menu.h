// The tray item's menu: one entry, "Exit", served as com.canonical.dbusmenu beside the item.
//
// Hosts that show a menu of the item's own instead of calling ContextMenu (GNOME's AppIndicator
// extension drops an item without one; waybar and Plasma open it on a right click) get this one;
// a click on its entry is the right release over the icon, as ContextMenu is.
#pragma once

#include <systemd/sd-bus.h>

// The object path the item names as its Menu.
extern const char kSniMenuPath[];

// Serves the menu on this bus at kSniMenuPath (service thread only); the slot keeps it, and
// unref'ing the slot takes it away. A negative errno when sd-bus refused.
int sniMenuServe(sd_bus* bus, sd_bus_slot** slot);

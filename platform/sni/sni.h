// The tray icon as a StatusNotifierItem on the session bus (sd-bus), one implementation for every
// desktop that shows one: the Wayland desktop always, the X11 desktop where a host shows them
// (platform/x11/tray_choice.cpp). It runs on the desktop's service thread only: sd-bus objects
// belong to one thread. Host clicks become tray pointer events in the inbox.
//
//   sni_item.cpp     the item, its name, its registration with the watcher, and what is known of
//                    the watcher and its hosts
//   sni_menu.cpp     its one-entry menu (com.canonical.dbusmenu)
//   sni_pixmaps.cpp  the icon picture at the sizes hosts ask for
#pragma once

#include <stdint.h>

// Connects to the session bus and starts watching for a StatusNotifierWatcher. No session bus:
// no item, and every call below does nothing (sniHost then says so at once).
void sniConnect();
int sniFd(); // -1 without a bus
short sniEvents();
int64_t sniTimeoutMs(); // -1 when nothing is due
void sniProcess();      // after poll: serves every waiting call and reply
// The icon shown with this tip (served and registered with every watcher that comes), or not.
void sniSet(bool shown, const char* tip);
void sniDisconnect();

// What the session bus says about a host for the item.
struct SniHost {
    bool known;   // a first answer came (or there is no bus): the fields below mean something
    bool watcher; // a StatusNotifierWatcher owns its name
    bool shown;   // ... and its IsStatusNotifierHostRegistered is true: a host shows items
};
SniHost sniHost();

// The icon picture, ARGB32 in network byte order, drawn once (before the service thread starts).
constexpr int32_t kSniPixmapCount = 5;
struct SniPixmap {
    int32_t size; // width = height, pixels
    const uint8_t* argb;
};
const SniPixmap* sniPixmaps(); // kSniPixmapCount of them, smallest first

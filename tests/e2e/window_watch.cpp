#include "window_watch.h"
// Before Xlibint.h: its min and max macros break the standard headers.
#include "x_window_tree.h"

#include <X11/Xatom.h>
#include <X11/Xlibint.h> // the connection's resource-id mask
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

#include <poll.h>
#include <pthread.h>

#include <atomic>
#include <map>
#include <set>
#include <utility>

namespace {

struct Seen {
    int type; // CreateNotify, ReparentNotify, MapNotify, UnmapNotify, DestroyNotify, PropertyNotify
    Window window;
    Window parent;         // CreateNotify, ReparentNotify
    bool overrideRedirect; // CreateNotify
    bool xembed;           // MapNotify: the window carries _XEMBED_INFO
    bool tooltip;          // MapNotify: no _XEMBED_INFO and named with the tip
    bool painted;          // MapNotify of a tooltip: the text was there at the first look
    bool iconShown;        // MapNotify of a tooltip: our icon was viewable inside a tray then
};

int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

struct WindowWatch {
    Display* display; // the watching thread's: events, and questions about them as they come
    Display* query;   // the test's own questions (finding the icon)
    pthread_t thread;
    pthread_mutex_t lock; // over the record, the clients known, and programClient
    std::atomic<bool> stop;
    Window root;
    XID resourceMask;
    Atom wmState;
    Atom xembedInfo;
    Atom tray;
    Atom manager;
    std::string tip;
    std::vector<Seen> record;
    // One event reaches us up to 3 times (the window's own mask, the old and the new parent's),
    // one delivery right after the other: the last one taken for each window, with its serial.
    std::map<Window, std::pair<unsigned long, Seen>> lastTaken;
    std::set<XID> trayClients;
    XID programClient; // 0 until the icon was seen
    XImage* text;      // the tip in the "fixed" font, 1 bit per pixel
    int textWidth;
    int textHeight;
};

namespace {

XID clientOf(const WindowWatch* watch, Window window) {
    return window & ~watch->resourceMask;
}

bool namedWithTip(WindowWatch* watch, Display* d, Window w) {
    char* name = nullptr;
    bool match = false;
    if (XFetchName(d, w, &name) && name != nullptr) {
        match = watch->tip == name;
        XFree(name);
    }
    return match;
}

void renderText(WindowWatch* watch) {
    Display* d = watch->display;
    XFontStruct* font = XLoadQueryFont(d, "fixed");
    if (font == nullptr)
        return;
    int width = XTextWidth(font, watch->tip.c_str(), (int)watch->tip.size());
    int height = font->ascent + font->descent;
    Pixmap bits = XCreatePixmap(d, watch->root, (unsigned)width, (unsigned)height, 1);
    GC gc = XCreateGC(d, bits, 0, nullptr);
    XSetFont(d, gc, font->fid);
    XSetForeground(d, gc, 0);
    XFillRectangle(d, bits, gc, 0, 0, (unsigned)width, (unsigned)height);
    XSetForeground(d, gc, 1);
    XDrawString(d, bits, gc, 0, font->ascent, watch->tip.c_str(), (int)watch->tip.size());
    watch->text = XGetImage(d, bits, 0, 0, (unsigned)width, (unsigned)height, 1, XYPixmap);
    watch->textWidth = width;
    watch->textHeight = height;
    XFreeGC(d, gc);
    XFreePixmap(d, bits);
    XFreeFont(d, font);
}

bool dark(unsigned long pixel) {
    return ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) < 3 * 128;
}

// The tip text, ink for ink, anywhere in the window's picture as the server has it now.
bool showsText(WindowWatch* watch, Window w) {
    XWindowAttributes attributes{};
    if (watch->text == nullptr || !XGetWindowAttributes(watch->display, w, &attributes))
        return false;
    XImage* image = XGetImage(watch->display, w, 0, 0, (unsigned)attributes.width,
                              (unsigned)attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    bool found = false;
    for (int oy = 0; !found && oy + watch->textHeight <= attributes.height; ++oy)
        for (int ox = 0; !found && ox + watch->textWidth <= attributes.width; ++ox) {
            bool same = true;
            for (int y = 0; same && y < watch->textHeight; ++y)
                for (int x = 0; same && x < watch->textWidth; ++x)
                    same = (XGetPixel(watch->text, x, y) != 0) ==
                           dark(XGetPixel(image, ox + x, oy + y));
            found = same;
        }
    XDestroyImage(image);
    return found;
}

void noteTray(WindowWatch* watch, Display* d, Window owner) {
    if (owner == None)
        owner = XGetSelectionOwner(d, watch->tray);
    if (owner == None)
        return;
    pthread_mutex_lock(&watch->lock);
    watch->trayClients.insert(clientOf(watch, owner));
    pthread_mutex_unlock(&watch->lock);
}

// A window may have been mapped (into a window not watched yet) before our selection on it took
// effect: what the server says now stands in for the map we could not see.
void catchUp(WindowWatch* watch, Window w) {
    Display* d = watch->display;
    XSync(d, False);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, w, &attributes) || attributes.map_state == IsUnmapped)
        return;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count))
        return;
    if (children != nullptr)
        XFree(children);
    if (parent == root)
        return; // the root's own events tell about its children
    Seen moved{ReparentNotify, w, parent, false, false, false, false, false};
    Seen mapped{MapNotify, w, 0, false, xHasProperty(d, w, watch->xembedInfo), false, false, false};
    pthread_mutex_lock(&watch->lock);
    watch->record.push_back(moved);
    watch->record.push_back(mapped);
    pthread_mutex_unlock(&watch->lock);
}

Window findNamedIcon(WindowWatch* watch, Display* d, Window top) {
    return xFindWindow(d, top, [&](Window w) {
        return xHasProperty(d, w, watch->xembedInfo) && namedWithTip(watch, d, w);
    });
}

Window findNamedIcon(WindowWatch* watch, Window top) {
    return findNamedIcon(watch, watch->query, top);
}

// Asked of the server now: the icon is viewable and its parent is a window of a tray (its
// attributes and that parent come back for a closer look).
bool iconInTray(WindowWatch* watch, Display* d, Window icon, XWindowAttributes* attributes,
                Window* parent) {
    Window root = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, icon, &root, parent, &children, &count))
        return false;
    if (children != nullptr)
        XFree(children);
    if (!XGetWindowAttributes(d, icon, attributes) || attributes->map_state != IsViewable)
        return false;
    pthread_mutex_lock(&watch->lock);
    bool inTray = *parent != root && watch->trayClients.count(clientOf(watch, *parent)) != 0;
    pthread_mutex_unlock(&watch->lock);
    return inTray;
}

// Asked of the server when a tooltip is mapped: is our icon viewable inside a tray window now?
// It stands in for a map of the icon that happened inside a window before our selection on that
// window took effect (a tray's socket made and filled at once), which the record cannot show.
bool iconShownNow(WindowWatch* watch, Display* d) {
    Window icon = findNamedIcon(watch, d, watch->root);
    XWindowAttributes attributes{};
    Window parent = 0;
    return icon != 0 && iconInTray(watch, d, icon, &attributes, &parent);
}

void take(WindowWatch* watch, const XEvent& e) {
    Display* d = watch->display;
    if (e.type == ClientMessage && e.xclient.message_type == watch->manager &&
        (Atom)e.xclient.data.l[1] == watch->tray) {
        noteTray(watch, d, (Window)e.xclient.data.l[2]);
        return;
    }
    Seen seen{e.type, e.xany.window, 0, false, false, false, false, false};
    switch (e.type) {
    case CreateNotify:
        seen.window = e.xcreatewindow.window;
        seen.parent = e.xcreatewindow.parent;
        seen.overrideRedirect = e.xcreatewindow.override_redirect;
        // Watch it, and what is made inside it, from now on.
        XSelectInput(d, seen.window,
                     SubstructureNotifyMask | StructureNotifyMask | PropertyChangeMask);
        break;
    case ReparentNotify:
        seen.window = e.xreparent.window;
        seen.parent = e.xreparent.parent;
        break;
    case MapNotify:
        seen.window = e.xmap.window;
        seen.xembed = xHasProperty(d, seen.window, watch->xembedInfo);
        seen.tooltip =
            !seen.xembed && e.xmap.override_redirect && namedWithTip(watch, d, seen.window);
        if (seen.tooltip) {
            seen.painted = showsText(watch, seen.window);
            seen.iconShown = iconShownNow(watch, d);
        }
        break;
    case UnmapNotify:
        seen.window = e.xunmap.window;
        break;
    case DestroyNotify:
        seen.window = e.xdestroywindow.window;
        break;
    case PropertyNotify:
        if (e.xproperty.atom != watch->wmState)
            return;
        break;
    default:
        return;
    }
    auto last = watch->lastTaken.find(seen.window);
    if (last != watch->lastTaken.end() && last->second.first == e.xany.serial &&
        last->second.second.type == seen.type && last->second.second.parent == seen.parent)
        return; // the same event again (a real one of the same kind needs another in between)
    watch->lastTaken[seen.window] = {e.xany.serial, seen};
    pthread_mutex_lock(&watch->lock);
    watch->record.push_back(seen);
    pthread_mutex_unlock(&watch->lock);
    if (e.type == CreateNotify)
        catchUp(watch, seen.window);
}

void* watchMain(void* argument) {
    WindowWatch* watch = (WindowWatch*)argument;
    while (!watch->stop) {
        pollfd fd{ConnectionNumber(watch->display), POLLIN, 0};
        poll(&fd, 1, 20);
        while (XPending(watch->display) > 0) {
            XEvent e;
            XNextEvent(watch->display, &e);
            take(watch, e);
        }
    }
    return nullptr;
}

} // namespace

WindowWatch* watchOpen(const char* tip) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return nullptr;
    XSetErrorHandler(ignoreErrors); // windows vanish under our questions all the time
    WindowWatch* watch = new WindowWatch{};
    watch->display = d;
    watch->root = DefaultRootWindow(d);
    watch->resourceMask = ((struct _XDisplay*)d)->resource_mask;
    watch->wmState = XInternAtom(d, "WM_STATE", False);
    watch->xembedInfo = XInternAtom(d, "_XEMBED_INFO", False);
    watch->tray = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
    watch->manager = XInternAtom(d, "MANAGER", False);
    watch->tip = tip;
    renderText(watch);
    XSelectInput(d, watch->root, SubstructureNotifyMask | StructureNotifyMask);
    XSync(d, False);
    watch->query = XOpenDisplay(nullptr);
    pthread_mutex_init(&watch->lock, nullptr);
    if (watch->query == nullptr || pthread_create(&watch->thread, nullptr, watchMain, watch) != 0) {
        XCloseDisplay(d);
        if (watch->query != nullptr)
            XCloseDisplay(watch->query);
        delete watch;
        return nullptr;
    }
    return watch;
}

void watchClose(WindowWatch* watch) {
    if (watch == nullptr)
        return;
    watch->stop = true;
    pthread_join(watch->thread, nullptr);
    XCloseDisplay(watch->query);
    if (watch->text != nullptr)
        XDestroyImage(watch->text);
    XCloseDisplay(watch->display);
    delete watch;
}

Display* watchDisplay(WindowWatch* watch) {
    return watch->query;
}

void watchPump(WindowWatch* watch) {
    // The watching thread takes the events; the server has sent all up to this request's reply.
    noteTray(watch, watch->query, None);
    XSync(watch->query, False);
}

Window watchFindIcon(WindowWatch* watch) {
    Window icon = findNamedIcon(watch, watch->root);
    pthread_mutex_lock(&watch->lock);
    if (icon != 0)
        watch->programClient = clientOf(watch, icon);
    pthread_mutex_unlock(&watch->lock);
    return icon;
}

bool watchIconDocked(WindowWatch* watch, int* centreX, int* centreY, int* width, int* height) {
    watchPump(watch);
    Window icon = watchFindIcon(watch);
    if (icon == 0)
        return false;
    Display* d = watch->query;
    XWindowAttributes attributes{};
    Window parent = 0;
    bool inTray = iconInTray(watch, d, icon, &attributes, &parent);
    // Whole inside the tray's window: a window smaller than the icon clips it out of sight (and
    // out of the pointer's reach) even though the icon itself is viewable.
    XWindowAttributes inside{};
    if (!inTray || !XGetWindowAttributes(d, parent, &inside) || attributes.x < 0 ||
        attributes.y < 0 || attributes.x + attributes.width > inside.width ||
        attributes.y + attributes.height > inside.height)
        return false;
    Window child = 0;
    XTranslateCoordinates(d, icon, watch->root, attributes.width / 2, attributes.height / 2,
                          centreX, centreY, &child);
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

bool watchIconOutOfSight(WindowWatch* watch) {
    watchPump(watch);
    Window icon = watchFindIcon(watch);
    XWindowAttributes attributes{};
    return icon == 0 || !XGetWindowAttributes(watch->query, icon, &attributes) ||
           attributes.map_state != IsViewable;
}

namespace {

// Walks the record in the server's order (the lock is held).
WatchVerdict judge(WindowWatch* watch) {
    WatchVerdict verdict{};
    if (watch->programClient == 0) {
        verdict.detail = "the icon was never seen\n";
        return verdict;
    }
    std::map<Window, Window> parentOf;
    std::map<Window, int> lastType; // the last event seen for each window of ours
    std::set<Window> leftTray;      // icons whose last move took them out of a tray
    std::set<Window> mappedOutside; // icons mapped by a hand-back, not yet undone
    std::set<Window> dockedIcons;   // icons mapped inside a tray now
    char line[200];
    auto ours = [&](Window w) { return clientOf(watch, w) == watch->programClient; };
    std::set<Window> icons; // seen with _XEMBED_INFO at some map (it may be gone at another)
    for (const Seen& s : watch->record)
        if (s.type == MapNotify && s.xembed)
            icons.insert(s.window);
    auto trayWindow = [&](Window parent) {
        return parent != watch->root && !ours(parent) &&
               watch->trayClients.count(clientOf(watch, parent)) != 0;
    };
    for (const Seen& s : watch->record) {
        Window before = parentOf.count(s.window) != 0 ? parentOf[s.window] : watch->root;
        if (s.type == CreateNotify || s.type == ReparentNotify)
            parentOf[s.window] = s.parent;
        if (!ours(s.window))
            continue;
        Window parent = parentOf.count(s.window) != 0 ? parentOf[s.window] : watch->root;
        bool inTray = trayWindow(parent);
        if (s.type == ReparentNotify) {
            if (trayWindow(before) && !inTray)
                leftTray.insert(s.window);
            else
                leftTray.erase(s.window);
        }
        switch (s.type) {
        case MapNotify:
            if (ours(parent))
                break; // the icon's own picture window
            if (s.tooltip) {
                ++verdict.tooltipsSeen;
                verdict.tooltipsPainted += s.painted ? 1 : 0;
                if (dockedIcons.empty() && !s.iconShown) {
                    ++verdict.strayTooltips;
                    snprintf(line, sizeof line, "tooltip 0x%lx mapped with no icon docked\n",
                             s.window);
                    verdict.detail += line;
                }
            } else if (inTray) {
                dockedIcons.insert(s.window);
            } else if (icons.count(s.window) != 0 && lastType[s.window] == ReparentNotify &&
                       leftTray.count(s.window) != 0) {
                ++verdict.handBacks;
                mappedOutside.insert(s.window);
            } else {
                ++verdict.strayMaps;
                snprintf(line, sizeof line, "window 0x%lx mapped in 0x%lx, outside any tray\n",
                         s.window, parent);
                verdict.detail += line;
            }
            break;
        case UnmapNotify:
        case DestroyNotify:
            mappedOutside.erase(s.window);
            dockedIcons.erase(s.window);
            break;
        case ReparentNotify:
            dockedIcons.erase(s.window);
            break;
        case PropertyNotify:
            ++verdict.framed;
            snprintf(line, sizeof line, "window 0x%lx managed by a window manager (WM_STATE)\n",
                     s.window);
            verdict.detail += line;
            break;
        default:
            break;
        }
        lastType[s.window] = s.type;
    }
    verdict.handBacksMapped = (int)mappedOutside.size();
    for (Window w : mappedOutside) {
        snprintf(line, sizeof line, "icon 0x%lx handed back mapped and left so\n", w);
        verdict.detail += line;
    }
    return verdict;
}

} // namespace

WatchVerdict watchJudge(WindowWatch* watch) {
    watchPump(watch);
    WatchVerdict verdict{};
    pthread_mutex_lock(&watch->lock);
    verdict = judge(watch);
    pthread_mutex_unlock(&watch->lock);
    return verdict;
}

#include "pointer_observer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

struct PointerObserver {
    Display* display;
    int opcode;
    int lastX;
    int lastY;
    std::vector<std::string> lines;
};

PointerObserver* observerOpen() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        XCloseDisplay(display);
        return nullptr;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, (int)sizeof bits, bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    PointerObserver* observer = new PointerObserver{display, opcode, -1, -1, {}};
    return observer;
}

void observerClose(PointerObserver* observer) {
    if (observer == nullptr)
        return;
    XCloseDisplay(observer->display);
    delete observer;
}

void observerPoll(PointerObserver* observer) {
    Display* display = observer->display;
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != GenericEvent || event.xcookie.extension != observer->opcode ||
            !XGetEventData(display, &event.xcookie))
            continue;
        const XIRawEvent* raw = (const XIRawEvent*)event.xcookie.data;
        if (event.xcookie.evtype == XI_RawMotion) {
            Window root = 0, child = 0;
            int x = 0, y = 0, wx = 0, wy = 0;
            unsigned int buttons = 0;
            XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy,
                          &buttons);
            if (x != observer->lastX || y != observer->lastY)
                observer->lines.push_back("at " + std::to_string(x) + "," + std::to_string(y));
            observer->lastX = x;
            observer->lastY = y;
        } else {
            const char* kind = event.xcookie.evtype == XI_RawButtonPress ? "press " : "release ";
            observer->lines.push_back(kind + std::to_string(raw->detail));
        }
        XFreeEventData(display, &event.xcookie);
    }
}

const std::vector<std::string>& observerLines(const PointerObserver* observer) {
    return observer->lines;
}

void observerClear(PointerObserver* observer) {
    observer->lines.clear();
}

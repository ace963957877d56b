/*
 * Records pointer motion and button events as text lines with matching times, over an X connection
 * of its own. observerOpen selects the events on the root window, observerPoll drains the queue
 * into the two vectors of PointerObserver, and the accessors lend those vectors out by reference.
 * Calls after opening need a non-null observer, except observerClose, which accepts null.
 */
#include "pointer_observer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <time.h>

#include <utility>

struct PointerObserver {
    Display* display;
    int opcode;
    int lastX;
    int lastY;
    std::vector<std::string> lines;
    std::vector<int64_t> timesUs;
};

namespace {

int64_t nowUs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds both become microseconds: 2 s and 5000 ns give 2000005.
    return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

// The one place that grows the two vectors, so entry i of one belongs to entry i of the other.
void addLine(PointerObserver* observer, std::string line, int64_t atUs) {
    observer->lines.push_back(std::move(line));
    observer->timesUs.push_back(atUs);
}

} // namespace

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
    // The pointer is never at -1,-1 on the root, so a first motion ending at 0,0 still adds a
    // line.
    PointerObserver* observer = new PointerObserver{display, opcode, -1, -1, {}, {}};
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
        int64_t atUs = nowUs();
        // The cookie's data can be read only after XGetEventData succeeds, and only then must
        // XFreeEventData follow, so the events skipped here need no cleanup.
        if (event.type != GenericEvent || event.xcookie.extension != observer->opcode ||
            !XGetEventData(display, &event.xcookie))
            continue;
        const XIRawEvent* raw = (const XIRawEvent*)event.xcookie.data;
        if (event.xcookie.evtype == XI_RawMotion) {
            Window root = 0, child = 0;
            int x = 0, y = 0, wx = 0, wy = 0;
            unsigned int buttons = 0;
            // The position is asked of the server now, not taken from the raw event, so two queued
            // motions can both read the final position and give one line.
            XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy,
                          &buttons);
            if (x != observer->lastX || y != observer->lastY)
                addLine(observer, "at " + std::to_string(x) + "," + std::to_string(y), atUs);
            observer->lastX = x;
            observer->lastY = y;
        } else {
            const char* kind = event.xcookie.evtype == XI_RawButtonPress ? "press " : "release ";
            addLine(observer, kind + std::to_string(raw->detail), atUs);
        }
        XFreeEventData(display, &event.xcookie);
    }
}

const std::vector<std::string>& observerLines(const PointerObserver* observer) {
    return observer->lines;
}

const std::vector<int64_t>& observerLineTimesUs(const PointerObserver* observer) {
    return observer->timesUs;
}

int observerConnection(const PointerObserver* observer) {
    return ConnectionNumber(observer->display);
}

void observerClear(PointerObserver* observer) {
    observer->lines.clear();
    observer->timesUs.clear();
}

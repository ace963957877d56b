// vm_x_motion: an X client that prints every pointer motion the server delivers, for the guest's
// latency case: the X counterpart of wl_pointer_logger.
//
//     vm_x_motion [--seconds S] [--ready FILE]
//
// Selects XI2 motion and button events of all master devices on the root window and prints, as
// soon as each event is read, "<us> at X,Y" (the root position the event carries, two decimals:
// libinput places an absolute device between pixels), "<us> press B" or "<us> release B". <us> is
// the microsecond of CLOCK_MONOTONIC at which the event was taken from the connection. Unlike
// vm_observer, it asks the server nothing per event, so two motions read together stay two lines.
// Creates FILE once it is watching. Ends after S seconds (default 60) or on SIGTERM/SIGINT with
// exit code 0; 2 when there is no display with XInput 2, 1 when the connection breaks.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace {

volatile sig_atomic_t gStop = 0;

void onSignal(int) {
    gStop = 1;
}

int onIoError(Display*) {
    fprintf(stderr, "vm_x_motion: the connection to the X server broke\n");
    exit(1);
}

int64_t nowUs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

void printEvent(const XGenericEventCookie& cookie, int64_t atUs) {
    const XIDeviceEvent* event = (const XIDeviceEvent*)cookie.data;
    if (cookie.evtype == XI_Motion)
        printf("%lld at %.2f,%.2f\n", (long long)atUs, event->root_x, event->root_y);
    else
        printf("%lld %s %d\n", (long long)atUs,
               cookie.evtype == XI_ButtonPress ? "press" : "release", event->detail);
}

} // namespace

int main(int argc, char** argv) {
    long seconds = 60;
    const char* ready = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = strtol(argv[++i], nullptr, 10);
        else if (strcmp(argv[i], "--ready") == 0 && i + 1 < argc)
            ready = argv[++i];
        else {
            fprintf(stderr, "usage: vm_x_motion [--seconds S] [--ready FILE]\n");
            return 2;
        }
    }
    signal(SIGTERM, onSignal);
    signal(SIGINT, onSignal);
    Display* display = XOpenDisplay(nullptr);
    int opcode = 0, firstEvent = 0, firstError = 0, major = 2, minor = 0;
    if (display == nullptr ||
        !XQueryExtension(display, "XInputExtension", &opcode, &firstEvent, &firstError) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        fprintf(stderr, "vm_x_motion: no X display with XInput 2\n");
        if (display != nullptr)
            XCloseDisplay(display);
        return 2;
    }
    XSetIOErrorHandler(onIoError);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_Motion);
    XISetMask(bits, XI_ButtonPress);
    XISetMask(bits, XI_ButtonRelease);
    XIEventMask mask{XIAllMasterDevices, (int)sizeof bits, bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    if (ready != nullptr) {
        FILE* file = fopen(ready, "w");
        if (file != nullptr)
            fclose(file);
    }
    int64_t until = nowUs() + (int64_t)seconds * 1000000;
    while (gStop == 0 && nowUs() < until) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            int64_t atUs = nowUs();
            if (event.type != GenericEvent || event.xcookie.extension != opcode ||
                !XGetEventData(display, &event.xcookie))
                continue;
            printEvent(event.xcookie, atUs);
            XFreeEventData(display, &event.xcookie);
        }
        fflush(stdout);
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, 100);
    }
    XCloseDisplay(display);
    return 0;
}

// The Wayland desktop's pointer on a real kernel: the device it makes through /dev/uinput is read
// back from its /dev/input/eventN with libevdev. Checks the device's properties and ranges (four
// values per pixel), the absolute values of places at known positions (two outputs side by side,
// the primary's offset, kept inside the box), that a place repeated on the same pixel still
// arrives as a frame (the kernel drops an event equal to the last value), the button presses and
// releases in the order of mouse_event, and a new device with new ranges after a layout change. Run
// as root (or with the udev rule) where /dev/uinput exists; exits 77 where it does not (these build
// machines), 0 when every check holds, 1 otherwise.
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/wayland/wayland_state.h"

namespace {

int gFailures = 0;

void check(bool holds, const char* what) {
    printf("%s %s\n", holds ? "ok  " : "FAIL", what);
    if (!holds)
        ++gFailures;
}

void pauseMs(int64_t ms) {
    timespec wait{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    nanosleep(&wait, nullptr);
}

struct Reader {
    int fd;
    libevdev* device;
};

// Opens the pointer's event node (devtmpfs makes it a moment after the device).
bool openReader(Reader* reader) {
    *reader = Reader{-1, nullptr};
    const char* node = waylandPointerNode();
    for (int tries = 0; tries < 200 && node == nullptr; ++tries) {
        pauseMs(10);
        node = waylandPointerNode();
    }
    if (node == nullptr)
        return false;
    for (int tries = 0; tries < 200 && reader->fd < 0; ++tries) {
        reader->fd = open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader->fd < 0)
            pauseMs(10);
    }
    if (reader->fd < 0 || libevdev_new_from_fd(reader->fd, &reader->device) != 0)
        return false;
    printf("device %s\n", node);
    return true;
}

void closeReader(Reader* reader) {
    if (reader->device != nullptr)
        libevdev_free(reader->device);
    if (reader->fd >= 0)
        close(reader->fd);
    *reader = Reader{-1, nullptr};
}

// Reads events up to and including the next SYN_REPORT (2 s at most); the key events of that
// frame go into keys as "BTN_LEFT 1" lines. False on time-out.
bool readFrame(Reader* reader, char* keys, size_t size) {
    keys[0] = 0;
    for (int waited = 0; waited < 2000;) {
        input_event event{};
        int rc = libevdev_next_event(reader->device, LIBEVDEV_READ_FLAG_NORMAL, &event);
        if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
            if (event.type == EV_KEY) {
                size_t used = strlen(keys);
                snprintf(keys + used, size - used, "%s%s %d", used > 0 ? ", " : "",
                         libevdev_event_code_get_name(EV_KEY, event.code), event.value);
            }
            if (event.type == EV_SYN && event.code == SYN_REPORT)
                return true;
            continue;
        }
        pollfd p{reader->fd, POLLIN, 0};
        poll(&p, 1, 10);
        waited += 10;
    }
    return false;
}

void checkDevice(Reader* reader, int32_t width, int32_t height) {
    libevdev* d = reader->device;
    char what[160];
    check(strcmp(libevdev_get_name(d), "Stylara pointer") == 0, "name is \"Stylara pointer\"");
    check(libevdev_get_id_bustype(d) == BUS_VIRTUAL, "bus is BUS_VIRTUAL");
    snprintf(what, sizeof what, "ABS_X 0..%d, ABS_Y 0..%d", 4 * width - 1, 4 * height - 1);
    check(libevdev_get_abs_minimum(d, ABS_X) == 0 &&
              libevdev_get_abs_maximum(d, ABS_X) == 4 * width - 1 &&
              libevdev_get_abs_minimum(d, ABS_Y) == 0 &&
              libevdev_get_abs_maximum(d, ABS_Y) == 4 * height - 1,
          what);
    check(libevdev_has_event_code(d, EV_KEY, BTN_LEFT) &&
              libevdev_has_event_code(d, EV_KEY, BTN_RIGHT) &&
              libevdev_has_event_code(d, EV_KEY, BTN_MIDDLE),
          "BTN_LEFT, BTN_RIGHT, BTN_MIDDLE");
    check(!libevdev_has_event_code(d, EV_KEY, BTN_TOUCH) &&
              !libevdev_has_event_code(d, EV_KEY, BTN_TOOL_PEN) &&
              !libevdev_has_property(d, INPUT_PROP_DIRECT),
          "no BTN_TOUCH, no BTN_TOOL_PEN, no INPUT_PROP_DIRECT (an absolute pointer)");
}

void checkPlaces(Reader* reader) {
    struct Case {
        int32_t x, y;       // on the primary output
        int32_t absX, absY; // read back: four values per pixel
    };
    // Primary 1280 x 720 at (0, 0) right of a 640 x 480 output at (-640, 0): offset 640. A place
    // on the pixel of the one before comes as that pixel's other value, so every place, repeats
    // included, makes a frame (without them the kernel drops the frame: a time-out here).
    const Case cases[] = {
        {0, 0, 2560, 0},
        {100, 200, 2960, 800},
        {1279, 719, 7676, 2876},
        {-640, 5, 0, 20}, // the output to its left: the core keeps a place on the primary,
                          // the desktop only inside the box
        {1280, 720, 7676, 2876},
        {-5000, -5000, 0, 0},
        {2147483647, 10, 7676, 40},
        {300, 400, 3760, 1600},
        {300, 400, 3761, 1600}, // the same pixel again
        {300, 400, 3760, 1600}, // and again
        {1280, 400, 7676, 1600},
        {1279, 400, 7677, 1600}, // the same pixel, given exactly
    };
    for (const Case& c : cases) {
        waylandPointerPlace(c.x, c.y);
        char keys[128];
        bool frame = readFrame(reader, keys, sizeof keys);
        int32_t x = libevdev_get_event_value(reader->device, EV_ABS, ABS_X);
        int32_t y = libevdev_get_event_value(reader->device, EV_ABS, ABS_Y);
        char what[160];
        snprintf(what, sizeof what, "place (%d, %d) reads back (%d, %d): got (%d, %d)", c.x, c.y,
                 c.absX, c.absY, x, y);
        check(frame && x == c.absX && y == c.absY && keys[0] == 0, what);
    }
}

void checkButtons(Reader* reader) {
    // The order of mouse_event's flags: LEFTDOWN, LEFTUP, RIGHTDOWN, RIGHTUP, MIDDLEDOWN, MIDDLEUP.
    struct Case {
        DesktopButton button;
        bool down;
        const char* seen;
    };
    const Case cases[] = {
        {kDesktopButtonLeft, true, "BTN_LEFT 1"},     {kDesktopButtonLeft, false, "BTN_LEFT 0"},
        {kDesktopButtonRight, true, "BTN_RIGHT 1"},   {kDesktopButtonRight, false, "BTN_RIGHT 0"},
        {kDesktopButtonMiddle, true, "BTN_MIDDLE 1"}, {kDesktopButtonMiddle, false, "BTN_MIDDLE 0"},
    };
    for (const Case& c : cases)
        waylandPointerButton(c.button, c.down);
    for (const Case& c : cases) {
        char keys[128];
        bool frame = readFrame(reader, keys, sizeof keys);
        char what[200];
        snprintf(what, sizeof what, "button event %s: got \"%s\"", c.seen, keys);
        check(frame && strcmp(keys, c.seen) == 0, what);
    }
}

} // namespace

int main() {
    if (access("/dev/uinput", F_OK) != 0) {
        printf("no /dev/uinput: skipped\n");
        return 77;
    }
    WaylandOutputBox outputs[] = {{-640, 0, 640, 480}, {0, 0, 1280, 720}};
    WaylandLayout layout{};
    waylandComputeLayout(outputs, 2, &layout);
    waylandPointerUseLayout(layout);
    check(waylandPointerReady(), "device made through /dev/uinput");
    Reader reader{};
    if (!waylandPointerReady() || !openReader(&reader)) {
        check(false, "event node opened");
        return 1;
    }
    checkDevice(&reader, 1920, 720);
    checkPlaces(&reader);
    checkButtons(&reader);
    closeReader(&reader);

    // One output of another size: a new device with the new ranges.
    WaylandOutputBox one[] = {{0, 0, 1024, 768}};
    waylandComputeLayout(one, 1, &layout);
    waylandPointerUseLayout(layout);
    if (!openReader(&reader)) {
        check(false, "event node of the new device opened");
        return 1;
    }
    checkDevice(&reader, 1024, 768);
    waylandPointerPlace(1023, 767);
    char keys[128];
    check(readFrame(&reader, keys, sizeof keys) &&
              libevdev_get_event_value(reader.device, EV_ABS, ABS_X) == 4092 &&
              libevdev_get_event_value(reader.device, EV_ABS, ABS_Y) == 3068,
          "new device: place (1023, 767) reads back (4092, 3068)");
    closeReader(&reader);
    waylandPointerRelease();
    printf("%d failed\n", gFailures);
    return gFailures == 0 ? 0 : 1;
}

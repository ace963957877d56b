// vm_evdev_reader: prints what the kernel's own input path makes of a device, for the guest
// cases: the evdev node of the input device with the given IDs, one line per input frame.
//
//     vm_evdev_reader VID PID [--count N] [--seconds S] [--ready FILE]
//     vm_evdev_reader --name NAME [--count N] [--seconds S] [--ready FILE]
//
// VID and PID are hexadecimal; NAME is the device's whole name (a uinput device's IDs may be
// anything, its name is what its maker set). Each line is "<us> <x> <y> <buttons>": the frame's
// kernel time stamp in microseconds of CLOCK_MONOTONIC (the clock the node is switched to), the
// absolute X and Y and the left/right/middle buttons as bits 0..2, after every SYN_REPORT that
// changed something. Creates FILE once the node is open. Ends after N lines (exit 0) or S seconds
// (default 60; exit 0 without --count, 1 when fewer came); exit code 2 when there is no such
// node.
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace {

int64_t nowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// The first /dev/input/eventN whose device has these IDs (or, with a name, that name) and
// reports absolute X; -1 if none.
int openNode(uint16_t vendor, uint16_t product, const char* name) {
    DIR* folder = opendir("/dev/input");
    if (folder == nullptr)
        return -1;
    int found = -1;
    while (dirent* entry = readdir(folder)) {
        if (found >= 0 || strncmp(entry->d_name, "event", 5) != 0)
            continue;
        std::string path = std::string("/dev/input/") + entry->d_name;
        int node = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (node < 0)
            continue;
        input_id id{};
        char nodeName[256] = {};
        unsigned long axes = 0;
        bool same = name != nullptr ? ioctl(node, EVIOCGNAME(sizeof nodeName - 1), nodeName) >= 0 &&
                                          strcmp(nodeName, name) == 0
                                    : ioctl(node, EVIOCGID, &id) == 0 && id.vendor == vendor &&
                                          id.product == product;
        if (same && ioctl(node, EVIOCGBIT(EV_ABS, sizeof axes), &axes) >= 0 && (axes & 1) != 0)
            found = node;
        else
            close(node);
    }
    closedir(folder);
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: vm_evdev_reader VID PID|--name NAME [--count N] [--seconds S] "
                        "[--ready FILE]\n");
        return 2;
    }
    const char* name = strcmp(argv[1], "--name") == 0 ? argv[2] : nullptr;
    uint16_t vendor = name != nullptr ? 0 : (uint16_t)strtoul(argv[1], nullptr, 16);
    uint16_t product = name != nullptr ? 0 : (uint16_t)strtoul(argv[2], nullptr, 16);
    long count = -1;
    long seconds = 60;
    const char* ready = nullptr;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--count") == 0)
            count = strtol(argv[i + 1], nullptr, 10);
        else if (strcmp(argv[i], "--seconds") == 0)
            seconds = strtol(argv[i + 1], nullptr, 10);
        else if (strcmp(argv[i], "--ready") == 0)
            ready = argv[i + 1];
    }
    int node = openNode(vendor, product, name);
    if (node < 0) {
        if (name != nullptr)
            fprintf(stderr, "vm_evdev_reader: no input device named \"%s\"\n", name);
        else
            fprintf(stderr, "vm_evdev_reader: no input device %04x:%04x\n", vendor, product);
        return 2;
    }
    int clock = CLOCK_MONOTONIC;
    ioctl(node, EVIOCSCLOCKID, &clock);
    if (ready != nullptr) {
        FILE* file = fopen(ready, "w");
        if (file != nullptr)
            fclose(file);
    }
    int32_t x = 0, y = 0, buttons = 0;
    bool changed = false;
    long printed = 0;
    int64_t until = nowMs() + seconds * 1000;
    while (nowMs() < until && (count < 0 || printed < count)) {
        pollfd p{node, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        input_event events[64];
        ssize_t got = read(node, events, sizeof events);
        for (ssize_t i = 0; got > 0 && i < got / (ssize_t)sizeof events[0]; ++i) {
            const input_event& e = events[i];
            if (e.type == EV_ABS && e.code == ABS_X)
                x = e.value, changed = true;
            else if (e.type == EV_ABS && e.code == ABS_Y)
                y = e.value, changed = true;
            else if (e.type == EV_KEY && e.code >= BTN_LEFT && e.code <= BTN_MIDDLE) {
                int32_t bit = 1 << (e.code - BTN_LEFT);
                buttons = e.value != 0 ? (buttons | bit) : (buttons & ~bit);
                changed = true;
            } else if (e.type == EV_SYN && e.code == SYN_REPORT && changed &&
                       (count < 0 || printed < count)) {
                printf("%lld %d %d %d\n",
                       (long long)e.input_event_sec * 1000000 + e.input_event_usec, x, y, buttons);
                changed = false;
                ++printed;
            }
        }
        fflush(stdout);
    }
    close(node);
    return count < 0 || printed >= count ? 0 : 1;
}

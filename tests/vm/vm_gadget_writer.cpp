// vm_gadget_writer: plays a report script on the guest's HID gadget, for the guest cases.
//
//     vm_gadget_writer [--device /dev/hidg0] [--udc FILE] [--log FILE] [--twice] SCRIPT
//
// SCRIPT has the statements of the USB emulation's scripts (tests/support/usb_emulation.h) that
// make sense for a real device: "at <ms> report <hex byte>..." and "at <ms> unplug"; "device"
// lines and '#' comments are ignored (the gadget is made by the case). Each report is written to
// the gadget's node, which hands it to the host side's next interrupt read. Times count from the
// moment the FIRST report was taken by the host, as the emulation counts from the first read:
// the first report is written at once and waits for a reader. "unplug" writes an empty line to
// the gadget's UDC file (--udc), which disconnects it from its controller.
//
// A report is written once the previous one has been taken (the gadget holds one at a time). A
// report dropped because the host reset the configuration also counts as taken, so start the
// script only once the reader has claimed the interface.
// with --log, the CLOCK_MONOTONIC microsecond of each write goes to FILE as "<index> <us>".
//
// --twice: each report is written again as soon as the host has taken it, as a tablet keeps
// sending while the pen stays in range. A program that reads through libusb 0.1 loses a report
// that arrives at the very end of its read's time-out: the library has seen nothing, gives up,
// and then discards the URB that took the report. Its next read takes the copy, which it finds
// waiting. For the program the copy changes nothing (the same place, the same buttons). The last
// copy is not waited for (a program may end on the last report); one left untaken is dropped
// when the next reader sets the configuration. Not for the latency cases, which time every
// report and count the lost ones.
// Exit code 0 when every report was taken by the host, 1 when one was not within 60 s, 2 on a
// bad script or node.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Event {
    int64_t atMs;
    bool unplug;
    std::vector<uint8_t> bytes;
};

int64_t nowUs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

void sleepUntilUs(int64_t atUs) {
    for (int64_t left = atUs - nowUs(); left > 0; left = atUs - nowUs()) {
        timespec pause{(time_t)(left / 1000000), (long)(left % 1000000) * 1000};
        nanosleep(&pause, nullptr);
    }
}

bool parseScript(const char* path, std::vector<Event>& events) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string first, kind;
        if (!(words >> first) || first == "device")
            continue;
        Event event{0, false, {}};
        if (first != "at" || !(words >> event.atMs >> kind) || event.atMs < 0) {
            fprintf(stderr, "vm_gadget_writer: line %d: cannot use \"%s\"\n", number, line.c_str());
            return false;
        }
        event.unplug = kind == "unplug";
        std::string hex;
        while (kind == "report" && words >> hex && hex.size() == 2)
            event.bytes.push_back((uint8_t)strtoul(hex.c_str(), nullptr, 16));
        if (!event.unplug && (kind != "report" || event.bytes.empty() || !words.eof())) {
            fprintf(stderr, "vm_gadget_writer: line %d: cannot use \"%s\"\n", number, line.c_str());
            return false;
        }
        events.push_back(event);
    }
    return true;
}

// Waits until the gadget can take a report, i.e. the last one was read by the host.
bool waitTaken(int node, int limitMs) {
    pollfd p{node, POLLOUT, 0};
    int64_t until = nowUs() + (int64_t)limitMs * 1000;
    while (nowUs() < until) {
        int ready = poll(&p, 1, 100);
        if (ready > 0 && (p.revents & POLLOUT) != 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const char* device = "/dev/hidg0";
    const char* udc = nullptr;
    const char* logPath = nullptr;
    const char* script = nullptr;
    bool twice = false;
    bool usage = false;
    for (int i = 1; i < argc && !usage; ++i) {
        if (strcmp(argv[i], "--device") == 0 && i + 1 < argc)
            device = argv[++i];
        else if (strcmp(argv[i], "--udc") == 0 && i + 1 < argc)
            udc = argv[++i];
        else if (strcmp(argv[i], "--log") == 0 && i + 1 < argc)
            logPath = argv[++i];
        else if (strcmp(argv[i], "--twice") == 0)
            twice = true;
        else if (script == nullptr && argv[i][0] != '-')
            script = argv[i];
        else
            usage = true;
    }
    std::vector<Event> events;
    if (usage || script == nullptr || !parseScript(script, events)) {
        fprintf(stderr,
                "usage: vm_gadget_writer [--device NODE] [--udc FILE] [--log FILE] [--twice] "
                "SCRIPT\n");
        return 2;
    }
    int node = open(device, O_RDWR);
    if (node < 0) {
        fprintf(stderr, "vm_gadget_writer: %s: %s\n", device, strerror(errno));
        return 2;
    }
    FILE* log = logPath != nullptr ? fopen(logPath, "w") : nullptr;
    int64_t startUs = -1; // when the first report was taken
    int64_t firstAtMs = events.empty() ? 0 : events[0].atMs;
    int index = 0;
    for (const Event& event : events) {
        if (startUs >= 0)
            sleepUntilUs(startUs + (event.atMs - firstAtMs) * 1000);
        if (event.unplug) {
            int fd = udc != nullptr ? open(udc, O_WRONLY) : -1;
            if (fd < 0 || write(fd, "\n", 1) != 1) {
                fprintf(stderr, "vm_gadget_writer: cannot unplug through %s\n",
                        udc ? udc : "(no --udc)");
                return 2;
            }
            close(fd);
            continue;
        }
        if (!waitTaken(node, 60000)) {
            fprintf(stderr, "vm_gadget_writer: report %d was not taken within 60 s\n", index - 1);
            return 1;
        }
        int64_t writtenUs = nowUs();
        if (write(node, event.bytes.data(), event.bytes.size()) != (ssize_t)event.bytes.size()) {
            fprintf(stderr, "vm_gadget_writer: report %d: %s\n", index, strerror(errno));
            return 1;
        }
        if (log != nullptr)
            fprintf(log, "%d %lld\n", index, (long long)writtenUs);
        if (startUs < 0) {
            if (!waitTaken(node, 60000)) {
                fprintf(stderr, "vm_gadget_writer: the first report was not taken within 60 s\n");
                return 1;
            }
            startUs = nowUs();
        }
        if (twice &&
            (!waitTaken(node, 60000) ||
             write(node, event.bytes.data(), event.bytes.size()) != (ssize_t)event.bytes.size())) {
            fprintf(stderr, "vm_gadget_writer: report %d was not taken within 60 s\n", index);
            return 1;
        }
        ++index;
    }
    bool taken = events.empty() || events.back().unplug || twice || waitTaken(node, 60000);
    if (log != nullptr)
        fclose(log);
    close(node);
    if (!taken)
        fprintf(stderr, "vm_gadget_writer: the last report was not taken within 60 s\n");
    return taken ? 0 : 1;
}

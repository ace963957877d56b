// End-to-end benchmark (not a test): the built program beside a bare baseline reader, both
// driven by the emulated tablet under a private Xvfb, in one run.
//
//   latency   from a report's completion in the emulated device to its pointer motion reaching a
//             second X client (both subjects pay the same observer, so the ratio is fair)
//   CPU       time the subject spent on a CPU per 1,000 reports (/proc/PID/schedstat)
//   exit      time from the right button's release over the tray icon to the program's exit,
//             with the default settings (bounded by about tot + wts = 510 ms)
//   heap      allocations of the whole program process (X11 desktop, Xlib and libusb included)
//             in a short and a long run; their difference over the extra reports is what one
//             main-loop pass allocates
//
// Usage: bench_e2e STYLARA BASELINE EMULATOR COUNTER.so [rounds]. Prints ratios; never fails on
// a time.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <algorithm>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "xvfb_session.h"

namespace {

constexpr int kReports = 3000; // one every millisecond
constexpr int kScreenWidth = 1000;
constexpr int kScreenHeight = 600;

int64_t nowUs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

// Report i puts the pointer on a pixel of its own, away from the tray panel.
void pixelOf(int i, int* x, int* y) {
    *x = 20 + i % 900;
    *y = 20 + (i / 900) * 10;
}

std::string scriptText(int reports) {
    std::ostringstream script;
    script << "device 1 2 172F:0032\n";
    for (int i = 0; i < reports; ++i) {
        int px, py;
        pixelOf(i, &px, &py);
        int x = px * 10, y = py * 10; // device units: 10000 x 6000 over 1000 x 600 pixels
        char line[80];
        snprintf(line, sizeof line, "at %d report 10 00 %02X %02X %02X %02X 00 00\n", 300 + i,
                 x & 0xFF, x >> 8, y & 0xFF, y >> 8);
        script << line;
    }
    return script.str();
}

pid_t launch(const std::vector<std::string>& arguments) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back((char*)a.c_str());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The emulator's one child: the subject.
pid_t childOf(pid_t parent) {
    std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                     "/children");
    pid_t child = 0;
    in >> child;
    return child;
}

int64_t cpuNs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    int64_t ns = -1;
    in >> ns;
    return ns;
}

bool waitExit(pid_t pid, int64_t limitUs, int* status) {
    int64_t until = nowUs() + limitUs;
    while (nowUs() < until) {
        if (waitpid(pid, status, WNOHANG) == pid)
            return true;
        usleep(1000);
    }
    return false;
}

struct Observer {
    Display* display;
    int opcode;
};

Observer observerOpen() {
    Observer o{XOpenDisplay(nullptr), 0};
    XSelectInput(o.display, DefaultRootWindow(o.display), PointerMotionMask);
    int event = 0, error = 0, major = 2, minor = 2;
    XQueryExtension(o.display, "XInputExtension", &o.opcode, &event, &error);
    XIQueryVersion(o.display, &major, &minor);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, (int)sizeof bits, bits};
    XISelectEvents(o.display, DefaultRootWindow(o.display), &mask, 1);
    XSync(o.display, False);
    return o;
}

// Takes in events for up to limitUs: motions (first receipt time per pixel) and right releases.
void observe(Observer& o, std::map<int, int64_t>* seenAt, int64_t* releaseUs, int64_t limitUs,
             bool (*done)(const std::map<int, int64_t>&, int64_t)) {
    int64_t until = nowUs() + limitUs;
    while (nowUs() < until) {
        while (XPending(o.display) > 0) {
            XEvent e;
            XNextEvent(o.display, &e);
            int64_t at = nowUs();
            if (e.type == MotionNotify && seenAt != nullptr) {
                seenAt->emplace(e.xmotion.y_root * 10000 + e.xmotion.x_root, at);
            } else if (e.type == GenericEvent && e.xcookie.extension == o.opcode &&
                       XGetEventData(o.display, &e.xcookie)) {
                const XIRawEvent* raw = (const XIRawEvent*)e.xcookie.data;
                if (e.xcookie.evtype == XI_RawButtonRelease && raw->detail == 3 &&
                    releaseUs != nullptr)
                    *releaseUs = at;
                XFreeEventData(o.display, &e.xcookie);
            }
        }
        if (done(seenAt ? *seenAt : std::map<int, int64_t>{}, releaseUs ? *releaseUs : 0))
            return;
        usleep(200);
    }
}

struct RunResult {
    std::vector<int64_t> latenciesUs;
    int64_t cpuNs;
    int reports;
};

RunResult runSubject(Observer& o, const std::string& emulator,
                     const std::vector<std::string>& subject, const std::string& dir,
                     int reports = kReports) {
    std::string script = dir + "/bench.script", deliveries = dir + "/deliveries";
    std::ofstream(script) << scriptText(reports);
    std::vector<std::string> arguments = {emulator, "--deliveries", deliveries, "--timeout",
                                          "60",     script,         "--"};
    arguments.insert(arguments.end(), subject.begin(), subject.end());
    std::map<int, int64_t> seenAt;
    pid_t emu = launch(arguments);
    int lastX, lastY;
    pixelOf(reports - 1, &lastX, &lastY);
    static int lastKey;
    lastKey = lastY * 10000 + lastX;
    observe(o, &seenAt, nullptr, 30000000,
            [](const std::map<int, int64_t>& seen, int64_t) { return seen.count(lastKey) != 0; });
    usleep(100000);
    RunResult result{{}, cpuNs(childOf(emu)), 0};
    kill(emu, SIGTERM);
    int status = 0;
    waitExit(emu, 10000000, &status);

    std::ifstream in(deliveries);
    std::string device;
    int index;
    int64_t deliveredUs;
    while (in >> device >> index >> deliveredUs) {
        ++result.reports;
        int px, py;
        pixelOf(index, &px, &py);
        auto seen = seenAt.find(py * 10000 + px);
        if (seen != seenAt.end() && seen->second >= deliveredUs)
            result.latenciesUs.push_back(seen->second - deliveredUs);
    }
    return result;
}

int64_t percentile(std::vector<int64_t> values, double p) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    size_t at = (size_t)(p * (double)(values.size() - 1));
    return values[at];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: bench_e2e STYLARA BASELINE EMULATOR COUNTER.so [rounds]\n");
        return 2;
    }
    std::string stylara = argv[1], baseline = argv[2], emulator = argv[3], counter = argv[4];
    int rounds = argc > 5 ? atoi(argv[5]) : 3;
    char folder[] = "/tmp/stylara-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    XvfbSession session{};
    if (!xvfbStart(&session, kScreenWidth, kScreenHeight) || !trayStart(&session)) {
        fprintf(stderr, "bench_e2e: Xvfb or tint2 did not start\n");
        return 1;
    }
    Observer o = observerOpen();

    // Alternate the subjects so that both see the same machine noise.
    std::vector<int64_t> latency[2];
    int64_t cpu[2] = {0, 0};
    int reports[2] = {0, 0}, seen[2] = {0, 0};
    const std::vector<std::string> subjects[2] = {{stylara, "/wts:0"}, {baseline, "172F", "0032"}};
    for (int round = 0; round < rounds; ++round)
        for (int s = 0; s < 2; ++s) {
            RunResult r = runSubject(o, emulator, subjects[s], folder);
            latency[s].insert(latency[s].end(), r.latenciesUs.begin(), r.latenciesUs.end());
            cpu[s] += r.cpuNs;
            reports[s] += r.reports;
            seen[s] += (int)r.latenciesUs.size();
        }
    const char* names[2] = {"stylara /wts:0", "baseline"};
    printf("%-16s %9s %9s %9s %12s\n", "subject", "reports", "p50 us", "p99 us", "CPU us/1000");
    double cpuPer1000[2];
    for (int s = 0; s < 2; ++s) {
        cpuPer1000[s] = reports[s] > 0 ? (double)cpu[s] / 1000.0 / reports[s] * 1000.0 : 0;
        printf("%-16s %9d %9lld %9lld %12.0f   (%d motions matched)\n", names[s], reports[s],
               (long long)percentile(latency[s], 0.5), (long long)percentile(latency[s], 0.99),
               cpuPer1000[s], seen[s]);
    }
    double p99[2] = {(double)percentile(latency[0], 0.99), (double)percentile(latency[1], 0.99)};
    double p50[2] = {(double)percentile(latency[0], 0.5), (double)percentile(latency[1], 0.5)};
    printf("ratio latency p50 %.2f, p99 %.2f (goal: p99 within 1.2)\n", p50[0] / p50[1],
           p99[0] / p99[1]);
    printf("ratio CPU per 1000 reports %.2f (goal: within 1.5)\n", cpuPer1000[0] / cpuPer1000[1]);

    // From the right button's release over the icon to the exit, default settings, no reports.
    std::string quiet = std::string(folder) + "/quiet.script";
    std::ofstream(quiet) << "device 1 2 172F:0032\n";
    std::vector<int64_t> exitMs;
    for (int round = 0; round < 5; ++round) {
        pid_t emu = launch({emulator, "--timeout", "60", quiet, "--", stylara});
        if (runTool("xdotool search --sync --onlyvisible --name '^Stylara \\(RM=exit\\)$' "
                    "mousemove --window %1 6 6") != 0) {
            kill(emu, SIGKILL);
            waitpid(emu, nullptr, 0);
            continue;
        }
        usleep((useconds_t)(round * 97000)); // click at different moments of the read
        int64_t releaseUs = 0;
        runTool("xdotool click 3");
        observe(o, nullptr, &releaseUs, 5000000,
                [](const std::map<int, int64_t>&, int64_t release) { return release != 0; });
        int status = 0;
        if (waitExit(emu, 10000000, &status) && releaseUs != 0)
            exitMs.push_back((nowUs() - releaseUs) / 1000);
    }
    if (!exitMs.empty())
        printf("right-click release to exit, defaults: median %lld ms, max %lld ms over %zu runs "
               "(tot + wts = 510)\n",
               (long long)percentile(exitMs, 0.5), (long long)percentile(exitMs, 1.0),
               exitMs.size());
    // Heap allocations of the whole program process, short run against long run.
    std::string countFile = std::string(folder) + "/allocations";
    setenv("LD_PRELOAD", counter.c_str(), 1);
    setenv("STYLARA_ALLOCATION_COUNT", countFile.c_str(), 1);
    setenv("STYLARA_ALLOCATION_PROGRAM", stylara.substr(stylara.rfind('/') + 1).c_str(), 1);
    long allocations[2] = {-1, -1};
    const int runReports[2] = {500, 2500};
    for (int run = 0; run < 2; ++run) {
        unlink(countFile.c_str());
        RunResult r = runSubject(o, emulator, {stylara, "/wts:0"}, folder, runReports[run]);
        std::ifstream(countFile) >> allocations[run];
        if (r.reports != runReports[run])
            allocations[run] = -1;
    }
    unsetenv("LD_PRELOAD");
    unsetenv("STYLARA_ALLOCATION_COUNT");
    unsetenv("STYLARA_ALLOCATION_PROGRAM");
    printf("heap allocations of the program process: %ld with %d reports, %ld with %d: %.3f per "
           "extra pass\n",
           allocations[0], runReports[0], allocations[1], runReports[1],
           (double)(allocations[1] - allocations[0]) / (runReports[1] - runReports[0]));

    XCloseDisplay(o.display);
    trayStop(&session);
    xvfbStop(&session);
    runTool((std::string("rm -rf ") + folder).c_str());
    return 0;
}

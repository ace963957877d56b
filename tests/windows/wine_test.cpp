// The Windows program under Wine, every test once per target: the i686 program (32-bit handles,
// stdcall Win32 calls, the 152-byte tray record) under the 32-bit loader and the x86_64 program
// under wine64, each with Xvfb and tint2 as the desktop and its own build of the scripted stand-in
// libusb0.dll as the device (tests/windows/programs/standin_usb.cpp). Wine docks its tray icons
// in tint2 through XEmbed; SetCursorPos moves the X pointer, which the test reads back;
// mouse_event reaches other Win32 programs (a low-level hook) but not X. The helper programs (the
// hook, the tip reader, the display change) are the 64-bit ones for both targets: a low-level
// hook sees every process's mouse input, and the shell's tray and display are the same for all.
//
// Every test has its own X server, folder and program copy; all share the Wine prefix that the
// fixture test made for this run (STYLARA_WINEPREFIX), one test at a time, and end every Wine
// process of the prefix when they are done (its explorer.exe belongs to their X server).
#include "xvfb_session.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would clash with it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "descriptors.h"
#include "file_text.h"
#include "x_window_tree.h"

namespace {

std::vector<std::string> fileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.find_last_not_of("\r") + 1));
    return lines;
}

// Bytes as hex digits, two each.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char pair[3];
    for (uint8_t byte : bytes) {
        snprintf(pair, sizeof pair, "%02X", byte);
        text += pair;
    }
    return text;
}

// Wine's name for a file of ours: the whole Unix file system is drive Z:.
std::string windowsPath(const std::string& path) {
    return "Z:" + path;
}

// Windows come and go while a test walks the X tree (Wine docks its icon and takes it away again):
// an error about a window that is already gone means no such window, not the end of the test
// (Xlib's default handler would end the process).
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

// The window of the X tree below `window` whose class is `name`, depth first; 0 when none.
Window findByClass(Display* display, Window window, const char* name) {
    return xFindWindow(display, window, [&](Window w) {
        XClassHint hint{};
        if (XGetClassHint(display, w, &hint) == 0)
            return false;
        bool match = hint.res_name != nullptr && strcmp(hint.res_name, name) == 0;
        XFree(hint.res_name);
        XFree(hint.res_class);
        return match;
    });
}

// One Windows target: its loader and the files of its build.
struct Target {
    const char* name;
    const char* wine;    // the loader that runs its programs in the shared 64-bit prefix
    const char* program; // stylara.exe
    const char* probe;   // stylara-probe.exe
    const char* libusb0; // our libusb 0.1 layer
    const char* libusb1; // libusb-1.0 cross-built from Debian's source
    const char* standin; // the scripted stand-in libusb0.dll
};

const Target kTargets[] = {
    {"i686", STYLARA_WINE32, STYLARA_WINDOWS_I686 "/app/stylara.exe",
     STYLARA_WINDOWS_I686 "/probe/stylara-probe.exe", STYLARA_WINDOWS_I686 "/usb/libusb0.dll",
     STYLARA_LIBUSB1_I686 "/bin/libusb-1.0.dll",
     STYLARA_WINDOWS_I686 "/tests/windows/programs/standin/libusb0.dll"},
    {"x86_64", STYLARA_WINE64, STYLARA_WINDOWS_X86_64 "/app/stylara.exe",
     STYLARA_WINDOWS_X86_64 "/probe/stylara-probe.exe", STYLARA_WINDOWS_X86_64 "/usb/libusb0.dll",
     STYLARA_LIBUSB1_X86_64 "/bin/libusb-1.0.dll",
     STYLARA_WINDOWS_X86_64 "/tests/windows/programs/standin/libusb0.dll"},
};

// The 64-bit helpers.
#define STYLARA_WINDOWS_HELPERS STYLARA_WINDOWS_X86_64 "/tests/windows/programs/"
const char* const kHook = STYLARA_WINDOWS_HELPERS "mouse_hook.exe";
const char* const kTips = STYLARA_WINDOWS_HELPERS "tray_tips.exe";
const char* const kDisplay = STYLARA_WINDOWS_HELPERS "display_mode.exe";

class UnderWine : public ::testing::TestWithParam<Target> {
  protected:
    void SetUp() override {
        const char* prefix = getenv("STYLARA_WINEPREFIX");
        ASSERT_NE(prefix, nullptr) << "run through ctest (the prefix is made by a fixture)";
        setenv("WINEPREFIX", prefix, 1);
        setenv("WINEDEBUG", "-all", 1);
        char folder[] = "/tmp/stylara-wine-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir = folder;
        feed = dir + "/feed.txt";
        log = dir + "/calls.txt";
        std::ofstream(feed).close();
        ASSERT_TRUE(xvfbStart(&session, kWidth, kHeight)) << "Xvfb did not start";
        ASSERT_TRUE(trayStart(&session)) << "tint2 did not take the tray";
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        XSetErrorHandler(ignoreXError);
    }

    void TearDown() override {
        // Every Wine process of the prefix, the program and the helpers among them.
        runTool(STYLARA_WINESERVER " -k; " STYLARA_WINESERVER " -w");
        for (pid_t& child : children) {
            if (child > 0) {
                kill(child, SIGKILL);
                waitpid(child, nullptr, 0);
            }
        }
        if (display != nullptr)
            XCloseDisplay(display);
        trayStop(&session);
        xvfbStop(&session);
        runTool(("rm -rf '" + dir + "'").c_str());
    }

    // Copies the program with the given libusb0.dll (and the other files named) into a folder
    // of its own, where the loader looks first.
    std::string install(const char* usbLibrary, std::vector<std::string> others = {}) {
        std::string folder = dir + "/program";
        std::string command = "mkdir -p '" + folder + "' && cp '" + GetParam().program + "' '" +
                              folder + "/stylara.exe'";
        if (usbLibrary != nullptr)
            command += std::string(" && cp '") + usbLibrary + "' '" + folder + "/libusb0.dll'";
        for (const std::string& other : others)
            command += " && cp '" + other + "' '" + folder + "/'";
        EXPECT_EQ(runTool(command.c_str()), 0);
        return folder + "/stylara.exe";
    }

    // Copies the finder with the given libusb0.dll (and the other files named) into the
    // program's folder.
    std::string installProbe(const char* usbLibrary, std::vector<std::string> others = {}) {
        std::string folder = dir + "/program";
        std::string command = "mkdir -p '" + folder + "' && cp '" + GetParam().probe + "' '" +
                              folder + "/stylara-probe.exe' && cp '" + usbLibrary + "' '" + folder +
                              "/libusb0.dll'";
        for (const std::string& other : others)
            command += " && cp '" + other + "' '" + folder + "/'";
        EXPECT_EQ(runTool(command.c_str()), 0);
        return folder + "/stylara-probe.exe";
    }

    // Starts the target's program (its copy made by install) with the given arguments.
    pid_t start(const std::string& program, const std::vector<std::string>& arguments = {},
                const char* device = "none") {
        std::vector<std::string> all = {program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return startUnder(GetParam().wine, all, device, "/dev/null");
    }

    // Starts one of the 64-bit helpers; its standard output goes to `output`.
    pid_t startHelper(const std::vector<std::string>& arguments, const std::string& output) {
        return startUnder(STYLARA_WINE64, arguments, "none", output);
    }

    // Starts a Windows program under the given Wine loader; its standard output goes to
    // `output`. The stand-in device has the given IDs ("none": no device).
    // Its standard error goes to `errors`.
    pid_t startUnder(const char* wine, const std::vector<std::string>& arguments,
                     const char* device, const std::string& output,
                     const std::string& errors = "/dev/null") {
        pid_t child = fork();
        if (child == 0) {
            setenv("STYLARA_STANDIN_DEVICE", device, 1);
            setenv("STYLARA_STANDIN_FEED", windowsPath(feed).c_str(), 1);
            setenv("STYLARA_STANDIN_LOG", windowsPath(log).c_str(), 1);
            if (freopen(output.c_str(), "w", stdout) == nullptr ||
                freopen(errors.c_str(), "w", stderr) == nullptr)
                _exit(126);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(wine));
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(wine, argv.data());
            _exit(127);
        }
        children.push_back(child);
        return child;
    }

    // Waits up to 60 s (Wine's first start in a prefix takes a while) for the process to end;
    // its exit code, or -1.
    int waitForExit(pid_t child) {
        int64_t until = childNowMs() + 60000;
        int status = 0;
        while (childNowMs() < until) {
            if (waitpid(child, &status, WNOHANG) == child) {
                for (pid_t& known : children)
                    known = known == child ? 0 : known;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10000);
        }
        return -1;
    }

    // Polls until `done` holds, up to 60 s; whether it did.
    template <typename Condition> bool waitFor(Condition done) {
        int64_t until = childNowMs() + 60000;
        while (childNowMs() < until) {
            if (done())
                return true;
            usleep(20000);
        }
        return done();
    }

    bool logHas(const std::string& line) {
        for (const std::string& seen : fileLines(log))
            if (seen == line)
                return true;
        return false;
    }

    void feedReport(const char* bytes) {
        std::ofstream(feed, std::ios::app) << "report " << bytes << "\n";
    }

    // The X pointer's position as "x,y".
    std::string pointer() {
        Window root = 0;
        Window child = 0;
        int x = 0;
        int y = 0;
        int windowX = 0;
        int windowY = 0;
        unsigned mask = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX,
                      &windowY, &mask);
        return std::to_string(x) + "," + std::to_string(y);
    }

    // From now on, every top-level window mapped is noted (windowsShown).
    void watchWindows() {
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        XSync(display, False);
    }

    // The top-level windows mapped since watchWindows, one line each.
    std::vector<std::string> windowsShown() {
        std::vector<std::string> shown;
        XSync(display, False);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify)
                shown.push_back("mapped " + std::to_string(event.xmap.window));
        }
        return shown;
    }

    // The program's icon as Wine docked it in tint2: an explorer.exe window inside the panel.
    Window dockedIcon() {
        Window panel = findByClass(display, DefaultRootWindow(display), "tint2");
        return panel == 0 ? 0 : findByClass(display, panel, "explorer.exe");
    }

    // Starts the program with the default device and waits until it reads.
    pid_t startWithDevice(const std::string& program, std::vector<std::string> arguments = {}) {
        pid_t child = start(program, arguments, "172f:0032");
        EXPECT_TRUE(waitFor([&] {
            std::string calls = fileText(log);
            return calls.find("usb_interrupt_read") != std::string::npos;
        })) << fileText(log);
        return child;
    }

    static constexpr int32_t kWidth = 1024;
    static constexpr int32_t kHeight = 768;
    XvfbSession session{};
    Display* display = nullptr;
    Window panel = 0;
    std::string dir;
    std::string feed;
    std::string log;
    std::vector<pid_t> children;
};

// Without a device the program ends at once with exit code 1 and shows no window (its hidden
// window stays unmapped; the tray icon it adds first is removed again before it ends), over the
// stand-in and over our own libusb0.dll on libusb-1.0 (no
// Windows program sees a USB device under Wine).
TEST_P(UnderWine, WithoutADeviceTheExitCodeIsOne) {
    std::string program = install(GetParam().standin);
    watchWindows();
    EXPECT_EQ(waitForExit(start(program)), 1);
    EXPECT_EQ(windowsShown(), std::vector<std::string>{});
    EXPECT_TRUE(waitFor([&] { return dockedIcon() == 0; })) << "the icon was left in the tray";
    EXPECT_TRUE(logHas("usb_find_devices = 0")) << fileText(log);
    EXPECT_FALSE(logHas("usb_get_busses")) << fileText(log);

    runTool(("rm -rf '" + dir + "/program'").c_str());
    program = install(GetParam().libusb0, {GetParam().libusb1});
    EXPECT_EQ(waitForExit(start(program)), 1);
}

// A missing libusb0.dll stops the program in the loader, before any of its code runs: neither
// of the program's own exit codes.
TEST_P(UnderWine, WithoutTheUsbLibraryTheLoaderRefuses) {
    std::string program = install(nullptr);
    int code = waitForExit(start(program));
    EXPECT_NE(code, 0);
    EXPECT_NE(code, 1);
    EXPECT_NE(code, -1) << "did not end";
}

// The device is opened as the settings say; each report places the cursor at its pixel on the
// 1024 x 768 screen, and each button change reaches another program's low-level mouse hook as
// injected input. A report with another ID is dropped: no button event.
TEST_P(UnderWine, ReportsPlaceTheCursorAndPostButtons) {
    std::string hookOutput = dir + "/hook.txt";
    startHelper({kHook}, hookOutput);
    ASSERT_TRUE(waitFor([&] { return fileText(hookOutput).find("ready") != std::string::npos; }));
    startWithDevice(install(GetParam().standin));
    std::vector<std::string> opening = {"usb_init",
                                        "usb_find_busses = 1",
                                        "usb_find_devices = 1",
                                        "usb_get_busses",
                                        "usb_open 172f:0032",
                                        "usb_set_configuration 1",
                                        "usb_claim_interface 0",
                                        "usb_resetep 0x81",
                                        "usb_clear_halt 0x81"};
    std::vector<std::string> calls = fileLines(log);
    ASSERT_GE(calls.size(), opening.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + opening.size()), opening);

    struct Row {
        const char* report;            // ID, buttons, X (2 bytes), Y (2 bytes), 2 more
        const char* at;                // where the pointer must be
        std::vector<std::string> hook; // the hook's lines so far
    };
    const Row rows[] = {
        {"10 00 c4 09 dc 05 00 00", "256,192", {"ready"}},  // 2500, 1500
        {"10 00 10 27 70 17 00 00", "1023,767", {"ready"}}, // the far corner
        {"10 00 00 00 00 00 00 00", "0,0", {"ready"}},      // the origin
        {"10 01 4c 1d 94 11 00 00", "768,576", {"ready", "down left injected"}},
        {"10 02 4c 1d 94 11 00 00",
         "768,576",
         {"ready", "down left injected", "up left injected", "down right injected"}},
        {"11 07 e8 03 e8 03 00 00", // another report ID: dropped
         "768,576",
         {"ready", "down left injected", "up left injected", "down right injected"}},
        {"10 04 e8 03 e8 03 00 00",
         "102,128",
         {"ready", "down left injected", "up left injected", "down right injected",
          "up right injected", "down middle injected"}},
    };
    for (const Row& row : rows) {
        feedReport(row.report);
        EXPECT_TRUE(waitFor([&] {
            return pointer() == row.at && fileLines(hookOutput) == row.hook;
        })) << "after "
            << row.report << ": pointer at " << pointer() << ", hook saw\n"
            << fileText(hookOutput);
    }
}

// The shell shows the program's tip for its icon, whole.
TEST_P(UnderWine, TheIconCarriesTheTip) {
    startWithDevice(install(GetParam().standin));
    ASSERT_TRUE(waitFor([&] { return dockedIcon() != 0; })) << "no icon docked in tint2";
    std::string tips = dir + "/tips.txt";
    bool shown = waitFor([&] {
        waitForExit(startHelper({kTips}, tips));
        for (const std::string& tip : fileLines(tips))
            if (tip == "Stylara (RM=exit)")
                return true;
        return false;
    });
    EXPECT_TRUE(shown) << fileText(tips);
}

// A right click on the docked icon ends the program with exit code 0, after it released the
// interface and closed the device.
TEST_P(UnderWine, RightClickOnTheIconEndsTheProgram) {
    pid_t program = startWithDevice(install(GetParam().standin));
    Window icon = 0;
    ASSERT_TRUE(waitFor([&] { return (icon = dockedIcon()) != 0; })) << "no icon docked";
    std::string click = "xdotool mousemove --window " + std::to_string(icon) + " 6 6 click 3";
    ASSERT_EQ(runTool(click.c_str()), 0);
    EXPECT_EQ(waitForExit(program), 0);
    std::vector<std::string> calls = fileLines(log);
    ASSERT_GE(calls.size(), 2u) << fileText(log);
    EXPECT_EQ(calls[calls.size() - 2], "usb_release_interface 0") << fileText(log);
    EXPECT_EQ(calls.back(), "usb_close") << fileText(log);
}

// A display change made the Win32 way reaches the program, and the next report is scaled to the
// new size (the program reads the size only at start and on WM_DISPLAYCHANGE).
TEST_P(UnderWine, DisplayChangeScalesTheNextReport) {
    startWithDevice(install(GetParam().standin));
    feedReport("10 00 88 13 dc 05 00 00"); // 5000, 1500
    ASSERT_TRUE(waitFor([&] { return pointer() == "512,192"; })) << pointer();
    // Xvfb offers one mode; give it a smaller one to change to.
    ASSERT_EQ(runTool("xrandr --newmode stylara800 40 800 840 968 1056 600 601 605 628 && "
                      "xrandr --addmode screen stylara800"),
              0);
    ASSERT_EQ(waitForExit(startHelper({kDisplay, "800", "600"}, "/dev/null")), 0);
    feedReport("10 00 88 13 dc 05 00 00");
    EXPECT_TRUE(waitFor([&] { return pointer() == "400,150"; })) << pointer();
}

// A command line far past 254 characters is read whole: the time-out given at its end reaches
// the library.
TEST_P(UnderWine, LongCommandLineIsReadWhole) {
    std::vector<std::string> arguments;
    for (int i = 0; i < 30; ++i)
        arguments.push_back("/unknown:" + std::to_string(1000000 + i)); // ignored, 17 each
    arguments.push_back("/tot:1234");
    startWithDevice(install(GetParam().standin), arguments);
    EXPECT_TRUE(waitFor([&] {
        return fileText(log).find("usb_interrupt_read ep=0x81 size=8 timeout=1234 =") !=
               std::string::npos;
    })) << fileText(log);
}

// The finder over the stand-in, as a Windows user runs it from cmd: its lines (the console's
// line ends taken off), its exit code, a part of its messages, and for watch the pixels on the
// 1024 x 768 screen, with the X pointer left where it was. The stand-in's device is the default
// tablet with its own report descriptor; learn picks it in a second process (the library of the
// first stays unscanned, so it finds the device again) and, with no reports, says so. Last, the
// finder over the real libraries.
TEST_P(UnderWine, TheFinderListsAndFindsTheSettingsOfTheDefaultDevice) {
    struct Row {
        const char* device;
        std::vector<std::string> arguments;
        int code;
        std::vector<std::string> out; // every line of its standard output
        const char* errorPart;
        bool fed; // the three reports wait in the feed
    };
    const std::string settingsLine =
        "stylara /vid:0x172F /pid:0x0032 /cfg:1 /int:0 /end:0x81 /len:8 /rep:0x10 /xp:16 /vx:16 "
        "/yp:32 /vy:16 /t1:8 /t2:9 /t3:10 /mx:10000 /my:6000";
    const Row rows[] = {
        {"172f:0032",
         {"list"},
         0,
         {"001/002  172f:0032  Stylara Test / Pen 8", "    configuration 1, this user may open it",
          "    interface 0: class 0x03 (HID), subclass 0, protocol 0, driver: see Device Manager",
          "        endpoint 0x81 interrupt IN, 8 bytes, interval 10"},
         "",
         false},
        {"172f:0032",
         {"settings"},
         0,
         {"# 001/002 172f:0032 interface 0: Stylara Test Pen 8, report descriptor of 58 bytes from "
          "the device",
          "# Pen, report ID 16, 8 bytes; X: bits 16-31 (0..10000), Y: bits 32-47 (0..6000)",
          "# left button: Button 1, bit 8", "# right button: Button 2, bit 9",
          "# middle button: Button 3, bit 10", settingsLine},
         "",
         false},
        {"172f:0032", {"settings", "/vid:0x1234"}, 1, {}, "no HID interface", false},
        {"none", {"list"}, 1, {}, "no USB device with an interrupt IN endpoint", false},
        // Not bound to WinUSB: listed as not to be opened; settings says what to do.
        {"172f:0032 unbound",
         {"list"},
         0,
         {"001/002  172f:0032  (no maker)", "    configuration 1, this user may NOT open it",
          "    interface 0: class 0x03 (HID), subclass 0, protocol 0, driver: see Device Manager",
          "        endpoint 0x81 interrupt IN, 8 bytes, interval 10"},
         "",
         false},
        {"172f:0032 unbound", {"settings"}, 1, {}, "Bind it to the WinUSB driver", false},
        {"172f:0032",
         {"watch", "--count", "3"},
         0,
         {"10 00 c4 09 dc 05 00 00 | x 2500 y 1500 buttons --- | pixel 256,192",
          "10 01 10 27 70 17 00 00 | x 10000 y 6000 buttons L-- | pixel 1024,768",
          "11 00 00 00 00 00 00 00 | dropped: byte 0 is 0x11, /rep:0x10"},
         "1024 x 768 pixels",
         true},
        {"172f:0032",
         {"learn", "--wait", "200", "--quiet", "100"},
         2,
         {},
         "No reports were recorded at the corners.",
         false},
    };
    std::string probe = installProbe(GetParam().standin);
    std::string descriptor = hex(kDefaultTablet);
    setenv("STYLARA_STANDIN_REPORT_DESCRIPTOR", descriptor.c_str(), 1);
    ASSERT_EQ(runTool("xdotool mousemove 5 7"), 0);
    for (const Row& row : rows) {
        std::string where = row.device;
        for (const std::string& argument : row.arguments)
            where += " " + argument;
        std::ofstream reports(feed, std::ios::trunc);
        if (row.fed)
            reports << "report 10 00 c4 09 dc 05 00 00\nreport 10 01 10 27 70 17 00 00\n"
                       "report 11 00 00 00 00 00 00 00\n";
        reports.close();
        std::ofstream(log, std::ios::trunc).close();
        std::vector<std::string> all = {probe};
        all.insert(all.end(), row.arguments.begin(), row.arguments.end());
        std::string out = dir + "/out.txt";
        std::string err = dir + "/err.txt";
        int code = waitForExit(startUnder(GetParam().wine, all, row.device, out, err));
        EXPECT_EQ(code, row.code) << where << "\n" << fileText(err);
        EXPECT_EQ(fileLines(out), row.out) << where;
        EXPECT_NE(fileText(err).find(row.errorPart), std::string::npos) << where << "\n"
                                                                        << fileText(err);
        EXPECT_EQ(pointer(), "5,7") << where;
    }
    // learn's pick ran in a process of its own: the run's own scan found the device as new.
    std::vector<std::string> calls = fileLines(log);
    int32_t scans = 0;
    for (const std::string& call : calls)
        scans += call == "usb_find_devices = 1" ? 1 : 0;
    EXPECT_EQ(scans, 2) << fileText(log);
    EXPECT_TRUE(logHas("usb_claim_interface 0")) << fileText(log);

    // Over our own libusb0.dll on libusb-1.0, which sees no device under Wine: none listed.
    runTool(("rm -rf '" + dir + "/program'").c_str());
    probe = installProbe(GetParam().libusb0, {GetParam().libusb1});
    std::string err = dir + "/err.txt";
    EXPECT_EQ(waitForExit(startUnder(GetParam().wine, {probe, "list"}, "none", "/dev/null", err)),
              1);
    EXPECT_EQ(fileLines(err), std::vector<std::string>{
                                  "stylara-probe: no USB device with an interrupt IN endpoint"});
}

INSTANTIATE_TEST_SUITE_P(Targets, UnderWine, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

// stylara-probe as a user runs it, against devices emulated through umockdev (the real libusb
// 0.1 underneath): list, settings (descriptor from the device and from sysfs), watch (decoded
// lines for scripted reports, the release at the end, Ctrl-C) and learn (a scripted recording).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "descriptors.h"
#include "synthetic_device.h"
#include "xvfb_session.h"

namespace {

// Writes the bytes as two-digit upper-case hex, with the separator between bytes but not before
// the first: 05 and 01 give "0501", or "05 01" with a space. The scripts use the joined form for
// report descriptors and the spaced form for the learn recording's reports.
std::string hex(const std::vector<uint8_t>& bytes, const char* separator = "") {
    std::string text;
    // Room for one separator character, two digits and the terminating zero. snprintf would cut a
    // longer separator short and lose digits, so the buffer has to grow with it.
    char pair[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        snprintf(pair, sizeof pair, "%s%02X", i == 0 ? "" : separator, bytes[i]);
        text += pair;
    }
    return text;
}

// A file that does not exist or cannot be opened gives an empty string, not an error. The Ctrl-C
// test relies on this while it waits for the probe's output to appear.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Everything a test can judge about one finished run, read back from the files in the test's
// folder.
struct ProbeRun {
    // The exit code, or -1 when the process ended in another way, such as by a signal.
    int code;
    std::string out;
    std::string err;
    // The emulator's record of the requests that reached its devices, with lines such as "001/003:
    // CLAIMINTERFACE 0 = 0".
    std::string journal;
};

// Each test gets its own folder for the script, the two output files and the journal. The file
// names are fixed, so two runs in one test must follow each other: the second overwrites the
// script and both outputs of the first, whose results finish has already copied into its ProbeRun.
class ProbeE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/stylara-probe-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    // Starts the probe with `args` under the emulator serving `script`; the emulator's pid.
    pid_t start(const std::string& script, const std::vector<std::string>& args) {
        // The stream is a temporary that is destroyed at the end of this statement, so the script
        // is flushed and closed before the fork and the emulator finds it complete.
        std::ofstream(folder + "/script") << script;
        pid_t child = fork();
        if (child == 0) {
            // Both files are emptied on opening, so nothing from an earlier run in the same test
            // can satisfy an expectation of this one.
            int out = open((folder + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open((folder + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // Descriptors 1 and 2 stay open across execv, so what the emulator and the probe under
            // it print lands in these files.
            dup2(out, 1);
            dup2(err, 2);
            // The emulator's own options and the script stand before "--"; the probe and its
            // arguments follow it. The order matters, because an option such as --count belongs to
            // the probe and must come after the separator.
            std::vector<std::string> words = {
                STYLARA_EMULATOR,    "--timeout",        "60", "--journal",
                folder + "/journal", folder + "/script", "--", STYLARA_PROBE};
            words.insert(words.end(), args.begin(), args.end());
            // The pointers lead into the strings of words, so words must not change or grow
            // between this loop and execv. The array needs the null pointer at its end, since
            // execv is given no count.
            std::vector<char*> argv;
            for (std::string& w : words)
                argv.push_back(&w[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv failed. _exit leaves without running the exit handlers or
            // flushing the stdio buffers copied from the test process, and the test then sees code
            // 127, which shells also use for a command not found.
            _exit(127);
        }
        return child;
    }

    // Waits for the process from start and only then reads the files, so the outputs are complete.
    // Call it once for each start, because waitpid also reaps the child.
    ProbeRun finish(pid_t child) {
        int status = 0;
        waitpid(child, &status, 0);
        // A process killed by a signal has no exit status to read; -1 cannot equal any code the
        // tests expect, so such an end fails the comparison.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(folder + "/out"),
                readFile(folder + "/err"), readFile(folder + "/journal")};
    }

    ProbeRun run(const std::string& script, const std::vector<std::string>& args) {
        return finish(start(script, args));
    }

    std::string folder;
};

// The default device as it sits on a desk: its own descriptor, maker and product strings.
std::string defaultTablet(const char* extra = "") {
    // The two numbers after "device" come back in the output as 001/003, and the underscores in
    // the strings come back as spaces. The extra words go before the newline and so belong to this
    // device, while "at" lines appended by a caller start on a line of their own.
    return std::string("device 1 3 172f:0032 report-descriptor=") + hex(kDefaultTablet) +
           " maker=Stylara_Test product=Pen_8 " + extra + "\n";
}

// Agrees with the descriptor in kDefaultTablet: report ID 16 gives /rep:0x10, X in bits 16 to 31
// gives /xp:16 /vx:16, Y in bits 32 to 47 gives /yp:32 /vy:16, and buttons 1 to 3 in bits 8 to 10
// give /t1 to /t3. Several tests compare against it, so a change of that descriptor has to be made
// here too.
const char kDefaultLine[] = "stylara /vid:0x172F /pid:0x0032 /cfg:1 /int:0 /end:0x81 /len:8 "
                            "/rep:0x10 /xp:16 /vx:16 /yp:32 /vy:16 /t1:8 /t2:9 /t3:10 /mx:10000 "
                            "/my:6000";

TEST_F(ProbeE2e, ListShowsEachDeviceWithItsInterfaceEndpointDriverAndAccess) {
    ProbeRun r =
        run(defaultTablet() + "device 2 4 056a:00d1 report-descriptor=" + hex(kPenDigitizer) +
                " driver=usbhid packet=16\n",
            {"list"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The device without extra words shows the emulator's defaults: no kernel driver and an
    // endpoint of 8 bytes.
    EXPECT_TRUE(contains(r.out, "001/003  172f:0032  Stylara Test / Pen 8\n"
                                "    configuration 1, this user may open it\n"
                                "    interface 0: class 0x03 (HID), subclass 0, protocol 0, no "
                                "kernel driver\n"
                                "        endpoint 0x81 interrupt IN, 8 bytes, interval 10\n"))
        << r.out;
    // The second device differs in three places: no maker string, usbhid on its interface, and
    // packet=16, which appears as the endpoint's size.
    EXPECT_TRUE(contains(r.out, "002/004  056a:00d1  (no maker)\n"
                                "    configuration 1, this user may open it\n"
                                "    interface 0: class 0x03 (HID), subclass 0, protocol 0, "
                                "usbhid\n"
                                "        endpoint 0x81 interrupt IN, 16 bytes, interval 10\n"))
        << r.out;

    // Ids that match nothing are a failure with code 1, not an empty list with code 0.
    ProbeRun none = run(defaultTablet(), {"list", "/vid:0x1234"});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "stylara-probe: no USB device with an interrupt IN endpoint matches the "
                        "ids given\n");
}

TEST_F(ProbeE2e, SettingsAsksTheDeviceForItsDescriptorAndPrintsTheDefaults) {
    ProbeRun r = run(defaultTablet(), {"settings"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The whole output is compared. The explanations all begin with "#", so the one line without
    // it is the command line to use.
    EXPECT_EQ(r.out, std::string("# 001/003 172f:0032 interface 0: Stylara Test Pen 8, report "
                                 "descriptor of 58 bytes from the device\n"
                                 "# Pen, report ID 16, 8 bytes; X: bits 16-31 (0..10000), Y: bits "
                                 "32-47 (0..6000)\n"
                                 "# left button: Button 1, bit 8\n"
                                 "# right button: Button 2, bit 9\n"
                                 "# middle button: Button 3, bit 10\n") +
                         kDefaultLine + "\n");
    // A standard GET_DESCRIPTOR request to the interface: 0x81 is device to host with the
    // interface as recipient, 6 is the request, and 0x22 in the high byte of the value is the
    // report descriptor type. All 58 bytes asked for were returned.
    EXPECT_TRUE(contains(r.journal, "001/003: CONTROL 0x81 6 0x2200 0 len=58 = 58\n"));
}

TEST_F(ProbeE2e, SettingsReadsSysfsWhileTheKernelHoldsTheInterface) {
    ProbeRun r =
        run("device 2 4 056a:00d1 report-descriptor=" + hex(kPenDigitizer) + " driver=usbhid\n",
            {"settings", "/vid:0x056a"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "report descriptor of 76 bytes from sysfs\n")) << r.out;
    // Positions here count from the start of the report, including its ID byte, while the parser's
    // offsets start after it. X at parser bit 24 becomes /xp:32 and Y at 40 becomes /yp:48. The 56
    // bits of input plus 8 for the ID make the 8 bytes of /len:8.
    EXPECT_TRUE(contains(r.out, "\nstylara /vid:0x056A /pid:0x00D1 /cfg:1 /int:0 /end:0x81 /len:8 "
                                "/rep:0x02 /xp:32 /vx:16 /yp:48 /vy:16 /t1:8 /t2:9 /t3:10 "
                                "/mx:32767 /my:18000\n"))
        << r.out;
    // The eraser is element 2 of the switches that start at parser bit 0, so it lies at bit 2, or
    // bit 10 with the ID byte counted.
    EXPECT_TRUE(contains(r.out, "# middle button: Eraser, bit 10\n")) << r.out;
    // With the descriptor taken from sysfs, no control request may reach the device.
    EXPECT_FALSE(contains(r.journal, "CONTROL")) << r.journal;
}

TEST_F(ProbeE2e, SettingsGivesTheDefaultsForTheDefaultDeviceAsTheKernelPresentsIt) {
    // usbhid holds the interface and sysfs has the kernel's fixed-up descriptor, whose buttons
    // are an array field: exactly the default settings, and no request to the device.
    ProbeRun r = run("device 1 3 172f:0032 report-descriptor=" + hex(kDefaultTabletSysfs) +
                         " maker=Stylara_Test product=Pen_8 driver=usbhid\n",
                     {"settings"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The remarks about the array buttons are "#" lines on stdout; stderr stays empty because this
    // is a success and not a refusal.
    EXPECT_EQ(r.err, "");
    // An array field holds a number, not one bit per button. Value 1 sets bit 8, value 2 sets bit
    // 9, and value 3 is binary 11, which sets both and reads as left and right together. No value
    // up to 3 reaches bit 10, so /t3:10 stays 0.
    EXPECT_EQ(r.out, std::string("# 001/003 172f:0032 interface 0: Stylara Test Pen 8, report "
                                 "descriptor of 73 bytes from sysfs\n"
                                 "# Pen, report ID 16, 8 bytes; X: bits 16-31 (0..10000), Y: bits "
                                 "32-47 (0..6000)\n"
                                 "# left button: Tip Switch (value 1 of the array), bit 8\n"
                                 "# right button: Barrel Switch (value 2 of the array), bit 9\n"
                                 "# middle button: none (Tablet Pick is value 3 of the array, not "
                                 "one bit); t3 points at bit 10, always 0\n"
                                 "# the buttons are one array field (bits 8-11, values 1..3), read "
                                 "as single bits; a combined value such as 3 (Tablet Pick) reads "
                                 "as the left and the right button down together\n") +
                         kDefaultLine + "\n");
    EXPECT_FALSE(contains(r.journal, "CONTROL")) << r.journal;
}

// One device that settings cannot describe, with the exact outcome.
struct Refusal {
    const char* name;
    std::string device;
    // In these cases 2 means that a descriptor was obtained but cannot be turned into settings,
    // and 1 that the device gave no descriptor.
    int code;
    std::string message;
};

// ProbeE2e already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ProbeRefusal : public ProbeE2e, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ProbeRefusal, SaysWhyWithItsExitCode) {
    ProbeRun r = run(GetParam().device, {"settings"});
    EXPECT_EQ(r.code, GetParam().code);
    EXPECT_EQ(r.err, GetParam().message);
    // A refusal leaves stdout empty, so a caller that captures it never mistakes a message for
    // settings.
    EXPECT_EQ(r.out, "");
}

// The byte-boundary case has Y at bit 28, which is byte 3 (28 / 8) with 4 bits left over. The
// truncated case keeps 43 bytes: the three-byte header of the long item at bytes 40 to 42 is
// whole, but both of its data bytes are cut off. The last device has no report-descriptor word, so
// its request fails with the system's text for EPIPE.
INSTANTIATE_TEST_SUITE_P(
    Devices, ProbeRefusal,
    ::testing::Values(
        Refusal{"ButtonsInByteZero",
                "device 1 2 0627:0001 report-descriptor=" + hex(kAbsolutePointerNoId) + "\n", 2,
                "stylara-probe: 001/002 0627:0001 interface 0: The reports carry no report ID, "
                "and byte 0 holds Button 1 (bits 0 to 2): the program takes byte 0 as a fixed "
                "report ID and drops every report where it differs, so a changing byte 0 "
                "cannot be described.\n"},
        Refusal{"TwelveBitFieldsSharingAByte",
                "device 1 2 1234:0001 report-descriptor=" + hex(kPacked12Bit) + "\n", 2,
                "stylara-probe: 001/002 1234:0001 interface 0: Y at bit 28 (byte 3, bit 4), 12 "
                "bits does not start on a byte boundary: the program reads a field from bit 0 "
                "of its first byte.\n"},
        Refusal{"TruncatedDescriptor",
                "device 1 2 1234:0002 report-descriptor=" +
                    hex(std::vector<uint8_t>(kPenDigitizer.begin(), kPenDigitizer.begin() + 43)) +
                    "\n",
                2,
                "stylara-probe: 001/002 1234:0002 interface 0: report descriptor, byte 40: long "
                "item of 2 data bytes runs past the end (0 left)\n"},
        Refusal{"NoDescriptorToGive", "device 1 2 1234:0003\n", 1,
                "stylara-probe: 001/002 1234:0003 interface 0: the device refused the report "
                "descriptor of interface 0 (Broken pipe)\n"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(ProbeE2e, WatchShowsEveryTransferDecodedAndMappedThenReleasesTheDevice) {
    XvfbSession x = {};
    // The pixel column depends on the size of this display, so the numbers expected below hold
    // only for 1920 x 1080.
    ASSERT_TRUE(xvfbStart(&x, 1920, 1080));
    // Four reports for --count 4: two decoded, one with another first byte and one too short.
    // Dropped transfers count as well, otherwise the run would not end after the fourth. The ids
    // are written once with "$" and once with "0x", as both forms mean hex.
    ProbeRun r = run(defaultTablet() + "at 0 report 10 05 34 12 67 05 00 00\n"
                                       "at 5 report 11 05 34 12 67 05 00 00\n"
                                       "at 10 report 10 02 FF FF 70 17 00 00\n"
                                       "at 15 report 10 02 FF FF\n",
                     {"watch", "--count", "4", "/vid:$172F", "/pid:0x32", "/tx:2"});
    xvfbStop(&x);
    EXPECT_EQ(r.code, 0) << r.err;
    // Values are little-endian: 34 12 is 0x1234 = 4660 and 67 05 is 1383. The button byte 05 has
    // bits 0 and 2 set, hence L-M. The pixel is 4660 * 1920 / 10000 = 894.72, cut to 894, and 1383
    // * 1080 / 6000 = 248.94, cut to 248. In the third report FF FF would be 65535 and is held at
    // the maximum of 10000.
    EXPECT_EQ(r.out, "10 05 34 12 67 05 00 00 | x 4660 y 1383 buttons L-M | pixel 894,248\n"
                     "11 05 34 12 67 05 00 00 | dropped: byte 0 is 0x11, /rep:0x10\n"
                     "10 02 ff ff 70 17 00 00 | x 10000 y 6000 buttons -R- | pixel 1920,1080\n"
                     "10 02 ff ff | dropped: 4 bytes, /len:8\n");
    EXPECT_TRUE(contains(r.err, "watching 172f:0032 endpoint 0x81, 1920 x 1080 pixels")) << r.err;
    // Searched as one piece of text, so it also fixes the order, with no other request in between:
    // configuration, claim, then the endpoint reset and clear. 129 is endpoint 0x81 in decimal.
    EXPECT_TRUE(contains(r.journal, "001/003: SETCONFIGURATION 1 = 0\n001/003: CLAIMINTERFACE 0 = "
                                    "0\n001/003: RESETEP 129 = 0\n001/003: CLEAR_HALT 129 = 0\n"));
    EXPECT_TRUE(contains(r.journal, "001/003: RELEASEINTERFACE 0 = 0\n")) << r.journal;
}

TEST_F(ProbeE2e, WatchEndsOnCtrlCAfterTheReadAndReleasesTheDevice) {
    pid_t child =
        start(defaultTablet() + "at 0 report 10 01 00 00 00 00 00 00\n", {"watch", "/tot:100"});
    // Event-driven: the first line shows that the device is open and read.
    for (int i = 0; i < 3000 && readFile(folder + "/out").empty(); ++i) {
        // 10 ms a round, so at most 3000 rounds or about 30 seconds; on a fast machine the loop
        // ends as soon as output appears.
        timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    // Tells output from a loop that merely ran out of rounds. Without a first line there would be
    // no proof that the device was open when the signal came.
    ASSERT_FALSE(readFile(folder + "/out").empty());
    kill(child, SIGINT); // the emulator passes it on to the probe
    ProbeRun r = finish(child);
    // Ctrl-C is a normal end of watch. Had the signal killed the process outright, finish would
    // give -1 and the release below would not be in the journal.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.journal, "001/003: RELEASEINTERFACE 0 = 0\n")) << r.journal;
}

TEST_F(ProbeE2e, WatchSaysWhatFreesAnInterfaceTheKernelHolds) {
    ProbeRun r = run(defaultTablet("driver=usbhid"), {"watch"});
    EXPECT_EQ(r.code, 1);
    // The advice is exact enough to paste: 1-3:1.0 is the name sysfs gives the interface, with
    // configuration 1 and interface 0 after the colon.
    EXPECT_EQ(r.err, "stylara-probe: interface 0 of 172f:0032 is held by the kernel's usbhid "
                     "driver, so it cannot be claimed. Free it now with:\n"
                     "  echo -n 1-3:1.0 | sudo tee /sys/bus/usb/drivers/usbhid/unbind\n"
                     "or for good with the second rule of 70-stylara.rules (its ids changed to "
                     "172f and 0032).\n");

    // Only the vendor is given, so the product keeps its default and the message names 1234:0032.
    ProbeRun none = run(defaultTablet(), {"watch", "/vid:0x1234"});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "stylara-probe: no USB device 1234:0032 is plugged in\n");
}

TEST_F(ProbeE2e, LearnFindsTheSettingsFromAGuidedRecording) {
    // The default layout, each step's reports 8 ms apart, 1.5 s between steps; a step ends after
    // 0.5 s without reports.
    SyntheticLayout layout = {0x10, 8, 16, 16, 32, 16, {8, 9, 10}, 13, -1, 10000, 6000};
    std::string script = defaultTablet();
    // Script time in milliseconds. It has already moved 8 past the last report when the phase
    // changes, so the pause between steps is 1508 ms: a step ending at 120 is followed by one
    // starting at 1628.
    int32_t at = 0;
    int32_t phase = 0;
    for (const SyntheticReport& r : syntheticRecording(layout)) {
        if (r.phase != phase) {
            phase = r.phase;
            at += 1500;
        }
        script += "at " + std::to_string(at) + " report " + hex(r.bytes, " ") + "\n";
        at += 8;
    }
    // The quiet time of 500 ms has to lie between the 8 ms within a step and the pause between
    // steps. Below the first, a step would be split; above the second, two steps would run
    // together.
    ProbeRun r = run(script, {"learn", "--quiet", "500", "--wait", "20000"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The recording is made from the default layout, so learn has to arrive at the same line that
    // settings derives from the descriptor. The newlines on both sides make sure that it stands
    // alone.
    EXPECT_TRUE(contains(r.out, std::string("\n") + kDefaultLine + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "# how sure: sure")) << r.out;
    EXPECT_TRUE(contains(r.err, "step 1 of 6: Touch the TOP-LEFT corner")) << r.err;
    EXPECT_TRUE(contains(r.err, "  16 reports\n")) << r.err;
    EXPECT_TRUE(contains(r.journal, "001/003: RELEASEINTERFACE 0 = 0\n")) << r.journal;
}

TEST_F(ProbeE2e, HelpAndAWrongCommand) {
    ProbeRun help = run("", {"--help"});
    EXPECT_EQ(help.code, 0);
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins with"
    // and the rest of the text may change freely.
    EXPECT_EQ(help.out.rfind("usage: stylara-probe", 0), 0u) << help.out;
    ProbeRun wrong = run("", {"sttings"});
    // 64 is EX_USAGE in sysexits.h, which keeps a mistyped command apart from the 1 and 2 that
    // report on devices.
    EXPECT_EQ(wrong.code, 64);
    EXPECT_EQ(wrong.err.rfind("stylara-probe: unknown command \"sttings\"\n", 0), 0u) << wrong.err;
}

// A wrong command line ends with 64 and one line naming the wrong argument, before any device is
// looked for (the device's journal stays empty: not even the library's scan reached it).
struct WrongLine {
    const char* name;
    std::vector<std::string> args;
    // The first line of stderr with its newline; what follows it is not compared.
    std::string message;
};

class ProbeWrongLine : public ProbeE2e, public ::testing::WithParamInterface<WrongLine> {};

TEST_P(ProbeWrongLine, EndsWith64BeforeAnyDeviceIsLookedFor) {
    // A matching device is plugged in on purpose: with none there, an empty journal would prove
    // nothing.
    ProbeRun r = run(defaultTablet(), GetParam().args);
    EXPECT_EQ(r.code, 64);
    // Takes the text up to and including the first newline. If there is none, npos + 1 wraps to 0
    // and the result is empty, so a message without its newline fails too.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), GetParam().message) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.journal, "");
}

// The number cases cover text, zero, nothing at all and digits with a letter after them ("1x").
// The --quiet case puts a setting first, which must not stop the options after it from being
// checked. A first word such as --bogus is judged as a command, not as an option.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ProbeWrongLine,
    ::testing::Values(
        WrongLine{
            "UnknownCommandOption", {"--bogus"}, "stylara-probe: unknown command \"--bogus\"\n"},
        WrongLine{"CountNotANumber",
                  {"watch", "--count", "abc"},
                  "stylara-probe watch: --count needs a whole number above 0, not \"abc\"\n"},
        WrongLine{"CountOfNothing",
                  {"watch", "--count", "0", "/vid:0x172f"},
                  "stylara-probe watch: --count needs a whole number above 0, not \"0\"\n"},
        WrongLine{"WatchUnknownOption",
                  {"watch", "--bogus"},
                  "stylara-probe watch: \"--bogus\" is no option of this command (see "
                  "stylara-probe --help)\n"},
        WrongLine{"WaitWithoutItsNumber",
                  {"learn", "--wait"},
                  "stylara-probe learn: --wait needs a whole number above 0\n"},
        WrongLine{"QuietAfterTheSettings",
                  {"learn", "/vid:0x172f", "--quiet", "1x"},
                  "stylara-probe learn: --quiet needs a whole number above 0, not \"1x\"\n"},
        WrongLine{"SettingsUnknownOption",
                  {"settings", "--foo"},
                  "stylara-probe settings: \"--foo\" is no option of this command (see "
                  "stylara-probe --help)\n"},
        WrongLine{"ListWordThatIsNoSetting",
                  {"list", "172f"},
                  "stylara-probe list: \"172f\" is neither an option nor a setting of the form "
                  "/key:value (see stylara-probe --help)\n"},
        WrongLine{"WhyUnknownOption",
                  {"why", "-v"},
                  "stylara-probe why: \"-v\" is no option of this command (see stylara-probe "
                  "--help)\n"}),
    [](const ::testing::TestParamInfo<WrongLine>& info) { return std::string(info.param.name); });

// Options among the settings, in any order, are still taken.
TEST_F(ProbeE2e, WatchTakesItsOptionAfterTheSettings) {
    // The probe inherits the environment through fork and execv, so the variable is set in the
    // test process and removed right after the run, before it can reach later tests.
    setenv("STYLARA_DESKTOP", "none", 1);
    ProbeRun r = run(defaultTablet() + "at 0 report 10 01 10 27 70 17 00 00\n",
                     {"watch", "/vid:0x172f", "--count", "1"});
    unsetenv("STYLARA_DESKTOP");
    EXPECT_EQ(r.code, 0) << r.err;
    // 10 27 is 0x2710 = 10000 and 70 17 is 6000, both exactly at their maximum. Without a display
    // the report is still decoded and only the pixel is replaced.
    EXPECT_EQ(r.out, "10 01 10 27 70 17 00 00 | x 10000 y 6000 buttons L-- | no display\n");
}

// Two devices, one described and one refused: the command line of the first on stdout, the
// refusal of the second on stderr, and exit code 0, since a command line was found. Named alone,
// the refused device gives 2.
TEST_F(ProbeE2e, SettingsWithOneDeviceFoundAndAnotherRefusedEndsWith0) {
    std::string devices = defaultTablet() +
                          "device 2 2 0627:0001 report-descriptor=" + hex(kAbsolutePointerNoId) +
                          "\n";
    // With no ids given, settings goes through both devices, and the refusal of one does not hold
    // back the result of the other.
    ProbeRun mixed = run(devices, {"settings"});
    EXPECT_EQ(mixed.code, 0) << mixed.err;
    EXPECT_TRUE(contains(mixed.out, std::string(kDefaultLine) + "\n")) << mixed.out;
    EXPECT_EQ(mixed.err.rfind("stylara-probe: 002/002 0627:0001 interface 0: The reports carry no "
                              "report ID",
                              0),
              0u)
        << mixed.err;

    // The vendor alone finds 0627:0001. Here an id left out matches anything, unlike in watch,
    // where it takes the default.
    ProbeRun alone = run(devices, {"settings", "/vid:0x0627"});
    EXPECT_EQ(alone.code, 2);
    EXPECT_EQ(alone.out, "");
}

// why: one line a script takes apart, for each cause the emulation can show. (No access cannot
// be shown here: the tests run as root, who opens every node.)
struct Cause {
    const char* name;
    std::string device;
    std::vector<std::string> settings;
    // 0 when nothing stands in the way, 1 for a missing or held device.
    int code;
    std::string line;
};

class ProbeWhy : public ProbeE2e, public ::testing::WithParamInterface<Cause> {};

TEST_P(ProbeWhy, SaysWhatStandsInTheWayInOneLine) {
    std::vector<std::string> args = {"why"};
    args.insert(args.end(), GetParam().settings.begin(), GetParam().settings.end());
    // Keeps the answer to a single line whatever session the tests run in; with "wayland" a second
    // line about the pointer follows.
    setenv("STYLARA_DESKTOP", "none", 1);
    ProbeRun r = run(GetParam().device, args);
    unsetenv("STYLARA_DESKTOP");
    EXPECT_EQ(r.code, GetParam().code) << r.err;
    EXPECT_EQ(r.out, GetParam().line);
    // why only looks. It must neither set the configuration nor claim the interface, so asking
    // does not disturb whoever is using the device.
    EXPECT_FALSE(contains(r.journal, "SETCONFIGURATION")) << r.journal;
    EXPECT_FALSE(contains(r.journal, "CLAIMINTERFACE")) << r.journal;
}

// The ids are printed as four lower-case hex digits however they were typed: /vid:0x56a and
// /pid:$D1 give 056a:00d1, and /VID is taken like /vid. After "held" come the ids, the sysfs name
// of the interface and the driver; after "usable" the ids and the interface number. In the last
// case usbhid holds interface 0, which does not matter to /int:1.
INSTANTIATE_TEST_SUITE_P(
    Causes, ProbeWhy,
    ::testing::Values(
        Cause{"NoDeviceAtAll", "", {}, 1, "missing 172f:0032\n"},
        Cause{"OtherIds", defaultTablet(), {"/vid:0x56a", "/pid:$D1"}, 1, "missing 056a:00d1\n"},
        Cause{"HeldByUsbhid",
              defaultTablet("driver=usbhid"),
              {},
              1,
              "held 172f:0032 1-3:1.0 usbhid\n"},
        Cause{"HeldOnTheInterfaceNamed",
              "device 2 5 056a:00d1 driver=usbhid\n",
              {"/VID:0x056A", "/pid:0xd1"},
              1,
              "held 056a:00d1 2-5:1.0 usbhid\n"},
        Cause{"NothingInTheWay", defaultTablet(), {}, 0, "usable 172f:0032 0\n"},
        Cause{"AnotherInterfaceThanTheHeldOne",
              defaultTablet("driver=usbhid"),
              {"/int:1"},
              0,
              "usable 172f:0032 1\n"}),
    [](const ::testing::TestParamInfo<Cause>& info) { return std::string(info.param.name); });

// In a Wayland session a second line tells how the pointer device would be made; these machines
// have no /dev/uinput and no pointer service, so it cannot be created.
TEST_F(ProbeE2e, WhyInAWaylandSessionSaysWhetherThePointerDeviceCanBeCreated) {
    // Either path could let the probe find a way to make the pointer device, and the answer would
    // no longer be "none". The check comes before setenv, so a skipped test leaves the environment
    // as it was.
    if (access("/dev/uinput", F_OK) == 0 || access("/run/stylara/pointer.socket", F_OK) == 0)
        GTEST_SKIP() << "this machine has /dev/uinput or a pointer service";
    setenv("STYLARA_DESKTOP", "wayland", 1);
    ProbeRun r = run(defaultTablet(), {"why"});
    unsetenv("STYLARA_DESKTOP");
    EXPECT_EQ(r.code, 0) << r.err;
    // The exit code follows the tablet alone: it stays 0 although the pointer device cannot be
    // made, and the explanation goes to stderr so that stdout keeps its two plain lines.
    EXPECT_EQ(r.out, "usable 172f:0032 0\npointer none\n");
    EXPECT_TRUE(contains(r.err, "the pointer device cannot be created")) << r.err;
}

} // namespace

// The built program end to end: a private X server with a real tray host, the default device
// emulated through umockdev under the real libusb 0.1, and a second X client watching the pointer.
// The emulated pen draws a known path with buttons; then the program is ended from its tray icon,
// or by SIGTERM, and must release the device and exit with code 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "pointer_observer.h"
#include "xvfb_session.h"

namespace {

using Lines = std::vector<std::string>;

// One report of the default layout every 300 ms, from the first read on: device units are ten
// times the pixels of a 1000 x 600 screen (X = 1000 * x / 10000, Y = 600 * y / 6000).
struct Step {
    int32_t x, y;    // pixels
    uint8_t buttons; // bit 0 left, bit 1 right, bit 2 middle
};
const Step kPath[] = {
    {100, 100, 0}, {100, 100, 1}, {300, 100, 1}, {300, 300, 1}, {100, 300, 1}, {100, 100, 1},
    {100, 100, 0}, {500, 250, 4}, {500, 250, 0}, {500, 250, 2}, {500, 250, 0},
};
// What the second client must see, in this order.
const Lines kSeen = {"at 100,100", "press 1",    "at 300,100", "at 300,300",
                     "at 100,300", "at 100,100", "release 1",  "at 500,250",
                     "press 2",    "release 2",  "press 3",    "release 3"};

std::string pathScript() {
    std::ostringstream script;
    script << "device 1 2 172F:0032\n";
    int32_t at = 300;
    for (const Step& step : kPath) {
        char line[96];
        int32_t x = step.x * 10, y = step.y * 10;
        snprintf(line, sizeof line, "at %d report 10 %02X %02X %02X %02X %02X 00 00\n", at,
                 step.buttons, x & 0xFF, x >> 8, y & 0xFF, y >> 8);
        script << line;
        at += 300;
    }
    return script.str();
}

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/stylara-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir = folder;
        ASSERT_TRUE(xvfbStart(&session, 1000, 600)) << "Xvfb did not start";
        ASSERT_TRUE(trayStart(&session)) << "tint2 did not take the tray";
        observer = observerOpen();
        ASSERT_NE(observer, nullptr);
    }
    void TearDown() override {
        if (program > 0) {
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
        }
        observerClose(observer);
        trayStop(&session);
        xvfbStop(&session);
        runTool(("rm -rf '" + dir + "'").c_str());
    }

    // Starts stylara under the device emulation with the path script.
    void startProgram() {
        std::string script = dir + "/path.script";
        std::ofstream(script) << pathScript();
        journal = dir + "/journal";
        program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            setenv("STYLARA_TRAY", "xembed", 1); // tint2 is an XEmbed tray
            execl(STYLARA_EMULATOR, STYLARA_EMULATOR, "--journal", journal.c_str(), "--timeout",
                  "60", script.c_str(), "--", STYLARA_PROGRAM, (char*)nullptr);
            _exit(127);
        }
    }

    // Polls the observer until it has seen `count` lines or the program ended (up to 30 s).
    void watch(size_t count) {
        int64_t until = childNowMs() + 30000;
        while (observerLines(observer).size() < count && childNowMs() < until) {
            observerPoll(observer);
            if (waitpid(program, nullptr, WNOHANG) == program) {
                program = 0;
                break;
            }
            usleep(5000);
        }
    }

    // Waits up to 20 s for the program to end; its exit code, or -1.
    int waitForExit() { return childExitCode(&program, 20000); }

    std::string journalText() {
        std::ifstream in(journal);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    XvfbSession session{};
    PointerObserver* observer = nullptr;
    std::string dir;
    std::string journal;
    pid_t program = 0;
};

// Waits (bounded by runTool) until the icon is shown; without --sync it answers at once.
const char kWaitForIcon[] = "xdotool search --sync --onlyvisible --name '^Stylara \\(RM=exit\\)$'";
const char kFindIcon[] = "xdotool search --onlyvisible --name '^Stylara \\(RM=exit\\)$'";

TEST_F(EndToEnd, PathIsDrawnAndTheTrayRightClickEndsTheProgram) {
    startProgram();
    watch(kSeen.size());
    ASSERT_EQ(observerLines(observer), kSeen);

    // The icon is docked in tint2; a right click on it ends the program.
    ASSERT_EQ(runTool(kWaitForIcon), 0) << "the tray icon is not shown";
    ASSERT_EQ(runTool((std::string(kWaitForIcon) + " mousemove --window %1 6 6 click 3").c_str()),
              0);
    EXPECT_EQ(waitForExit(), 0);
    std::string requests = journalText();
    EXPECT_NE(requests.find("001/002: RELEASEINTERFACE 0"), std::string::npos) << requests;
    EXPECT_EQ(runTool(kFindIcon), 1) << "the tray icon is still there";
}

TEST_F(EndToEnd, SigtermEndsTheProgramAndReleasesTheDevice) {
    startProgram();
    watch(3);
    ASSERT_EQ(observerLines(observer), Lines(kSeen.begin(), kSeen.begin() + 3));
    ASSERT_EQ(kill(program, SIGTERM), 0); // the emulator passes it on to the program
    EXPECT_EQ(waitForExit(), 0);
    std::string requests = journalText();
    EXPECT_NE(requests.find("001/002: RELEASEINTERFACE 0"), std::string::npos) << requests;
}

} // namespace

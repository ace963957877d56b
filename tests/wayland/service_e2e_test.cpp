// The built program in a headless sway session with its pointer through the pointer service: the
// service's loop (pointerd_test_service --record, on a socket of the test's own, taking every
// peer, its device calls printed) and the program pointed at it with STYLARA_POINTER_SOCKET. The
// emulated tablet's reports arrive at the service as the device values of the output's pixels
// (four per pixel), its button as a press and a release, and the device goes when the program
// ends; the program says under STYLARA_DEBUG=1 which way it took.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "emulated_program.h"
#include "file_text.h"
#include "sway_session.h"
#include "xvfb_session.h"

namespace {

bool hasLine(const std::string& text, const std::string& line) {
    std::istringstream lines(text);
    for (std::string one; std::getline(lines, one);)
        if (one == line)
            return true;
    return false;
}

// Waits up to 20 s for the line in the file.
bool waitForLine(const std::string& path, const std::string& line) {
    int64_t until = childNowMs() + 20000;
    while (childNowMs() < until) {
        if (hasLine(fileText(path), line))
            return true;
        childPauseMs(50);
    }
    return false;
}

pid_t startService(const std::string& socket, const std::string& output) {
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        execl(STYLARA_TEST_SERVICE, STYLARA_TEST_SERVICE, "--record", socket.c_str(), nullptr);
        _exit(127);
    }
    return pid;
}

TEST(WaylandThroughTheService, PlacementsAndButtonsReachTheServiceAndTheDeviceGoesAtTheEnd) {
    SwaySession session{};
    ASSERT_TRUE(sessionStart(&session, kSwayHeadless, nullptr)) << "sway did not start";
    ASSERT_EQ(sessionTool(&session, "swaymsg output HEADLESS-1 mode 1024x768"), 0);
    std::string dir = session.dir;
    std::string socket = dir + "/pointer.socket", recorded = dir + "/service.out";
    pid_t service = startService(socket, recorded);
    int64_t until = childNowMs() + 10000;
    while (access(socket.c_str(), F_OK) != 0 && childNowMs() < until)
        childPauseMs(20);
    ASSERT_EQ(access(socket.c_str(), F_OK), 0) << "the service did not make its socket";

    // The built files, or copies in the session's folder where its user cannot reach them.
    std::string stylara = STYLARA_PROGRAM, emulator = STYLARA_EMULATOR;
    if (sessionTool(&session, "test -x '" STYLARA_PROGRAM "' && test -x '" STYLARA_EMULATOR "'") !=
        0) {
        stylara = dir + "/stylara";
        emulator = dir + "/stylara-usb-emulator";
        ASSERT_EQ(runTool(("install -m 755 '" STYLARA_PROGRAM "' '" + stylara +
                           "' && install -m 755 '" STYLARA_EMULATOR "' '" + emulator +
                           "' && install -m 644 '" STYLARA_MASK_GUARD "' '" + dir + "/'")
                              .c_str()),
                  0);
    }
    EmulatedProgram run;
    emulatedProgramPrepare(&run, session.dir, emulator, stylara, 60);
    // The middle of the tablet (X 5000 of 10000, Y 3000 of 6000), the left button down and up.
    std::ofstream(run.script) << "device 1 2 172F:0032\n"
                                 "at 0 report 10 00 88 13 B8 0B 00 00\n"
                                 "at 100 report 10 01 88 13 B8 0B 00 00\n"
                                 "at 200 report 10 00 88 13 B8 0B 00 00\n";
    setenv("STYLARA_POINTER_SOCKET", socket.c_str(), 1);
    setenv("STYLARA_DEBUG", "1", 1);
    pid_t program = sessionSpawn(&session, run.argv);
    unsetenv("STYLARA_POINTER_SOCKET");
    unsetenv("STYLARA_DEBUG");
    ASSERT_GT(program, 0);

    EXPECT_TRUE(waitForLine(recorded, "button 0 0")) << fileText(recorded);
    childEnd(&program, SIGTERM);
    EXPECT_TRUE(waitForLine(recorded, "remove")) << fileText(recorded);
    childEnd(&service, SIGTERM);

    std::vector<std::string> lines;
    std::istringstream text(fileText(recorded));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "make 1024x768");
    EXPECT_EQ(lines.back(), "remove");
    // Every place near the middle pixel's values (512 * 4, 384 * 4), the press before the release.
    int32_t places = 0, press = -1, release = -1;
    for (int32_t i = 0; i < (int32_t)lines.size(); ++i) {
        unsigned x = 0, y = 0;
        if (sscanf(lines[i].c_str(), "place %u %u", &x, &y) == 2) {
            ++places;
            EXPECT_LE(abs((int)x - 2048), 8) << lines[i];
            EXPECT_LE(abs((int)y - 1536), 8) << lines[i];
        }
        if (lines[i] == "button 0 1" && press < 0)
            press = i;
        if (lines[i] == "button 0 0")
            release = i;
    }
    EXPECT_GE(places, 1);
    EXPECT_GE(press, 0);
    EXPECT_GT(release, press);
    EXPECT_NE(fileText(dir + "/stylara-usb-emulator.log")
                  .find("stylara: Wayland pointer: through the pointer service at " + socket),
              std::string::npos)
        << fileText(dir + "/stylara-usb-emulator.log");
    sessionStop(&session);
}

} // namespace

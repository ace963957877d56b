// The built program's tray icon in the real trays people use, each with the window manager it
// needs (tray_hosts.cpp), one table row per tray, each in its own process and X server. For every
// tray, watched by a second client from the server's start (window_watch.h):
//   the tray started after the program docks the icon;
//   hovering shows the tooltip with the tip text, painted by the time it is mapped;
//   the tray ended by SIGTERM, and by SIGKILL, and started again docks it again, and meanwhile
//   the icon is out of sight;
//   a right click on the icon ends the program with exit code 0 and the device released;
//   at no moment is a window of the program framed by the window manager or mapped outside a
//   tray (but for the server's own map of a returned icon, which the program undoes).
// STYLARA_TRAY_SHOTS=<folder> also writes <folder>/<tray>-<dark|light>.png with the icon hovered;
// STYLARA_TRAY_LIGHT=1 starts the trays with a light panel where they have one.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "child_process.h"
#include "tray_hosts.h"
#include "window_watch.h"

namespace {

const char kTip[] = "Stylara (RM=exit)";
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

class TrayHostTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        host = &kTrayHosts[GetParam()];
        const char* light = getenv("STYLARA_TRAY_LIGHT");
        lightPanel = light != nullptr && light[0] == '1';
        ASSERT_TRUE(hostStart(&session, host, lightPanel, kWidth, kHeight))
            << host->name << ": the session did not start";
        watch = watchOpen(kTip);
        ASSERT_NE(watch, nullptr);
    }
    void TearDown() override {
        if (program > 0) {
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
        }
        watchClose(watch);
        hostStop(&session);
    }

    // Pumps the watch until done() or limitMs passed; the limits are generous bounds for slow
    // machines, never what a case measures.
    bool until(const std::function<bool()>& done, int64_t limitMs = 20000) {
        int64_t end = childNowMs() + limitMs;
        for (;;) {
            watchPump(watch);
            if (done())
                return true;
            if (childNowMs() >= end)
                return false;
            usleep(5000);
        }
    }

    bool docked() { return watchIconDocked(watch, &iconX, &iconY, &iconWidth, &iconHeight); }

    // The program under the device emulation: one report puts the pointer near the top-left
    // corner (default layout: 1000/10000 and 600/6000 of the screen), away from where a tray or
    // its window manager puts things, so its arrival says the program is in its main loop, with
    // its icon added.
    void startProgram() {
        script = session.home + "/device.script";
        journal = session.home + "/journal";
        std::ofstream(script) << "device 1 2 172F:0032\nat 100 report 10 00 E8 03 58 02 00 00\n";
        program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            if (host->hostsItems)
                setenv("STYLARA_TRAY", "xembed", 1);
            else
                unsetenv("STYLARA_TRAY"); // an XEmbed icon by the program's own choice
            execl(STYLARA_EMULATOR, STYLARA_EMULATOR, "--journal", journal.c_str(), "--timeout",
                  "120", script.c_str(), "--", STYLARA_PROGRAM, (char*)nullptr);
            _exit(127);
        }
        Display* d = watchDisplay(watch);
        ASSERT_TRUE(until([&] {
            Window root = 0, child = 0;
            int x = 0, y = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask);
            return x == kWidth / 10 && y == kHeight / 10;
        })) << "the program did not place the pointer";
    }

    bool pointerOnIcon() {
        Display* d = watchDisplay(watch);
        Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask);
        return docked() && x >= iconX - iconWidth / 2 && x < iconX + iconWidth / 2 &&
               y >= iconY - iconHeight / 2 && y < iconY + iconHeight / 2;
    }

    // Puts the pointer on the icon where it is now: a tray may still move it about just after
    // docking it (trayer and lxpanel grow their panel).
    bool pointAtIcon() {
        return until([&] {
            if (pointerOnIcon())
                return true;
            char command[120];
            snprintf(command, sizeof command, "xdotool mousemove %d %d", iconX, iconY);
            runTool(command);
            return pointerOnIcon();
        });
    }

    // Hovers the icon until a tooltip is seen mapped; takes the screenshot when asked for.
    void hover() {
        int seen = watchJudge(watch).tooltipsSeen;
        ASSERT_TRUE(pointAtIcon()) << "the pointer did not get onto the icon";
        ASSERT_TRUE(until([&] {
            pointAtIcon(); // a move of the icon under a resting pointer starts the hover again
            return watchJudge(watch).tooltipsSeen > seen;
        })) << "no tooltip on hover";
        const char* shots = getenv("STYLARA_TRAY_SHOTS");
        if (shots != nullptr) {
            std::string path =
                std::string(shots) + "/" + host->name + (lightPanel ? "-light.png" : "-dark.png");
            // The icon and its tooltip, with some of the panel around them.
            int x = std::max(0, std::min(iconX - 200, kWidth - 260));
            int y = std::max(0, std::min(iconY - 50, kHeight - 80));
            char crop[64];
            snprintf(crop, sizeof crop, "260x80+%d+%d", x, y);
            EXPECT_EQ(
                runTool(
                    ("import -window root -crop " + std::string(crop) + " '" + path + "'").c_str()),
                0);
        }
        ASSERT_EQ(runTool("xdotool mousemove 10 10"), 0);
    }

    // Ends the tray with this signal: the icon goes out of sight; a new tray docks it again.
    void restartTray(int signalNumber) {
        ASSERT_TRUE(hostKillTray(&session, signalNumber)) << "the tray did not end";
        EXPECT_TRUE(until([&] {
            return watchIconOutOfSight(watch) && watchJudge(watch).handBacksMapped == 0;
        })) << "the icon stayed in sight after the tray ended";
        ASSERT_TRUE(hostStartTray(&session)) << "the tray did not start again";
        EXPECT_TRUE(until([&] { return docked(); })) << "not docked in the restarted tray";
    }

    int waitForExit() { return childExitCode(&program, 20000); }

    const TrayHost* host = nullptr;
    bool lightPanel = false;
    HostSession session{};
    WindowWatch* watch = nullptr;
    pid_t program = 0;
    std::string script, journal;
    int iconX = 0, iconY = 0, iconWidth = 0, iconHeight = 0;
};

TEST_P(TrayHostTest, DocksShowsItsTipSurvivesRestartsAndEndsTheProgram) {
    startProgram();
    ASSERT_TRUE(hostStartTray(&session)) << "the tray did not start";
    ASSERT_TRUE(until([&] { return docked(); })) << "not docked in a tray started after it";
    // Not a sliver: trayer takes the width from the size hints (it once gave 16 of 24 pixels).
    EXPECT_GE(iconWidth, std::min(iconHeight, 20))
        << "the tray made the icon " << iconWidth << "x" << iconHeight;
    hover();

    restartTray(SIGTERM);
    restartTray(SIGKILL);
    hover();

    ASSERT_TRUE(pointAtIcon());
    ASSERT_EQ(runTool("xdotool click 3"), 0);
    EXPECT_EQ(waitForExit(), 0);
    std::ifstream in(journal);
    std::stringstream requests;
    requests << in.rdbuf();
    EXPECT_NE(requests.str().find("001/002: RELEASEINTERFACE 0"), std::string::npos)
        << requests.str();

    WatchVerdict verdict = watchJudge(watch);
    EXPECT_EQ(verdict.framed, 0) << verdict.detail;
    EXPECT_EQ(verdict.strayMaps, 0) << verdict.detail;
    EXPECT_EQ(verdict.handBacksMapped, 0) << verdict.detail;
    EXPECT_EQ(verdict.strayTooltips, 0) << verdict.detail;
    EXPECT_GE(verdict.tooltipsSeen, 2);
    EXPECT_EQ(verdict.tooltipsPainted, verdict.tooltipsSeen)
        << "a tooltip was mapped before its text was painted";
    RecordProperty("server_hand_back_maps", verdict.handBacks);
}

INSTANTIATE_TEST_SUITE_P(Trays, TrayHostTest, ::testing::Range(0, kTrayHostCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(kTrayHosts[info.param].name);
                         });

} // namespace

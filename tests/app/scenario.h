// Whole-program scenarios: the real start-up, main loop and shutdown, run against the recording
// desktop and emulated USB devices, with every Win32-shaped and libusb call recorded at link time.
//
// A scenario runs in a child process of its own (fork), so every process-wide value starts fresh
// and the program may end the process as it does in real life. The child sets up the emulation,
// runs `arrange`, then the program, recording its call trace into memory it shares with the
// parent; ExitProcess records itself and ends the child with the program's exit code. The parent
// waits for that end at most a time limit (a watchdog): a program that does not end by then is
// killed, and the outcome holds the trace as far as it got.
//
// Inside `arrange` a scenario adds devices and reports (usb_emulation.h), queues desktop events
// (recording_desktop.h), and may act at the n-th read with onRead().
#pragma once

#include <stdint.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"

struct ScenarioOutcome {
    bool ran;             // false when the child could not be run or ended without ExitProcess
    bool timedOut;        // the child was still running at the time limit and was killed
    int32_t limitSeconds; // the time limit it had
    int exitCode;         // the code the program passed to ExitProcess
    std::vector<std::string> trace; // also when the child did not end through ExitProcess
};

// A scenario's time limit: every scenario ends in well under a second; only a program whose
// loop cannot end reaches it.
constexpr int32_t kScenarioTimeLimitSeconds = 30;

// Runs the program with this command-line text (what GetCommandLineA returns, program name
// first), after arrange() has run in the child.
ScenarioOutcome runScenario(const char* commandLine, void (*arrange)(),
                            int32_t limitSeconds = kScenarioTimeLimitSeconds);

// Success when the program ran and ended through ExitProcess with this code; otherwise a
// failure that says how it ended (or that it was stopped at the time limit) and carries the
// trace (its first 100 and last 300 lines when it is longer).
::testing::AssertionResult endedWith(const ScenarioOutcome& outcome, int exitCode);

// The trace lines that start with one of the prefixes.
std::vector<std::string> linesWith(const ScenarioOutcome& outcome,
                                   const std::vector<std::string>& prefixes);

// In the child: calls action(readNumber) inside every usb_interrupt_read (numbered from 1),
// before the read is handed to the library, i.e. "while the read is waiting".
void onRead(void (*action)(int32_t readNumber));

// In the child: a right click on the tray icon (press and release over it), delivered at the
// next message drain.
void rightClickTrayIcon();

// The hidden window's handle, as the platform gives it to the first window created.
HWND scenarioWindow();

// Adds the default device (1/2, 172F:0032) and returns its index.
int addDefaultDevice();
// Queues an 8-byte report of the default layout at the given time (ms from the first read).
void defaultReport(int device, int32_t atMs, uint8_t buttons, uint16_t x, uint16_t y,
                   uint8_t reportId = 0x10);

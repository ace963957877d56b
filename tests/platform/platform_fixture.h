// A window whose procedure records what it receives, for the tests of the message machinery.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "recording_desktop.h"

struct Received {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Everything the test procedure received, oldest first.
extern std::vector<Received> gReceived;
// Called by the test procedure after recording, for a test that acts inside a message; nullptr
// lets DefWindowProcA answer.
extern LRESULT (*gReaction)(HWND, UINT, WPARAM, LPARAM);

LRESULT testProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A new top-level window of the test class.
HWND makeWindow(HWND parent = 0);

// The program's drain: PeekMessageA with PM_REMOVE until it returns 0, dispatching each message.
// Returns the messages taken, in order.
std::vector<MSG> drain();

// What one window received.
std::vector<Received> receivedBy(HWND window);
// The same, message numbers only, for compact expectations.
std::vector<UINT> messagesOf(HWND window);

class PlatformTest : public ::testing::Test {
  protected:
    void SetUp() override;
};

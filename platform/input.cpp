// Cursor placement and button events: handed to the desktop in use, unless a program installed an
// input sink of its own (platform/input_sink.h).
#include "platform/core.h"
#include "platform/core_state.h"
#include "platform/desktop.h"
#include "platform/input_sink.h"

namespace {

void placeOnDesktop(int32_t x, int32_t y) {
    coreUseDesktop().placeCursor(x, y);
}

// One button event per DOWN or UP flag, always in this order, at the current position. The
// coordinates are not used: the position comes from SetCursorPos alone (MOUSEEVENTF_MOVE is not
// served).
void buttonsOnDesktop(DWORD flags, DWORD, DWORD, DWORD, DWORD) {
    struct Step {
        DWORD flag;
        DesktopButton button;
        bool down;
    };
    static const Step kSteps[] = {
        {MOUSEEVENTF_LEFTDOWN, kDesktopButtonLeft, true},
        {MOUSEEVENTF_LEFTUP, kDesktopButtonLeft, false},
        {MOUSEEVENTF_RIGHTDOWN, kDesktopButtonRight, true},
        {MOUSEEVENTF_RIGHTUP, kDesktopButtonRight, false},
        {MOUSEEVENTF_MIDDLEDOWN, kDesktopButtonMiddle, true},
        {MOUSEEVENTF_MIDDLEUP, kDesktopButtonMiddle, false},
    };
    const DesktopTable& desktop = coreUseDesktop();
    for (const Step& step : kSteps)
        if ((flags & step.flag) != 0)
            desktop.button(step.button, step.down);
}

const InputSink kDesktopSink = {.setCursorPos = placeOnDesktop, .mouseEvent = buttonsOnDesktop};

const InputSink& sink() {
    return gCore.desktop.inputSink != nullptr ? *gCore.desktop.inputSink : kDesktopSink;
}

} // namespace

void platformInstallInputSink(const InputSink* inputSink) {
    gCore.desktop.inputSink = inputSink;
}

extern "C" BOOL SetCursorPos(int32_t x, int32_t y) {
    sink().setCursorPos(x, y);
    return 1;
}

extern "C" void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, DWORD extraInfo) {
    sink().mouseEvent(flags, dx, dy, data, extraInfo);
}

// Cursor placement and button events: handed to the desktop in use, unless a program installed an
// input sink of its own (platform/input_sink.h).
#include "platform/core.h"
#include "platform/core_state.h"
#include "platform/desktop.h"
#include "platform/input_sink.h"

namespace {

// The pointer stays on the primary monitor: a value below 0 goes to its first pixel, one at or
// past its size to its last. The mapping's maximum is one past the last pixel, which with a
// monitor beside the primary would be that monitor's first column. Unknown size: left as it is,
// for the desktop to keep inside what it can carry.
int32_t keepOnPrimary(int32_t value, int32_t size) {
    if (size <= 0)
        return value;
    return value < 0 ? 0 : value >= size ? size - 1 : value;
}

void placeOnDesktop(int32_t x, int32_t y) {
    const DesktopTable& desktop = coreUseDesktop();
    desktop.placeCursor(keepOnPrimary(x, gCore.desktop.primaryWidth),
                        keepOnPrimary(y, gCore.desktop.primaryHeight));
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

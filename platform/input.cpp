// Cursor placement and button events, handed to the desktop.
#include "platform/core.h"
#include "platform/desktop.h"

extern "C" BOOL SetCursorPos(int32_t x, int32_t y) {
    coreUseDesktop();
    desktopPlaceCursor(x, y);
    return 1;
}

// One button event per DOWN or UP flag, always in this order, at the current position. The
// coordinates are not used: the position comes from SetCursorPos alone (MOUSEEVENTF_MOVE is not
// served).
extern "C" void mouse_event(DWORD flags, DWORD, DWORD, DWORD, DWORD) {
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
    coreUseDesktop();
    for (const Step& step : kSteps)
        if ((flags & step.flag) != 0)
            desktopButton(step.button, step.down);
}

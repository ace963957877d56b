// The screen metrics and the built-in images.
#include "platform/core.h"
#include "platform/desktop.h"

extern "C" int32_t GetSystemMetrics(int32_t index) {
    if (index != SM_CXSCREEN && index != SM_CYSCREEN)
        return 0;
    int32_t width = 0;
    int32_t height = 0;
    coreScreenSize(&width, &height);
    return index == SM_CXSCREEN ? width : height;
}

// Only the system's own images exist (no module of ours carries any): the generic application
// icon, which the desktop draws itself, and the arrow.
extern "C" HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    return instance == 0 && name == IDI_APPLICATION ? kApplicationIcon : 0;
}

extern "C" HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    return instance == 0 && name == IDC_ARROW ? kArrowCursor : 0;
}

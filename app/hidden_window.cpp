#include "app/shell.h"

HWND gHiddenWindow = 0;

// The class name the program has always registered. The window is never shown, so no user sees
// it; another program that looks the hidden window up by its class (FindWindowA) finds it under
// this name, which is why it stays as it is.
const char kWindowClassName[] = "TVQ HID";
const char kWindowCaption[] = "Stylara";

namespace {
WNDCLASSA gWindowClass;
} // namespace

// Registers the class and makes a top-level window that is never shown: it receives the tray
// icon's notifications and the display-change broadcasts, which go to top-level windows only.
void createHiddenWindow() {
    gWindowClass.hCursor = LoadCursorA(0, IDC_ARROW);
    gWindowClass.hIcon = LoadIconA(0, IDI_APPLICATION);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    gWindowClass.style = CS_BYTEALIGNWINDOW;
    gWindowClass.lpfnWndProc = windowProc;
    gWindowClass.cbClsExtra = 0;
    gWindowClass.cbWndExtra = 0;
    gWindowClass.hInstance = instance;
    gWindowClass.hbrBackground = 0;
    gWindowClass.lpszMenuName = nullptr;
    gWindowClass.lpszClassName = kWindowClassName;
    RegisterClassA(&gWindowClass);

    gHiddenWindow = CreateWindowExA(0, kWindowClassName, kWindowCaption, 0, 0, 0, CW_USEDEFAULT,
                                    CW_USEDEFAULT, 0, 0, instance, nullptr);
}

// Link-time wrappers of the Win32-shaped services the application shell calls (all but the two
// input calls, and the command line and process end, which the scenario harness provides): each
// records the call and its arguments in the trace and forwards to the platform layer.
#include <string.h>

#include "app/shell.h"
#include "platform/win32.h"
#include "trace.h"

extern "C" {
// The linker's wrap option binds these names: a call to the plain name lands in its __wrap_ twin,
// and the __real_ name reaches the platform's own definition. The match is by spelling alone,
// hence the C linkage, and the linker compares no parameter types, so each declaration must agree
// with the platform's by hand.
ATOM __real_RegisterClassA(const WNDCLASSA* windowClass);
HWND __real_CreateWindowExA(DWORD, LPCSTR, LPCSTR, DWORD, int32_t, int32_t, int32_t, int32_t, HWND,
                            HMENU, HINSTANCE, void*);
HICON __real_LoadIconA(HINSTANCE, LPCSTR);
HCURSOR __real_LoadCursorA(HINSTANCE, LPCSTR);
LRESULT __real_DefWindowProcA(HWND, UINT, WPARAM, LPARAM);
BOOL __real_PostMessageA(HWND, UINT, WPARAM, LPARAM);
void __real_PostQuitMessage(int32_t);
BOOL __real_PeekMessageA(MSG*, HWND, UINT, UINT, UINT);
BOOL __real_TranslateMessage(const MSG*);
LRESULT __real_DispatchMessageA(const MSG*);
int32_t __real_GetSystemMetrics(int32_t);
BOOL __real_Shell_NotifyIconA(DWORD, NOTIFYICONDATAA*);
void __real_Sleep(DWORD);
HMODULE __real_GetModuleHandleA(LPCSTR);
}

namespace {
// Resource names are small numbers carried in a pointer; texts are printed quoted.
unsigned long resourceNumber(LPCSTR name) {
    // The pointer is converted and never followed: for a name such as 32512, printing it with %s
    // would read memory at that address.
    return (unsigned long)(uintptr_t)name;
}
// Passing null to %s is undefined, and null is a normal argument here, such as the menu name of
// the window class.
const char* textOrNull(LPCSTR text) {
    return text ? text : "(null)";
}

// The tray record as the shell receives it, with a check that the tip is zero to the field's end.
void recordTray(const char* request, const NOTIFYICONDATAA* data, BOOL result) {
    // The search stops at the field's end, so a tip with no terminator counts as the full field,
    // and the precision in %.*s below keeps the print inside it too.
    size_t tipLength = strnlen(data->szTip, sizeof(data->szTip));
    bool padded = true;
    // For the 17 characters of "Stylara (RM=exit)" the check starts at index 17. One nonzero byte
    // after that adds the suffix to the line, which then no longer equals the expected trace.
    for (size_t i = tipLength; i < sizeof(data->szTip); ++i)
        padded = padded && data->szTip[i] == 0;
    traceRecord("Shell_NotifyIconA(%s, cbSize=%u hWnd=%u uID=%u uFlags=%u uCallbackMessage=%u "
                "hIcon=%u szTip=\"%.*s\"%s) = %d",
                request, data->cbSize, data->hWnd, data->uID, data->uFlags, data->uCallbackMessage,
                data->hIcon, (int)tipLength, data->szTip, padded ? "" : " (tip not zero-padded)",
                result);
}
} // namespace

extern "C" {

ATOM __wrap_RegisterClassA(const WNDCLASSA* c) {
    ATOM atom = __real_RegisterClassA(c);
    // The procedure is compared and named, since its address could differ between builds and a
    // trace line must be stable text.
    traceRecord("RegisterClassA(style=0x%x proc=%s clsExtra=%d wndExtra=%d instance=%u icon=%u "
                "cursor=%u background=%u menu=%s class=\"%s\") = %u",
                c->style, c->lpfnWndProc == windowProc ? "windowProc" : "other", c->cbClsExtra,
                c->cbWndExtra, c->hInstance, c->hIcon, c->hCursor, c->hbrBackground,
                textOrNull(c->lpszMenuName), textOrNull(c->lpszClassName), atom);
    return atom;
}

HWND __wrap_CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                            int32_t x, int32_t y, int32_t width, int32_t height, HWND parent,
                            HMENU menu, HINSTANCE instance, void* parameter) {
    // Creation takes two lines because the window procedure runs before the real call returns:
    // messages 129 and 1 are recorded between this line and the one with the handle.
    traceRecord("CreateWindowExA(exStyle=%u class=\"%s\" name=\"%s\" style=%u x=%d y=%d width=%d "
                "height=%d parent=%u menu=%u instance=%u param=%s)",
                exStyle, textOrNull(className), textOrNull(windowName), style, x, y, width, height,
                parent, menu, instance, parameter ? "set" : "(null)");
    HWND window = __real_CreateWindowExA(exStyle, className, windowName, style, x, y, width, height,
                                         parent, menu, instance, parameter);
    traceRecord("CreateWindowExA = %u", window);
    return window;
}

HICON __wrap_LoadIconA(HINSTANCE instance, LPCSTR name) {
    HICON icon = __real_LoadIconA(instance, name);
    traceRecord("LoadIconA(%u, %lu) = %u", instance, resourceNumber(name), icon);
    return icon;
}

HCURSOR __wrap_LoadCursorA(HINSTANCE instance, LPCSTR name) {
    HCURSOR cursor = __real_LoadCursorA(instance, name);
    traceRecord("LoadCursorA(%u, %lu) = %u", instance, resourceNumber(name), cursor);
    return cursor;
}

LRESULT __wrap_DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Recorded before forwarding, since default handling can cause further calls: for WM_CLOSE it
    // destroys the window, and the lines that follow from that must come after this one.
    traceRecord("DefWindowProcA(%u, %u, %u, %d)", window, message, wParam, lParam);
    return __real_DefWindowProcA(window, message, wParam, lParam);
}

BOOL __wrap_PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Posting only queues the message and runs no handler, so recording afterwards keeps the order
    // and lets the line carry the result.
    BOOL result = __real_PostMessageA(window, message, wParam, lParam);
    traceRecord("PostMessageA(%u, %u, %u, %d) = %d", window, message, wParam, lParam, result);
    return result;
}

void __wrap_PostQuitMessage(int32_t exitCode) {
    traceRecord("PostQuitMessage(%d)", exitCode);
    __real_PostQuitMessage(exitCode);
}

BOOL __wrap_PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
    BOOL result = __real_PeekMessageA(msg, window, filterMin, filterMax, remove);
    // The message fields are printed only when a message was fetched; with result 0 nothing was
    // stored in msg by this call. A quit message also counts as fetched and shows as {0, 18, 0,
    // 0}.
    if (result != 0)
        traceRecord("PeekMessageA(%u, %u, %u, %u) = %d {%u, %u, %u, %d}", window, filterMin,
                    filterMax, remove, result, msg->hwnd, msg->message, msg->wParam, msg->lParam);
    else
        traceRecord("PeekMessageA(%u, %u, %u, %u) = 0", window, filterMin, filterMax, remove);
    return result;
}

BOOL __wrap_TranslateMessage(const MSG* msg) {
    traceRecord("TranslateMessage(%u)", msg->message);
    return __real_TranslateMessage(msg);
}

LRESULT __wrap_DispatchMessageA(const MSG* msg) {
    // The handler runs inside the real call, so this line has to come first: for 517 the icon's
    // removal and the posted message 2 follow it. lParam is printed whole, so 0x10000 + 517 shows
    // as 66053 and not as a right release.
    traceRecord("DispatchMessageA {%u, %u, %u, %d}", msg->hwnd, msg->message, msg->wParam,
                msg->lParam);
    return __real_DispatchMessageA(msg);
}

int32_t __wrap_GetSystemMetrics(int32_t index) {
    int32_t value = __real_GetSystemMetrics(index);
    traceRecord("GetSystemMetrics(%d) = %d", index, value);
    return value;
}

BOOL __wrap_Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
    BOOL result = __real_Shell_NotifyIconA(message, data);
    // Requests besides adding and deleting share one label, so a trace line does not tell them
    // apart.
    const char* request = message == NIM_ADD      ? "NIM_ADD"
                          : message == NIM_DELETE ? "NIM_DELETE"
                                                  : "other";
    recordTray(request, data, result);
    return result;
}

void __wrap_Sleep(DWORD milliseconds) {
    // Written before the wait, so a program stopped in mid-pause has already recorded it.
    traceRecord("Sleep(%u)", milliseconds);
    __real_Sleep(milliseconds);
}

HMODULE __wrap_GetModuleHandleA(LPCSTR name) {
    HMODULE module = __real_GetModuleHandleA(name);
    // A null name asks for the program's own module; the handle printed here should reappear as
    // the instance in the class and window lines.
    traceRecord("GetModuleHandleA(%s) = %u", textOrNull(name), module);
    return module;
}

} // extern "C"

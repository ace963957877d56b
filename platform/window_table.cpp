// Window classes and windows in fixed tables, their procedures, and the messages that reach them
// without the queue (creation, destruction, messages sent from outside).
#include <strings.h>

#include "platform/core.h"
#include "platform/core_state.h"
#include "platform/desktop.h"

namespace {

// Class slot i is known outside as atom 0xC000 + i; findClass subtracts the base again to get the
// slot.
constexpr ATOM kFirstAtom = 0xC000;
// A handle is this base plus the slot index, so slot 0 is 0x1001 and 0 stays free to mean "no
// window".
constexpr HWND kFirstWindow = 0x1001;

using WindowState = CoreWindowState;
using Window = CoreWindow;

CoreWindows& gTable = gCore.windows;
CoreWindowClass (&gClasses)[kClassCapacity] = gTable.classes;
Window (&gWindows)[kWindowCapacity] = gTable.slots;

// Turns a handle into its slot, or nullptr. With two slots used, 0x1001 and 0x1002 pass and 0x1003
// fails. A window counts as found while it is being created or destroyed, because its procedure
// must still get those messages; once Gone, its handle finds nothing.
Window* findWindow(HWND handle) {
    if (handle < kFirstWindow || handle - kFirstWindow >= (HWND)gTable.count)
        return nullptr;
    Window* window = &gWindows[handle - kFirstWindow];
    bool reachable = window->state == WindowState::Creating ||
                     window->state == WindowState::Alive ||
                     window->state == WindowState::Destroying;
    return reachable ? window : nullptr;
}

LRESULT callProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* window = findWindow(handle);
    if (window == nullptr || window->procedure == nullptr)
        return 0;
    return window->procedure(handle, message, wParam, lParam);
}

// Accepts a name or an atom and returns the class slot, or -1. Atom 0xC002 gives slot 2; a number
// below 0xC000 gives a negative index and is refused.
int findClass(LPCSTR name) {
    uintptr_t value = (uintptr_t)name;
    if (value == 0)
        return -1;
    if (value < 0x10000) { // an atom given as a resource number
        int32_t index = (int32_t)value - kFirstAtom;
        return index >= 0 && index < kClassCapacity && gClasses[index].used ? index : -1;
    }
    // Case does not matter, so "Main" and "MAIN" are the same class and the second cannot be
    // registered.
    for (int32_t i = 0; i < kClassCapacity; ++i)
        if (gClasses[i].used && strcasecmp(gClasses[i].name, name) == 0)
            return i;
    return -1;
}

// WM_DESTROY then WM_NCDESTROY, each sent once, then the handle is dead.
void destroyWindow(HWND handle) {
    Window* window = findWindow(handle);
    // A procedure that answers WM_DESTROY by asking for destruction again comes back here and
    // stops, so the messages are not repeated.
    if (window == nullptr || window->state == WindowState::Destroying)
        return;
    window->state = WindowState::Destroying;
    callProcedure(handle, WM_DESTROY, 0, 0);
    callProcedure(handle, WM_NCDESTROY, 0, 0);
    // Set only after both messages: callProcedure would drop them for a window that is already
    // Gone.
    window->state = WindowState::Gone;
}

} // namespace

bool coreWindowExists(HWND handle) {
    return findWindow(handle) != nullptr;
}

int32_t coreTopLevelCount() {
    int32_t count = 0;
    for (int32_t i = 0; i < gTable.count; ++i)
        if (gWindows[i].state == WindowState::Alive && gWindows[i].parent == 0)
            ++count;
    return count;
}

void coreNoteScreenSize(int32_t width, int32_t height) {
    gTable.toldWidth = width;
    gTable.toldHeight = height;
}

extern "C" ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
        (uintptr_t)windowClass->lpszClassName < 0x10000 ||
        findClass(windowClass->lpszClassName) >= 0)
        return 0;
    for (int32_t i = 0; i < kClassCapacity; ++i) {
        if (gClasses[i].used)
            continue;
        // A name that does not fit would not be found again under its full spelling.
        const char* name = windowClass->lpszClassName;
        // The terminating zero needs a place too, so the longest accepted name has kClassNameSize
        // - 1 characters.
        int length = 0;
        while (name[length] != 0 && length < kClassNameSize)
            ++length;
        if (length == kClassNameSize)
            return 0;
        for (int k = 0; k <= length; ++k)
            gClasses[i].name[k] = name[k];
        gClasses[i].procedure = windowClass->lpfnWndProc;
        gClasses[i].used = true;
        return (ATOM)(kFirstAtom + i);
    }
    return 0;
}

extern "C" HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR, DWORD, int32_t, int32_t, int32_t,
                                int32_t, HWND parent, HMENU, HINSTANCE, void*) {
    coreUseDesktop();
    int classIndex = findClass(className);
    if (classIndex < 0 || (parent != 0 && findWindow(parent) == nullptr) ||
        gTable.count == kWindowCapacity)
        return 0;
    HWND handle = kFirstWindow + (HWND)gTable.count;
    // The slot is filled in before the first message, since callProcedure looks the window up by
    // handle. A refused creation keeps its slot, so its handle is not given to the next window.
    Window& window = gWindows[gTable.count++];
    window.state = WindowState::Creating;
    window.procedure = gClasses[classIndex].procedure;
    window.parent = parent;
    if (parent == 0)
        coreInstallSignalHandlers(); // a close request now has a window to go to

    // The creation messages. Their record parameters do not fit a 32-bit lParam and go as 0.
    if (callProcedure(handle, WM_NCCREATE, 0, 0) == 0) {
        // Refusal at this stage brings WM_NCDESTROY without WM_DESTROY. A class with a null
        // procedure also ends here, as callProcedure then returns 0.
        callProcedure(handle, WM_NCDESTROY, 0, 0);
        window.state = WindowState::Gone;
        return 0;
    }
    if (callProcedure(handle, WM_CREATE, 0, 0) == -1) {
        window.state = WindowState::Alive;
        destroyWindow(handle);
        return 0;
    }
    // The procedure may have destroyed the window during WM_CREATE; testing for Creating keeps a
    // Gone window from coming back to life, and the caller then gets 0.
    if (window.state == WindowState::Creating)
        window.state = WindowState::Alive;
    return findWindow(handle) != nullptr ? handle : 0;
}

extern "C" LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    switch (message) {
    // CreateWindowExA gives up on 0 here, so a procedure that passes everything on still gets its
    // window.
    case WM_NCCREATE:
        return 1;
    case WM_CLOSE:
        destroyWindow(window);
        return 0;
    default:
        return 0;
    }
}

extern "C" LRESULT DispatchMessageA(const MSG* msg) {
    if (msg == nullptr || msg->hwnd == 0)
        return 0; // a thread message (WM_QUIT among them) belongs to no procedure
    // If the window died while the message was queued, the lookup fails and the result is 0.
    return callProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT coreSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return callProcedure(window, message, wParam, lParam);
}

void coreRequestClose() {
    for (int32_t i = 0; i < gTable.count; ++i)
        if (gWindows[i].state == WindowState::Alive && gWindows[i].parent == 0)
            corePost(kFirstWindow + (HWND)i, WM_CLOSE, 0, 0);
}

void coreDisplayChanged(int32_t width, int32_t height, uint32_t bitsPerPixel) {
    if (width == gTable.toldWidth && height == gTable.toldHeight)
        return;
    gTable.toldWidth = width;
    gTable.toldHeight = height;
    // Low 16 bits width, high 16 bits height, built unsigned so that no shift overflows.
    LPARAM size = (LPARAM)(((uint32_t)width & 0xFFFFu) | (((uint32_t)height & 0xFFFFu) << 16));
    for (int32_t i = 0; i < gTable.count; ++i)
        if (gWindows[i].state == WindowState::Alive && gWindows[i].parent == 0)
            callProcedure(kFirstWindow + (HWND)i, WM_DISPLAYCHANGE, bitsPerPixel, size);
}

// The Win32-shaped services the program calls: on Windows the system's own, declared by the
// toolchain's headers; on Linux provided by this platform layer.
//
// The Linux declarations are our own, written from what the program expects of each service:
// handles, message parameters and results are 32-bit, and the tray record keeps its 152-byte
// layout. The functions are extern "C" so that a test can wrap any of them at link time
// (-Wl,--wrap=NAME).
#pragma once

#if defined(_WIN32)

#include <stddef.h>
#include <windows.h>

#include <shellapi.h>

#if defined(_WIN64)
// 64-bit: the shell's whole record. There is no 64-bit form of the 152-byte record (its handles
// are 8 bytes here, so the same fields end at byte 168, a size the shell does not document for
// this layout); the whole record is the size every 64-bit shell takes. Only the message, icon
// and tip fields are named in uFlags, so the shell reads nothing past the tip.
typedef NOTIFYICONDATAA TrayIconRecord;
static_assert(sizeof(TrayIconRecord) == 528, "the shell's whole 64-bit record");
#else
// 32-bit: the shell's record up to the end of its 128-byte tip, 152 bytes with cbSize 152.
struct TrayIconRecord {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    CHAR szTip[128];
};
static_assert(sizeof(TrayIconRecord) == 152, "tray record must be 152 bytes");
static_assert(offsetof(TrayIconRecord, hIcon) == offsetof(NOTIFYICONDATAA, hIcon) &&
                  offsetof(TrayIconRecord, szTip) == offsetof(NOTIFYICONDATAA, szTip) &&
                  sizeof(TrayIconRecord::szTip) == sizeof(NOTIFYICONDATAA::szTip),
              "tray record must be the leading part of the shell's record");

// The shell reads cbSize first and no more than that many bytes.
inline BOOL Shell_NotifyIconA(DWORD message, TrayIconRecord* record) {
    return Shell_NotifyIconA(message, reinterpret_cast<NOTIFYICONDATAA*>(record));
}
#endif

#else // Linux: the platform layer's own declarations

#include <stdint.h>

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint16_t ATOM;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t WPARAM;
typedef int32_t LPARAM;
typedef int32_t LRESULT;
typedef const char* LPCSTR;
typedef char* LPSTR;

// Handles are 32-bit numbers; 0 is "none".
typedef uint32_t HANDLE32;
typedef HANDLE32 HWND;
typedef HANDLE32 HICON;
typedef HANDLE32 HCURSOR;
typedef HANDLE32 HBRUSH;
typedef HANDLE32 HMENU;
typedef HANDLE32 HINSTANCE;
typedef HANDLE32 HMODULE;

// One calling convention on Linux; the window procedure is marked for the platform's.
#define CALLBACK

typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int32_t cbClsExtra;
    int32_t cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

// The leading 152 bytes of the shell's tray-icon record, with a 128-byte tip.
struct NOTIFYICONDATAA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    char szTip[128];
};
static_assert(sizeof(NOTIFYICONDATAA) == 152, "tray record must be 152 bytes");
typedef NOTIFYICONDATAA TrayIconRecord;
static_assert(sizeof(HWND) == 4 && sizeof(WPARAM) == 4 && sizeof(LPARAM) == 4 &&
                  sizeof(LRESULT) == 4,
              "handles and message parameters are 32-bit");

// Resource names given as numbers, as the platform's MAKEINTRESOURCE does.
#define STYLARA_INTRESOURCE(n) ((LPCSTR)(uintptr_t)(n))
#define IDI_APPLICATION STYLARA_INTRESOURCE(32512)
#define IDC_ARROW STYLARA_INTRESOURCE(32512)

enum : UINT {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_NCCREATE = 0x0081,
    WM_NCDESTROY = 0x0082,
    WM_DISPLAYCHANGE = 0x007E,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_USER = 0x0400,
};

enum : UINT { PM_NOREMOVE = 0, PM_REMOVE = 1 };
enum : int32_t { SM_CXSCREEN = 0, SM_CYSCREEN = 1 };
enum : UINT { CS_BYTEALIGNWINDOW = 0x2000 };
constexpr int32_t CW_USEDEFAULT = (int32_t)0x80000000u;

enum : DWORD { NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2 };
enum : UINT { NIF_MESSAGE = 1, NIF_ICON = 2, NIF_TIP = 4 };

enum : DWORD {
    MOUSEEVENTF_MOVE = 0x0001,
    MOUSEEVENTF_LEFTDOWN = 0x0002,
    MOUSEEVENTF_LEFTUP = 0x0004,
    MOUSEEVENTF_RIGHTDOWN = 0x0008,
    MOUSEEVENTF_RIGHTUP = 0x0010,
    MOUSEEVENTF_MIDDLEDOWN = 0x0020,
    MOUSEEVENTF_MIDDLEUP = 0x0040,
    MOUSEEVENTF_ABSOLUTE = 0x8000,
};

extern "C" {

// windows and messages
ATOM RegisterClassA(const WNDCLASSA* windowClass);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int32_t x,
                     int32_t y, int32_t width, int32_t height, HWND parent, HMENU menu,
                     HINSTANCE instance, void* parameter);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int32_t exitCode);
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
int32_t GetSystemMetrics(int32_t index);

// input
BOOL SetCursorPos(int32_t x, int32_t y);
void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, DWORD extraInfo);

// tray icon
BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data);

// process
LPSTR GetCommandLineA(void);
void Sleep(DWORD milliseconds);
HMODULE GetModuleHandleA(LPCSTR moduleName);
[[noreturn]] void ExitProcess(UINT exitCode);

} // extern "C"

#endif // _WIN32

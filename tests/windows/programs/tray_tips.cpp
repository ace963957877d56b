// Prints the text of every tool of every tooltip window on the desktop, one line each: the tips
// the shell shows for its tray icons. The tooltips belong to the shell's process, so the request
// and the text go through memory allocated in that process.
#include <stdio.h>
#include <windows.h>

#include <commctrl.h>

namespace {

constexpr SIZE_T kTextSize = 256;

// The tools' texts of one tooltip window owned by another process.
void printTools(HWND tooltip) {
    DWORD processId = 0;
    GetWindowThreadProcessId(tooltip, &processId);
    HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
    if (process == nullptr)
        return;
    // One block over there: the tool record, then the text buffer.
    SIZE_T size = sizeof(TTTOOLINFOA) + kTextSize;
    char* remote = static_cast<char*>(
        VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (remote != nullptr) {
        LRESULT tools = SendMessageA(tooltip, TTM_GETTOOLCOUNT, 0, 0);
        for (LRESULT index = 0; index < tools; ++index) {
            TTTOOLINFOA info = {};
            info.cbSize = sizeof info;
            info.lpszText = remote + sizeof info;
            WriteProcessMemory(process, remote, &info, sizeof info, nullptr);
            if (SendMessageA(tooltip, TTM_ENUMTOOLSA, static_cast<WPARAM>(index),
                             reinterpret_cast<LPARAM>(remote)) == 0)
                continue;
            // The enumeration filled in the tool's window and number; ask for its whole text.
            ReadProcessMemory(process, remote, &info, sizeof info, nullptr);
            info.lpszText = remote + sizeof info;
            WriteProcessMemory(process, remote, &info, sizeof info, nullptr);
            SendMessageA(tooltip, TTM_GETTEXTA, kTextSize, reinterpret_cast<LPARAM>(remote));
            char text[kTextSize] = {};
            ReadProcessMemory(process, remote + sizeof info, text, kTextSize - 1, nullptr);
            printf("%s\n", text);
        }
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
}

BOOL CALLBACK onWindow(HWND window, LPARAM) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (lstrcmpiA(name, TOOLTIPS_CLASSA) == 0)
        printTools(window);
    return TRUE;
}

} // namespace

int main() {
    EnumWindows(onWindow, 0);
    return 0;
}

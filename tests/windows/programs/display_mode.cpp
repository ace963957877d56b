// Sets the primary display to WIDTH x HEIGHT with ChangeDisplaySettingsExA, which tells every
// top-level window with WM_DISPLAYCHANGE. Exit code 0 when the change was made.
//     display_mode WIDTH HEIGHT
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    DEVMODEA mode = {};
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = static_cast<DWORD>(atoi(argv[1]));
    mode.dmPelsHeight = static_cast<DWORD>(atoi(argv[2]));
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    LONG result = ChangeDisplaySettingsExA(nullptr, &mode, nullptr, 0, nullptr);
    printf("%ld\n", result);
    return result == DISP_CHANGE_SUCCESSFUL ? 0 : 1;
}

// Watches the mouse with a low-level hook and writes every button event to standard output:
//     down left injected        (or up, right, middle; "injected" for synthesized input)
// "ready" comes first, once the hook is in place. Runs until it is ended.
#include <stdio.h>
#include <windows.h>

namespace {

LRESULT CALLBACK onMouse(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const char* what = nullptr;
        switch (wParam) {
        case WM_LBUTTONDOWN:
            what = "down left";
            break;
        case WM_LBUTTONUP:
            what = "up left";
            break;
        case WM_RBUTTONDOWN:
            what = "down right";
            break;
        case WM_RBUTTONUP:
            what = "up right";
            break;
        case WM_MBUTTONDOWN:
            what = "down middle";
            break;
        case WM_MBUTTONUP:
            what = "up middle";
            break;
        default:
            break;
        }
        const MSLLHOOKSTRUCT* event = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
        if (what != nullptr) {
            printf("%s%s\n", what, (event->flags & LLMHF_INJECTED) != 0 ? " injected" : "");
            fflush(stdout);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

int main() {
    HHOOK hook = SetWindowsHookExA(WH_MOUSE_LL, onMouse, GetModuleHandleA(nullptr), 0);
    if (hook == nullptr)
        return 1;
    printf("ready\n");
    fflush(stdout);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
        DispatchMessageA(&message);
    return 0;
}

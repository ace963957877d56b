/*
 * Records what the test windows receive and lets a test replace their answers. Windows from
 * makeWindow share testProcedure, which logs to gReceived and then answers through gReaction or
 * DefWindowProcA. Calling drain feeds it the queued messages, and SetUp clears this shared state
 * before each test.
 */
#include "platform_fixture.h"

#include "platform/core_state.h"

std::vector<Received> gReceived;
LRESULT (*gReaction)(HWND, UINT, WPARAM, LPARAM) = nullptr;

LRESULT testProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Recorded before answering, so a message sent from inside the answer is listed after its
    // cause, as WM_DESTROY is after WM_CLOSE.
    gReceived.push_back(Received{window, message, wParam, lParam});
    if (gReaction != nullptr)
        return gReaction(window, message, wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND makeWindow(HWND parent) {
    // Registered again after every reset of the core; a second registration is refused.
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = testProcedure;
    windowClass.lpszClassName = "platform test";
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, "platform test", "test", 0, 0, 0, CW_USEDEFAULT, CW_USEDEFAULT,
                           parent, 0, GetModuleHandleA(nullptr), nullptr);
}

std::vector<MSG> drain() {
    std::vector<MSG> taken;
    MSG msg{};
    // PeekMessageA returns nonzero for WM_QUIT too, so a quit does not end the loop. The guard
    // stops a procedure that posts anew on every dispatch.
    for (int guard = 0; guard < 100000 && PeekMessageA(&msg, 0, 0, 0, PM_REMOVE) != 0; ++guard) {
        taken.push_back(msg);
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return taken;
}

std::vector<Received> receivedBy(HWND window) {
    std::vector<Received> received;
    for (const Received& r : gReceived)
        if (r.window == window)
            received.push_back(r);
    return received;
}

std::vector<UINT> messagesOf(HWND window) {
    std::vector<UINT> messages;
    for (const Received& r : gReceived)
        if (r.window == window)
            messages.push_back(r.message);
    return messages;
}

void PlatformTest::SetUp() {
    gReaction = nullptr;
    platformReset(); // every test starts with the core as a new process has it
    recordingInstall();
    recordingReset();
    gReceived.clear();
}

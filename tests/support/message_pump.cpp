/*
 * Alternates between draining the message queue and testing the condition, so done() sees the
 * effect of messages already handled and is asked at least once, even with a limit of 0.
 */
#include "message_pump.h"

#include "child_process.h"
#include "platform/win32.h"

bool pumpUntil(const std::function<bool()>& done, int64_t limitMs) {
    int64_t end = childNowMs() + limitMs;
    for (;;) {
        MSG msg{};
        while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE) != 0)
            DispatchMessageA(&msg);
        if (done())
            return true;
        if (childNowMs() >= end)
            return false;
        Sleep(5);
    }
}

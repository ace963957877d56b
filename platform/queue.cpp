// The thread's queue of posted messages: one fixed ring, oldest first.
#include <time.h>

#include "platform/core.h"
#include "platform/core_state.h"
#include "platform/desktop.h"

namespace {

CoreQueue& gQueue = gCore.queue;

// Position 0 is the oldest message. Position gQueue.count is the first free slot, which append()
// writes before it raises the count.
MSG& at(int32_t position) {
    return gQueue.ring[(gQueue.first + position) % kQueueCapacity];
}

// The cast keeps the low 32 bits, so the value wraps to 0 after about 49.7 days of the monotonic
// clock.
DWORD millisecondsNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (DWORD)((uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u);
}

bool append(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (gQueue.count == kQueueCapacity)
        return false;
    at(gQueue.count) = MSG{window, message, wParam, lParam, millisecondsNow(), POINT{0, 0}};
    ++gQueue.count;
    return true;
}

// (HWND)-1 asks for the thread's own messages only; 0 for every message.
bool matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
    if (window == (HWND)-1 ? msg.hwnd != 0 : window != 0 && msg.hwnd != window)
        return false;
    // 0 and 0 mean no filter; any other pair is an inclusive range.
    if (filterMin == 0 && filterMax == 0)
        return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

// Messages older than the removed one each move one slot towards it, then the ring starts one slot
// later. Removing position 2 copies 1 to 2 and 0 to 1, so the order holds; removing position 0
// copies nothing.
void removeAt(int32_t position) {
    for (int32_t i = position; i > 0; --i) // close the gap from the oldest side
        at(i) = at(i - 1);
    gQueue.first = (gQueue.first + 1) % kQueueCapacity;
    --gQueue.count;
}

// Outside events: a handled signal first, then the desktop's own work, then what waits in the
// inbox.
void takeIn(const DesktopTable& desktop) {
    if (coreTakeCloseSignal()) {
        // Needs a free slot for each top-level window before asking them to close. Otherwise the
        // signal is put back for the next take-in, so that no window misses its message.
        if (kQueueCapacity - gQueue.count >= coreTopLevelCount())
            coreRequestClose();
        else
            coreKeepCloseSignal();
    }
    desktop.takeIn();
    coreInboxDeliver(desktop);
}

} // namespace

bool coreQueueHasRoom() {
    return gQueue.count < kQueueCapacity;
}

// Window 0 posts to the thread itself and skips the existence check. False also when the ring is
// full.
bool corePost(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window != 0 && !coreWindowExists(window))
        return false;
    return append(window, message, wParam, lParam);
}

bool coreQueueHolds(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    for (int32_t i = 0; i < gQueue.count; ++i) {
        const MSG& msg = at(i);
        if (msg.hwnd == window && msg.message == message && msg.wParam == wParam &&
            msg.lParam == lParam)
            return true;
    }
    return false;
}

extern "C" BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return corePost(window, message, wParam, lParam) ? 1 : 0;
}

extern "C" void PostQuitMessage(int32_t exitCode) {
    // With a full ring the quit is kept beside it, so it is not lost. A later one that finds the
    // ring full replaces the code.
    if (!append(0, WM_QUIT, (WPARAM)exitCode, 0)) {
        gQueue.quitPending = true;
        gQueue.quitCode = exitCode;
    }
}

extern "C" BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax,
                             UINT removeMessage) {
    // Runs before the null check, so even a call without a place for the message takes in outside
    // events. The first call also opens the desktop.
    takeIn(coreUseDesktop());
    if (msg == nullptr)
        return 0;
    for (int32_t i = 0; i < gQueue.count; ++i) {
        if (!matches(at(i), window, filterMin, filterMax))
            continue;
        *msg = at(i);
        if ((removeMessage & PM_REMOVE) != 0)
            removeAt(i);
        return 1;
    }
    // Looked at only after no message in the ring matched, so matching posted messages come out
    // before the kept quit. It obeys the same filters and stays pending until taken with
    // PM_REMOVE.
    MSG quit{0, WM_QUIT, (WPARAM)gQueue.quitCode, 0, millisecondsNow(), POINT{0, 0}};
    if (gQueue.quitPending && matches(quit, window, filterMin, filterMax)) {
        *msg = quit;
        if ((removeMessage & PM_REMOVE) != 0)
            gQueue.quitPending = false;
        return 1;
    }
    return 0;
}

// Keyboard messages are not produced here, so there is nothing to translate.
extern "C" BOOL TranslateMessage(const MSG*) {
    return 0;
}

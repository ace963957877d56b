#include "recording_desktop.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "line_log.h"
#include "platform/desktop.h"
#include "platform/desktop_inbox.h"

namespace {

constexpr int kLogCapacity = 1 << 14;
char gLogLines[kLogCapacity][kLineLogLineSize];
LineLog gLog = {gLogLines, kLogCapacity, 0, 0, "log"};

enum class EventKind { TrayMouse, DisplayChange, CloseRequest, Message };

struct Event {
    EventKind kind;
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool flag; // over the icon, or sent rather than posted
    int32_t width;
    int32_t height;
};

constexpr int kEventCapacity = 4096;
Event gEvents[kEventCapacity];
int gEventFirst = 0; // index of the oldest pending event
int gEventCount = 0;

int32_t gWidth = 1920;
int32_t gHeight = 1080;
bool gTrayShown = false;
char gTip[128] = {};

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    lineLogAppend(gLog, format, args);
    va_end(args);
}

void inject(const Event& event) {
    if (gEventCount == kEventCapacity)
        return; // a test that injects this many events without a take-in is broken anyway
    gEvents[(gEventFirst + gEventCount) % kEventCapacity] = event;
    ++gEventCount;
}

void deliver(const Event& event) {
    switch (event.kind) {
    case EventKind::TrayMouse:
        logLine("takeIn tray %u %s", event.message, event.flag ? "over" : "away");
        if (gTrayShown)
            platformTrayPointer(event.message, event.flag);
        break;
    case EventKind::DisplayChange:
        logLine("takeIn display %dx%d", event.width, event.height);
        gWidth = event.width;
        gHeight = event.height;
        platformDisplayChanged(event.width, event.height, 32);
        break;
    case EventKind::CloseRequest:
        logLine("takeIn close");
        platformRequestClose();
        break;
    case EventKind::Message:
        logLine("takeIn %s %u %u %u %d", event.flag ? "send" : "post", event.window, event.message,
                event.wParam, event.lParam);
        if (event.flag)
            platformSend(event.window, event.message, event.wParam, event.lParam);
        else
            platformPost(event.window, event.message, event.wParam, event.lParam);
        break;
    }
}

// ---- the seam ----

bool recordOpen() {
    logLine("open");
    return true;
}

bool recordMeasureScreen(int32_t* width, int32_t* height) {
    *width = gWidth;
    *height = gHeight;
    logLine("measureScreen %dx%d", gWidth, gHeight);
    return true;
}

void recordScreenSize(int32_t* width, int32_t* height) {
    *width = gWidth;
    *height = gHeight;
    logLine("screenSize %dx%d", gWidth, gHeight);
}

void recordPlaceCursor(int32_t x, int32_t y) {
    logLine("placeCursor %d,%d", x, y);
}

void recordButton(DesktopButton button, bool down) {
    logLine("button %d %s", (int)button, down ? "down" : "up");
}

void recordShowTrayIcon(HICON icon, const char* tip) {
    logLine("showTrayIcon %u %s", icon, tip);
    gTrayShown = true;
    snprintf(gTip, sizeof gTip, "%s", tip);
}

void recordHideTrayIcon() {
    logLine("hideTrayIcon");
    gTrayShown = false;
    gTip[0] = 0;
}

void recordTakeIn() {
    // Every event posts at most one message per top-level window; the program has one.
    while (gEventCount > 0 && platformQueueHasRoom()) {
        Event event = gEvents[gEventFirst];
        gEventFirst = (gEventFirst + 1) % kEventCapacity;
        --gEventCount;
        deliver(event);
    }
    // Then what a service thread left, as a threaded desktop's take-in does (a test posts into the
    // inbox from a thread of its own).
    inboxDeliver();
}

void recordClose() {
    logLine("close");
}

} // namespace

const DesktopTable kRecordingDesktop = {
    .name = "recording",
    .open = recordOpen,
    .measureScreen = recordMeasureScreen,
    .screenSize = recordScreenSize,
    .placeCursor = recordPlaceCursor,
    .button = recordButton,
    .showTrayIcon = recordShowTrayIcon,
    .hideTrayIcon = recordHideTrayIcon,
    .takeIn = recordTakeIn,
    .close = recordClose,
};

// ---- the test API ----

void recordingInstall() {
    const DesktopTable* desktops[] = {&kRecordingDesktop};
    platformInstallDesktops(desktops, 1);
}

void recordingReset() {
    lineLogReset(gLog);
    inboxClear();
    gEventFirst = 0;
    gEventCount = 0;
    gWidth = 1920;
    gHeight = 1080;
}

void recordingSetScreenSize(int32_t width, int32_t height) {
    gWidth = width;
    gHeight = height;
}

int recordingLogSize() {
    return gLog.count;
}

const char* recordingLogLine(int index) {
    return index >= 0 && index < gLog.count ? gLog.lines[index] : nullptr;
}

std::vector<std::string> recordingLogLines() {
    return recordingLogLines({});
}

std::vector<std::string> recordingLogLines(const std::vector<std::string>& prefixes) {
    return lineLogLines(gLog, prefixes);
}

std::string recordingLogText() {
    return lineLogText(gLog);
}

bool recordingTrayIconShown() {
    return gTrayShown;
}
std::string recordingTrayTip() {
    return gTip;
}

void recordingInjectTrayMouse(UINT mouseMessage, bool overIcon) {
    inject(Event{EventKind::TrayMouse, 0, mouseMessage, 0, 0, overIcon, 0, 0});
}

void recordingInjectDisplayChange(int32_t width, int32_t height) {
    inject(Event{EventKind::DisplayChange, 0, 0, 0, 0, false, width, height});
}

void recordingInjectCloseRequest() {
    inject(Event{EventKind::CloseRequest, 0, 0, 0, 0, false, 0, 0});
}

void recordingInjectMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool sent) {
    inject(Event{EventKind::Message, window, message, wParam, lParam, sent, 0, 0});
}

int recordingPendingEvents() {
    return gEventCount;
}

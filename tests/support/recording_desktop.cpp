/*
 * Stands in for a real desktop: the functions in the table turn each logged call from the core
 * into one text line, and keep the little state a test may ask for, the screen size and the tray
 * icon. The test API below reads that log and state back, and feeds events the other way by
 * posting them into the core's inbox. An injected display change therefore alters the size
 * answered here only once the core has passed it back through useGeometry.
 */
#include "recording_desktop.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "line_log.h"
#include "platform/desktop.h"
#include "platform/desktop_inbox.h"

namespace {

// 16384 lines of 200 bytes, about 3.3 MB of static storage, so logging needs no allocation.
constexpr int kLogCapacity = 1 << 14;
char gLogLines[kLogCapacity][kLineLogLineSize];
LineLog gLog = {gLogLines, kLogCapacity, 0, 0, "log"};

int32_t gWidth = 1920;
int32_t gHeight = 1080;
bool gTrayShown = false;
char gTip[128] = {};

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format as it does for printf.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    lineLogAppend(gLog, format, args);
    va_end(args);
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
    // Keeps its own copy, cut to 127 characters and the terminating zero, so the tip can be read
    // after the caller's text is gone.
    snprintf(gTip, sizeof gTip, "%s", tip);
}

void recordHideTrayIcon() {
    logLine("hideTrayIcon");
    gTrayShown = false;
    gTip[0] = 0;
}

// The injected events wait in the core's inbox, as a desktop's do; the core takes them itself.
void recordUseGeometry(const DesktopGeometry& geometry) {
    logLine("useGeometry %dx%d at %d,%d", geometry.primary.width, geometry.primary.height,
            geometry.primary.x, geometry.primary.y);
    // Later measureScreen and screenSize calls answer this size; the corner is logged but not
    // kept.
    gWidth = geometry.primary.width;
    gHeight = geometry.primary.height;
}

// Nothing of its own to do.
void recordTakeIn() {}

void recordClose() {
    logLine("close");
}

} // namespace

// The extern declaration in the header gives this const table external linkage; without it the
// name would be local to this file.
const DesktopTable kRecordingDesktop = {
    .name = "recording",
    .open = recordOpen,
    .measureScreen = recordMeasureScreen,
    .screenSize = recordScreenSize,
    .placeCursor = recordPlaceCursor,
    .button = recordButton,
    .showTrayIcon = recordShowTrayIcon,
    .hideTrayIcon = recordHideTrayIcon,
    .useGeometry = recordUseGeometry,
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
    // Points into the log's own storage, so the text may change once the log is reset and filled
    // again.
    return index >= 0 && index < gLog.count ? gLog.lines[index] : nullptr;
}

std::vector<std::string> recordingLogLines() {
    // An empty prefix list selects every line.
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
    inboxPostTrayPointer(mouseMessage, overIcon);
}

void recordingInjectDisplayChange(int32_t width, int32_t height) {
    DesktopRect screen = {0, 0, width, height};
    // One monitor at the origin, so the primary and the whole desktop are the same rectangle.
    inboxPostGeometry(DesktopGeometry{.primary = screen, .all = screen, .bitsPerPixel = 32});
}

void recordingInjectCloseRequest() {
    inboxPostClose();
}

void recordingInjectMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool sent) {
    inboxPostMessage(window, message, wParam, lParam, sent);
}

int recordingPendingEvents() {
    return inboxWaiting();
}

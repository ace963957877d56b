// Which desktop the product runs on: chosen once, when the core first opens the desktop, from the
// session's environment. The other desktop* functions hand each call to the chosen table.
#include <stdlib.h>
#include <string.h>

#include "platform/desktop.h"
#include "platform/desktop_choice.h"

namespace {

bool noOpen() {
    return false;
}
void noScreenSize(int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
}
void noPlaceCursor(int32_t, int32_t) {}
void noButton(DesktopButton, bool) {}
void noShowTrayIcon(HICON, const char*) {}
void noNothing() {}

// Every desktop this program was built with, in no particular order.
const DesktopTable* const kBuiltDesktops[] = {&kX11Desktop, &kWaylandDesktop, &kNoDesktop};

const DesktopTable* gDesktop = &kNoDesktop;

bool isSet(const char* value) {
    return value != nullptr && value[0] != 0;
}

} // namespace

const DesktopTable kNoDesktop = {"none",         noOpen,    noScreenSize, noPlaceCursor, noButton,
                                 noShowTrayIcon, noNothing, noNothing,    noNothing};

const DesktopTable* desktopNamed(const char* name) {
    for (const DesktopTable* desktop : kBuiltDesktops)
        if (strcmp(desktop->name, name) == 0)
            return desktop;
    return nullptr;
}

int32_t desktopCandidates(const char* forced, const char* waylandDisplay, const char* x11Display,
                          const DesktopTable* candidates[kMaxDesktopCandidates]) {
    int32_t count = 0;
    const char* names[kMaxDesktopCandidates] = {};
    const DesktopTable* forcedDesktop = isSet(forced) ? desktopNamed(forced) : nullptr;
    if (forcedDesktop != nullptr) {
        candidates[0] = forcedDesktop;
        return 1;
    }
    // A Wayland session usually runs XWayland too: when the compositor cannot be reached (or this
    // build has no Wayland desktop), X11 is the next best.
    if (isSet(waylandDisplay))
        names[count++] = "wayland";
    if (isSet(x11Display))
        names[count++] = "x11";
    int32_t found = 0;
    for (int32_t i = 0; i < count; ++i) {
        const DesktopTable* desktop = desktopNamed(names[i]);
        if (desktop != nullptr)
            candidates[found++] = desktop;
    }
    if (found == 0)
        candidates[found++] = &kNoDesktop;
    return found;
}

const DesktopTable* desktopChosen() {
    return gDesktop;
}

bool desktopOpen() {
    const DesktopTable* candidates[kMaxDesktopCandidates] = {};
    int32_t count = desktopCandidates(getenv("STYLARA_DESKTOP"), getenv("WAYLAND_DISPLAY"),
                                      getenv("DISPLAY"), candidates);
    for (int32_t i = 0; i < count; ++i)
        if (candidates[i]->open()) {
            gDesktop = candidates[i];
            return true;
        }
    gDesktop = &kNoDesktop;
    return false;
}

void desktopScreenSize(int32_t* width, int32_t* height) {
    gDesktop->screenSize(width, height);
}

void desktopPlaceCursor(int32_t x, int32_t y) {
    gDesktop->placeCursor(x, y);
}

void desktopButton(DesktopButton button, bool down) {
    gDesktop->button(button, down);
}

void desktopShowTrayIcon(HICON icon, const char* tip) {
    gDesktop->showTrayIcon(icon, tip);
}

void desktopHideTrayIcon() {
    gDesktop->hideTrayIcon();
}

void desktopTakeIn() {
    gDesktop->takeIn();
}

void desktopClose() {
    gDesktop->close();
}

// Which desktops the product tries, from the session's environment. The core opens the first
// that opens, when it first needs the desktop.
#include "platform/desktop_choice.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Every desktop this program was built with, in no particular order.
const DesktopTable* const kBuiltDesktops[] = {&kX11Desktop, &kWaylandDesktop, &kNoDesktop};

bool isSet(const char* value) {
    return value != nullptr && value[0] != 0;
}

} // namespace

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

void desktopInstallForSession() {
    const DesktopTable* candidates[kMaxDesktopCandidates] = {};
    int32_t count = desktopCandidates(getenv("STYLARA_DESKTOP"), getenv("WAYLAND_DISPLAY"),
                                      getenv("DISPLAY"), candidates);
    platformInstallDesktops(candidates, count);
}

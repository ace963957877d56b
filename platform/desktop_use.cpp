// The core's desktop: the installed tables, the one opened on first use, and the desktop that
// does nothing.
#include "platform/core.h"
#include "platform/core_state.h"
#include "platform/desktop.h"

namespace {

bool noOpen() {
    return false;
}
bool noMeasureScreen(int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
    return false;
}
void noScreenSize(int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
}
void noPlaceCursor(int32_t, int32_t) {}
void noButton(DesktopButton, bool) {}
void noShowTrayIcon(HICON, const char*) {}
void noUseGeometry(const DesktopGeometry&) {}
void noNothing() {}

CoreDesktop& gDesktop = gCore.desktop;

} // namespace

// Stands in while no desktop is in use, so callers of platformDesktop() and coreUseDesktop() get a
// table with its slots filled and need no null check.
const DesktopTable kNoDesktop = {
    .name = "none",
    .open = noOpen,
    .measureScreen = noMeasureScreen,
    .screenSize = noScreenSize,
    .placeCursor = noPlaceCursor,
    .button = noButton,
    .showTrayIcon = noShowTrayIcon,
    .hideTrayIcon = noNothing,
    .useGeometry = noUseGeometry,
    .takeIn = noNothing,
    .close = noNothing,
};

// List order is the order of preference when opening. Only the first kMaxInstalledDesktops entries
// are looked at, null ones included. The pointers are kept, so the tables must outlive their use
// here.
void platformInstallDesktops(const DesktopTable* const* desktops, int32_t count) {
    gDesktop.installedCount = 0;
    for (int32_t i = 0; i < count && i < kMaxInstalledDesktops; ++i)
        if (desktops[i] != nullptr)
            gDesktop.installed[gDesktop.installedCount++] = desktops[i];
}

const DesktopTable* platformDesktop() {
    return gDesktop.inUse != nullptr ? gDesktop.inUse : &kNoDesktop;
}

// Asks the installed desktops in order without opening any through coreUseDesktop(). The zeros at
// the end also replace whatever a desktop that answered false may have written.
bool platformMeasureScreen(int32_t* width, int32_t* height) {
    for (int32_t i = 0; i < gDesktop.installedCount; ++i)
        if (gDesktop.installed[i]->measureScreen(width, height))
            return true;
    *width = 0;
    *height = 0;
    return false;
}

const DesktopTable& coreUseDesktop() {
    if (!gDesktop.opened) {
        // Set before the attempts: coreScreenSize() below calls back into this function and must
        // find the work done. It also means that a round in which no desktop opened is not
        // repeated.
        gDesktop.opened = true;
        for (int32_t i = 0; i < gDesktop.installedCount && gDesktop.inUse == nullptr; ++i)
            if (gDesktop.installed[i]->open())
                gDesktop.inUse = gDesktop.installed[i];
        if (gDesktop.inUse != nullptr) {
            int32_t width = 0;
            int32_t height = 0;
            coreScreenSize(&width, &height);
            coreNoteScreenSize(width, height);
        }
    }
    return *platformDesktop();
}

// Also records the size as the primary monitor's, which the cursor placement clamps to.
void coreScreenSize(int32_t* width, int32_t* height) {
    coreUseDesktop().screenSize(width, height);
    coreNotePrimarySize(*width, *height);
}

void coreNotePrimarySize(int32_t width, int32_t height) {
    gDesktop.primaryWidth = width;
    gDesktop.primaryHeight = height;
}

bool coreDesktopOpened() {
    return gDesktop.opened;
}

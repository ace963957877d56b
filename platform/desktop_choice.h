// The product's desktops, and the choice among them from the session's environment.
#pragma once

#include <stdint.h>

#include "platform/desktop.h"

extern const DesktopTable kX11Desktop;     // platform/x11/
extern const DesktopTable kWaylandDesktop; // platform/wayland/

constexpr int32_t kMaxDesktopCandidates = 3;

// The built desktop with this STYLARA_DESKTOP name, or nullptr.
const DesktopTable* desktopNamed(const char* name);

// The desktops to try, best first, for the values of STYLARA_DESKTOP, WAYLAND_DISPLAY and DISPLAY
// (each may be nullptr): a known forced name alone; else Wayland when WAYLAND_DISPLAY is set,
// then X11 when DISPLAY is set; else none. Desktops this program was not built with are left out.
// Returns how many were written (at least 1).
int32_t desktopCandidates(const char* forced, const char* waylandDisplay, const char* x11Display,
                          const DesktopTable* candidates[kMaxDesktopCandidates]);

// Installs the candidates for this process's environment in the platform core
// (platformInstallDesktops): the core opens the first that opens when it first needs a desktop.
void desktopInstallForSession();

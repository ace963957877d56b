// The choice of desktop, apart from the environment it is read from (for tests).
#pragma once

#include <stdint.h>

#include "platform/desktop.h"

constexpr int32_t kMaxDesktopCandidates = 3;

// The built desktop with this STYLARA_DESKTOP name, or nullptr.
const DesktopTable* desktopNamed(const char* name);

// The desktops to try, best first, for the values of STYLARA_DESKTOP, WAYLAND_DISPLAY and DISPLAY
// (each may be nullptr): a known forced name alone; else Wayland when WAYLAND_DISPLAY is set,
// then X11 when DISPLAY is set; else none. Desktops this program was not built with are left out.
// Returns how many were written (at least 1).
int32_t desktopCandidates(const char* forced, const char* waylandDisplay, const char* x11Display,
                          const DesktopTable* candidates[kMaxDesktopCandidates]);

// The desktop in use: the one whose open succeeded, else kNoDesktop.
const DesktopTable* desktopChosen();

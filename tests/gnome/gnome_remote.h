// GNOME Shell's own ways in, for tests: a screenshot through org.gnome.Shell.Screenshot (which
// answers only callers that own one of a few names, org.gnome.Screenshot among them: this
// connection owns it), and a virtual pointer through mutter's org.gnome.Mutter.RemoteDesktop.
// The remote-desktop session lives as long as this connection; while it runs, the shell shows
// its indicator in the panel (left of the tray icons, which it moves: find them after Open).
// Without a screen-cast stream there is no absolute motion: moves are relative, from a corner.
#pragma once

#include <stdint.h>

// Connects to the session bus of this process's environment, takes the name and starts a
// remote-desktop session. False when any step failed.
bool gnomeRemoteOpen();
void gnomeRemoteClose();
// The whole screen as a PNG file (an absolute path).
bool gnomeRemoteScreenshot(const char* path);
// Moves the pointer to (x, y): the first time from far past the top left corner, then from the
// place it was moved to last.
bool gnomeRemoteMoveTo(int32_t x, int32_t y);
// A press and a release of an evdev button (BTN_LEFT 0x110, BTN_RIGHT 0x111).
bool gnomeRemoteClick(uint32_t button);

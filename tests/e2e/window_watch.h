// A second X client that watches every window of the session from the server's start: each
// window's creation, parent, maps and unmaps, WM_STATE writes and tray manager announcements,
// in the order the server reports them. From that record it judges the program's windows once
// their owner is known (the client that made the tray icon):
//   framed       a window manager managed one of them (wrote WM_STATE on it);
//   stray map    one was mapped outside a tray (not the tooltip), other than as below;
//   hand-back    the server's own map of the icon as it returns it from a tray that ended (the
//                save-set rule: to the tray's nearest surviving ancestor, mapped). No client can
//                prevent it; it must be undone (unmapped) by the program;
//   stray tooltip  the tooltip mapped while no icon of the program was docked.
// It also checks each tooltip as it is seen mapped: the first picture of it taken after its map
// must show the tip text (so it is painted by the time it is mapped, not some time later).
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

struct WindowWatch;

// Connects to $DISPLAY; call before anything else runs on the server. Null on failure.
WindowWatch* watchOpen(const char* tip);
void watchClose(WindowWatch* watch);
Display* watchDisplay(WindowWatch* watch);

// Takes in everything the server has reported so far, without waiting.
void watchPump(WindowWatch* watch);

// The program's tray icon, found by its name (the tip) and _XEMBED_INFO; 0 when none.
Window watchFindIcon(WindowWatch* watch);
// The icon is viewable, and whole, inside a window of a tray manager (not the root, not a window
// manager's).
bool watchIconDocked(WindowWatch* watch, int* centreX, int* centreY, int* width, int* height);
// The icon exists nowhere in view: destroyed, or unmapped.
bool watchIconOutOfSight(WindowWatch* watch);

struct WatchVerdict {
    int framed;
    int strayMaps;
    int handBacks;       // the server's own maps on a return, each undone
    int handBacksMapped; // ... still mapped now
    int strayTooltips;
    int tooltipsSeen;
    int tooltipsPainted; // showed the tip text on the first look after their map
    std::string detail;  // one line per fault found
};
// Judges the record so far (the icon must have been seen once, to know the program's client).
WatchVerdict watchJudge(WindowWatch* watch);

// Looking through an X server's window tree, for the tests that find a window they did not make
// (the program's icon and tooltip, a tray's panel) by what it holds.
#pragma once

#include <X11/Xlib.h>

#include <functional>

// The first window for which matches holds: top itself, then its children depth first; 0 when
// none does. A window that went away meanwhile has no children (once the caller's X error
// handler has let the error about it pass).
Window xFindWindow(Display* d, Window top, const std::function<bool(Window)>& matches);
// Whether the window has the property set, of any type.
bool xHasProperty(Display* d, Window w, Atom property);

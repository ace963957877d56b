// The X11 desktop as the product's desktop choice sees it.
#include "platform/desktop_choice.h"
#include "platform/x11/x11_state.h"

const DesktopTable kX11Desktop = {"x11",          x11Open,   x11MeasureScreen, x11ScreenSize,
                                  x11PlaceCursor, x11Button, x11ShowTrayIcon,  x11HideTrayIcon,
                                  x11TakeIn,      x11Close};

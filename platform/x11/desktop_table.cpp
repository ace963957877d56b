// The X11 desktop as the product's desktop choice sees it.
#include "platform/desktop_choice.h"
#include "platform/x11/x11_state.h"

const DesktopTable kX11Desktop = {
    .name = "x11",
    .open = x11Open,
    .measureScreen = x11MeasureScreen,
    .screenSize = x11ScreenSize,
    .placeCursor = x11PlaceCursor,
    .button = x11Button,
    .showTrayIcon = x11ShowTrayIcon,
    .hideTrayIcon = x11HideTrayIcon,
    .useGeometry = x11UseGeometry,
    .takeIn = x11TakeIn,
    .close = x11Close,
};

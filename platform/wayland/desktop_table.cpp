// The Wayland desktop as the product's desktop choice sees it.
#include "platform/desktop_choice.h"
#include "platform/wayland/wayland_state.h"

const DesktopTable kWaylandDesktop = {
    .name = "wayland",
    .open = waylandOpen,
    .measureScreen = waylandMeasureScreen,
    .screenSize = waylandScreenSize,
    .placeCursor = waylandPlaceCursor,
    .button = waylandButton,
    .showTrayIcon = waylandShowTrayIcon,
    .hideTrayIcon = waylandHideTrayIcon,
    .useGeometry = waylandUseGeometry,
    .takeIn = waylandTakeIn,
    .close = waylandClose,
};

// The Wayland desktop as the product's desktop choice sees it.
#include "platform/desktop_choice.h"
#include "platform/wayland/wayland_state.h"

const DesktopTable kWaylandDesktop = {
    "wayland",     waylandOpen,         waylandMeasureScreen, waylandScreenSize, waylandPlaceCursor,
    waylandButton, waylandShowTrayIcon, waylandHideTrayIcon,  waylandTakeIn,     waylandClose};

// The tray icon's own tooltip (no tray host shows one for an XEmbed icon): the tip text in a small
// override-redirect window near the pointer, after the pointer has rested over the docked icon
// for a moment; gone when the pointer leaves or presses a button, or the icon moves.
#include <X11/Xlib.h>

#include "platform/x11/tray.h"

namespace {

constexpr int64_t kTooltipDelayMs = 500; // hover time before the tooltip shows

bool tooltipDue() {
    return gX11Tray.icon != 0 && gX11Tray.shown && gX11Tray.hovering && gX11Tray.tooltip == 0;
}

} // namespace

void trayTooltipHide() {
    gX11Tray.hovering = false;
    if (gX11Tray.tooltip != 0) {
        XDestroyWindow(gX11Service.display, gX11Tray.tooltip);
        gX11Tray.tooltip = 0;
    }
}

void trayTooltipShow() {
    Display* d = gX11Service.display;
    int32_t width = 0, height = 0;
    x11TooltipSize(gX11Tray.tip, &width, &height);
    int32_t screenWidth = DisplayWidth(d, gX11Service.screen);
    int32_t screenHeight = DisplayHeight(d, gX11Service.screen);
    // Below the pointer, or above it when the icon sits at the bottom of the screen.
    // Whole on the screen, its 1-pixel border included.
    int32_t outerWidth = width + 2, outerHeight = height + 2;
    int32_t x = gX11Tray.pointerRootX - outerWidth / 2;
    if (x > screenWidth - outerWidth)
        x = screenWidth - outerWidth;
    if (x < 0)
        x = 0;
    int32_t y = gX11Tray.pointerRootY + 20;
    if (y + outerHeight > screenHeight)
        y = gX11Tray.pointerRootY - 20 - outerHeight;
    if (y < 0)
        y = 0;
    Pixmap text = x11TooltipPixmap(gX11Tray.tip);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.save_under = True;
    attributes.background_pixmap = text; // painted by the server as the window is mapped
    attributes.border_pixel = BlackPixel(d, gX11Service.screen);
    gX11Tray.tooltip =
        XCreateWindow(d, gX11Service.root, x, y, (unsigned)width, (unsigned)height, 1,
                      CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWSaveUnder | CWBackPixmap | CWBorderPixel, &attributes);
    if (text != 0)
        XFreePixmap(d, text);
    XStoreName(d, gX11Tray.tooltip, gX11Tray.tip);
    XMapRaised(d, gX11Tray.tooltip);
    XFlush(d);
}

void trayTooltipEntered(const XEvent& event) {
    if (event.xcrossing.detail == NotifyInferior)
        return; // back from the picture's window: still over the icon
    gX11Tray.hovering = true;
    gX11Tray.hoverSinceMs = trayNowMs();
    gX11Tray.pointerRootX = event.xcrossing.x_root;
    gX11Tray.pointerRootY = event.xcrossing.y_root;
}

void trayTooltipLeft(const XEvent& event) {
    if (event.xcrossing.detail != NotifyInferior)
        trayTooltipHide();
}

void trayTooltipHover(int32_t rootX, int32_t rootY) {
    if (!gX11Tray.hovering) {
        gX11Tray.hovering = true;
        gX11Tray.hoverSinceMs = trayNowMs();
    }
    gX11Tray.pointerRootX = rootX;
    gX11Tray.pointerRootY = rootY;
}

int32_t trayTooltipWaitMs(int64_t now) {
    if (!tooltipDue())
        return -1;
    int64_t at = gX11Tray.hoverSinceMs + kTooltipDelayMs;
    return at <= now ? 0 : (int32_t)(at - now);
}

void trayTooltipTick(int64_t now) {
    if (trayTooltipWaitMs(now) == 0)
        trayTooltipShow();
}

// The pictures the X11 desktop draws itself: the generic application icon (a small window with a
// title bar, scaled to whatever size the tray gives) and the tooltip with the tip text.
#include <X11/Xlib.h>
#include <string.h>

#include "platform/x11/x11_state.h"

namespace {

struct Ink {
    bool ready;
    GC gc;
    XFontStruct* font; // nullptr when the server has no "fixed" font: the box stays empty
    unsigned long frame;
    unsigned long titleBar;
    unsigned long body;
    unsigned long backdrop;
    unsigned long tooltipBack;
};

Ink gInk = {};

unsigned long color(unsigned short red, unsigned short green, unsigned short blue,
                    unsigned long fallback) {
    XColor wanted{};
    wanted.red = red;
    wanted.green = green;
    wanted.blue = blue;
    wanted.flags = DoRed | DoGreen | DoBlue;
    Colormap map = DefaultColormap(gX11.display, gX11.screen);
    return XAllocColor(gX11.display, map, &wanted) ? wanted.pixel : fallback;
}

void prepare(Window window) {
    if (gInk.ready)
        return;
    gInk.ready = true;
    Display* d = gX11.display;
    unsigned long black = BlackPixel(d, gX11.screen);
    unsigned long white = WhitePixel(d, gX11.screen);
    gInk.gc = XCreateGC(d, window, 0, nullptr);
    gInk.font = XLoadQueryFont(d, "fixed");
    if (gInk.font != nullptr)
        XSetFont(d, gInk.gc, gInk.font->fid);
    gInk.frame = color(0x2000, 0x2000, 0x2000, black);
    gInk.titleBar = color(0x2000, 0x5000, 0xB000, black);
    gInk.body = white;
    gInk.backdrop = color(0xD000, 0xD000, 0xD000, white);
    gInk.tooltipBack = color(0xFFFF, 0xFFFF, 0xE000, white);
}

void fill(Window window, unsigned long pixel, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0)
        return;
    XSetForeground(gX11.display, gInk.gc, pixel);
    XFillRectangle(gX11.display, window, gInk.gc, x, y, (unsigned)width, (unsigned)height);
}

} // namespace

void x11DrawIcon(Window window, int32_t width, int32_t height) {
    if (gX11.display == nullptr || window == 0)
        return;
    prepare(window);
    fill(window, gInk.backdrop, 0, 0, width, height);
    // A window picture inside a margin of 1/8 of the size: frame, title bar, white body.
    int32_t left = width / 8, top = height / 8;
    int32_t w = width - 2 * left, h = height - 2 * top;
    int32_t line = width >= 32 ? 2 : 1;
    int32_t bar = h / 4 > 2 ? h / 4 : 2;
    fill(window, gInk.frame, left, top, w, h);
    fill(window, gInk.titleBar, left + line, top + line, w - 2 * line, bar);
    fill(window, gInk.body, left + line, top + line + bar, w - 2 * line, h - 2 * line - bar);
    XFlush(gX11.display);
}

void x11TooltipSize(const char* text, int32_t* width, int32_t* height) {
    *width = 60;
    *height = 18;
    if (gX11.display == nullptr)
        return;
    prepare(gX11.root);
    if (gInk.font == nullptr)
        return;
    *width = XTextWidth(gInk.font, text, (int)strlen(text)) + 8;
    *height = gInk.font->ascent + gInk.font->descent + 6;
}

void x11DrawTooltip(Window window, const char* text) {
    if (gX11.display == nullptr || window == 0)
        return;
    prepare(window);
    int32_t width = 0, height = 0;
    x11TooltipSize(text, &width, &height);
    fill(window, gInk.tooltipBack, 0, 0, width, height);
    if (gInk.font != nullptr) {
        XSetForeground(gX11.display, gInk.gc, BlackPixel(gX11.display, gX11.screen));
        XDrawString(gX11.display, window, gInk.gc, 4, 3 + gInk.font->ascent, text,
                    (int)strlen(text));
    }
    XFlush(gX11.display);
}

// The display is gone: its GC and font cannot be freed any more (that would talk to the server),
// so they are kept where they stay reachable, and nothing draws again.
GC volatile gLostGc = nullptr;
XFontStruct* volatile gLostFont = nullptr;

void x11ImageForget() {
    gLostGc = gInk.gc;
    gLostFont = gInk.font;
    gInk = Ink{};
}

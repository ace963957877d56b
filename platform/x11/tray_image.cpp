// The pictures the X11 desktop makes itself, as pixmaps that the server paints by itself as
// window backgrounds (on every map and exposure, without waiting for us): the icon picture of
// platform/icon_picture.h at whatever size the tray gives, and the tooltip with the tip text.
// Service thread only.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdlib.h>
#include <string.h>

#include "platform/icon_picture.h"
#include "platform/x11/x11_state.h"

namespace {

struct Ink {
    bool ready;
    XFontStruct* font; // nullptr when the server has no "fixed" font: the box stays empty
    unsigned long frame;
    unsigned long titleBar;
    unsigned long body;
    unsigned long tooltipBack;
};

Ink gInk = {};

struct Rgb {
    unsigned short red, green, blue;
};
// 16 bits per channel from the 8 of an 0xAARRGGBB colour.
Rgb rgbOf(uint32_t argb) {
    return Rgb{(unsigned short)(((argb >> 16) & 0xFFu) * 0x101u),
               (unsigned short)(((argb >> 8) & 0xFFu) * 0x101u),
               (unsigned short)((argb & 0xFFu) * 0x101u)};
}
constexpr Rgb kTooltipBack = {0xFFFF, 0xFFFF, 0xE000};

unsigned long color(Rgb rgb, unsigned long fallback) {
    XColor wanted{};
    wanted.red = rgb.red;
    wanted.green = rgb.green;
    wanted.blue = rgb.blue;
    wanted.flags = DoRed | DoGreen | DoBlue;
    Colormap map = DefaultColormap(gX11Service.display, gX11Service.screen);
    return XAllocColor(gX11Service.display, map, &wanted) ? wanted.pixel : fallback;
}

void prepare() {
    if (gInk.ready)
        return;
    gInk.ready = true;
    Display* d = gX11Service.display;
    unsigned long black = BlackPixel(d, gX11Service.screen);
    unsigned long white = WhitePixel(d, gX11Service.screen);
    gInk.font = XLoadQueryFont(d, "fixed");
    gInk.frame = color(rgbOf(kIconFrame), black);
    gInk.titleBar = color(rgbOf(kIconTitleBar), black);
    gInk.body = color(rgbOf(kIconBody), white);
    gInk.tooltipBack = color(kTooltipBack, white);
}

// The picture's colours on the default visual (which may be of any class): the pixels allocated
// for them.
unsigned long inkPixel(uint32_t argb) {
    return argb == kIconFrame ? gInk.frame : argb == kIconTitleBar ? gInk.titleBar : gInk.body;
}

// One channel of 16 bits placed under a TrueColor mask (e.g. 0x00FF0000).
unsigned long channel(unsigned short value, unsigned long mask) {
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    unsigned long width = mask >> shift;
    return (((unsigned long)value * width / 0xFFFFu) << shift) & mask;
}

// A pixel of a 32-bit ARGB visual: the bits outside red, green and blue are alpha. The picture is
// either opaque or fully transparent (0), so no channel needs premultiplying.
unsigned long argbPixel(const Visual* visual, uint32_t argb) {
    if ((argb >> 24) == 0)
        return 0;
    Rgb rgb = rgbOf(argb);
    unsigned long alpha =
        0xFFFFFFFFul & ~(visual->red_mask | visual->green_mask | visual->blue_mask);
    return alpha | channel(rgb.red, visual->red_mask) | channel(rgb.green, visual->green_mask) |
           channel(rgb.blue, visual->blue_mask);
}

void fill(Drawable drawable, GC gc, unsigned long pixel, int32_t x, int32_t y, int32_t width,
          int32_t height) {
    if (width <= 0 || height <= 0)
        return;
    XSetForeground(gX11Service.display, gc, pixel);
    XFillRectangle(gX11Service.display, drawable, gc, x, y, (unsigned)width, (unsigned)height);
}

} // namespace

void x11IconInset(int32_t width, int32_t height, int32_t* left, int32_t* top, int32_t* innerWidth,
                  int32_t* innerHeight) {
    iconPictureInset(width, height, left, top, innerWidth, innerHeight);
}

Pixmap x11IconPixmap(Window window, int32_t width, int32_t height, int depth, Visual* visual) {
    if (gX11Service.display == nullptr || width <= 0 || height <= 0)
        return 0;
    prepare();
    Display* d = gX11Service.display;
    int32_t left = 0, top = 0, w = 0, h = 0;
    x11IconInset(width, height, &left, &top, &w, &h);
    bool withAlpha = depth == 32;
    // With alpha the pixmap covers the whole window and its margin is transparent; without, it
    // is the picture alone and the margin is the tray's own background.
    int32_t pixmapWidth = withAlpha ? width : w, pixmapHeight = withAlpha ? height : h;
    int32_t originX = withAlpha ? 0 : left, originY = withAlpha ? 0 : top;
    if (pixmapWidth <= 0 || pixmapHeight <= 0)
        return 0;
    uint32_t* painted = (uint32_t*)malloc(sizeof(uint32_t) * (size_t)width * (size_t)height);
    if (visual == nullptr)
        visual = DefaultVisual(d, gX11Service.screen);
    XImage* image = XCreateImage(d, visual, (unsigned)depth, ZPixmap, 0, nullptr,
                                 (unsigned)pixmapWidth, (unsigned)pixmapHeight, 32, 0);
    if (image != nullptr)
        image->data = (char*)malloc((size_t)image->bytes_per_line * (size_t)pixmapHeight);
    if (painted == nullptr || image == nullptr || image->data == nullptr) {
        free(painted);
        if (image != nullptr)
            XDestroyImage(image);
        return 0;
    }
    paintIconPicture(painted, width, height);
    for (int32_t row = 0; row < pixmapHeight; ++row)
        for (int32_t column = 0; column < pixmapWidth; ++column) {
            uint32_t colour = painted[(originY + row) * width + originX + column];
            XPutPixel(image, column, row, withAlpha ? argbPixel(visual, colour) : inkPixel(colour));
        }
    free(painted);
    Pixmap pixmap =
        XCreatePixmap(d, window, (unsigned)pixmapWidth, (unsigned)pixmapHeight, (unsigned)depth);
    GC gc = XCreateGC(d, pixmap, 0, nullptr);
    XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, (unsigned)pixmapWidth, (unsigned)pixmapHeight);
    XFreeGC(d, gc);
    XDestroyImage(image); // frees the pixel data too
    return pixmap;
}

void x11TooltipSize(const char* text, int32_t* width, int32_t* height) {
    *width = 60;
    *height = 18;
    if (gX11Service.display == nullptr)
        return;
    prepare();
    if (gInk.font == nullptr)
        return;
    *width = XTextWidth(gInk.font, text, (int)strlen(text)) + 8;
    *height = gInk.font->ascent + gInk.font->descent + 6;
}

Pixmap x11TooltipPixmap(const char* text) {
    if (gX11Service.display == nullptr)
        return 0;
    prepare();
    Display* d = gX11Service.display;
    int32_t width = 0, height = 0;
    x11TooltipSize(text, &width, &height);
    Pixmap pixmap = XCreatePixmap(d, gX11Service.root, (unsigned)width, (unsigned)height,
                                  (unsigned)DefaultDepth(d, gX11Service.screen));
    GC gc = XCreateGC(d, pixmap, 0, nullptr);
    fill(pixmap, gc, gInk.tooltipBack, 0, 0, width, height);
    if (gInk.font != nullptr) {
        XSetFont(d, gc, gInk.font->fid);
        XSetForeground(d, gc, BlackPixel(d, gX11Service.screen));
        XDrawString(d, pixmap, gc, 4, 3 + gInk.font->ascent, text, (int)strlen(text));
    }
    XFreeGC(d, gc);
    return pixmap;
}

void x11ImageFree() {
    if (gX11Service.display != nullptr && gInk.font != nullptr)
        XFreeFont(gX11Service.display, gInk.font);
    gInk = Ink{};
}

// The display is gone: the font cannot be freed any more (that would talk to the server), so it
// is kept where it stays reachable, and nothing draws again.
XFontStruct* volatile gLostFont = nullptr;

void x11ImageForget() {
    gLostFont = gInk.font;
    gInk = Ink{};
}

/*
 * Paints a small window picture into a caller's pixel buffer by laying three rectangles over a
 * cleared background. iconPictureInset() fixes the centred square, and paintIconPicture() fills it
 * from the frame inwards, each later rectangle covering part of the one before.
 */
#include "platform/icon_picture.h"

namespace {

// The rectangle [x, x + w) x [y, y + h) of the picture, cut to the picture.
void fill(uint32_t* argb, int32_t width, int32_t height, uint32_t colour, int32_t x, int32_t y,
          int32_t w, int32_t h) {
    for (int32_t row = y < 0 ? 0 : y; row < y + h && row < height; ++row)
        for (int32_t column = x < 0 ? 0 : x; column < x + w && column < width; ++column)
            argb[row * width + column] = colour;
}

} // namespace

void iconPictureInset(int32_t width, int32_t height, int32_t* left, int32_t* top,
                      int32_t* innerWidth, int32_t* innerHeight) {
    int32_t side = width < height ? width : height;
    if (side < 0)
        side = 0;
    // For 22x16 the side is 16 and the margin 2, so the square starts at (5, 2) and is 12 wide.
    int32_t margin = side / 8;
    *left = (width - side) / 2 + margin;
    *top = (height - side) / 2 + margin;
    *innerWidth = *innerHeight = side - 2 * margin;
}

void paintIconPicture(uint32_t* argb, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0)
        return;
    for (int32_t i = 0; i < width * height; ++i)
        argb[i] = 0;
    int32_t x = 0, y = 0, w = 0, h = 0;
    iconPictureInset(width, height, &x, &y, &w, &h);
    int32_t side = width < height ? width : height;
    int32_t line = side / 16 > 1 ? side / 16 : 1; // the frame, in pixels
    int32_t bar = h / 4 > 2 ? h / 4 : 2;
    fill(argb, width, height, kIconFrame, x, y, w, h);
    fill(argb, width, height, kIconTitleBar, x + line, y + line, w - 2 * line, bar);
    fill(argb, width, height, kIconBody, x + line, y + line + bar, w - 2 * line,
         h - 2 * line - bar);
}

// The tray item's picture: the same generic application icon the X11 desktop draws (a window
// with a frame, a blue title bar and a white body inside a margin of 1/8), at the sizes hosts
// ask for most, as ARGB32 in network byte order. The margin stays transparent, so the panel's
// own background shows around it. Drawn once, into fixed storage.
#include <stdint.h>

#include "platform/wayland/wayland_state.h"

namespace {

constexpr int32_t kSizes[kTrayPixmapCount] = {16, 22, 24, 32, 48};
constexpr int32_t kTotalPixels = 16 * 16 + 22 * 22 + 24 * 24 + 32 * 32 + 48 * 48;

constexpr uint32_t kFrame = 0xFF202020;
constexpr uint32_t kTitleBar = 0xFF2050B0;
constexpr uint32_t kBody = 0xFFFFFFFF;

uint8_t gPixels[kTotalPixels * 4];
TrayPixmap gPixmaps[kTrayPixmapCount];
bool gDrawn = false;

void fill(uint8_t* picture, int32_t size, uint32_t argb, int32_t x, int32_t y, int32_t width,
          int32_t height) {
    for (int32_t row = y; row < y + height; ++row)
        for (int32_t column = x; column < x + width; ++column) {
            uint8_t* pixel = picture + 4 * (row * size + column);
            pixel[0] = (uint8_t)(argb >> 24);
            pixel[1] = (uint8_t)(argb >> 16);
            pixel[2] = (uint8_t)(argb >> 8);
            pixel[3] = (uint8_t)argb;
        }
}

void draw(uint8_t* picture, int32_t size) {
    int32_t margin = size / 8;
    int32_t w = size - 2 * margin;
    int32_t line = size >= 32 ? 2 : 1;
    int32_t bar = w / 4 > 2 ? w / 4 : 2;
    fill(picture, size, kFrame, margin, margin, w, w);
    fill(picture, size, kTitleBar, margin + line, margin + line, w - 2 * line, bar);
    fill(picture, size, kBody, margin + line, margin + line + bar, w - 2 * line,
         w - 2 * line - bar);
}

} // namespace

const TrayPixmap* trayPixmaps() {
    if (!gDrawn) {
        gDrawn = true;
        uint8_t* next = gPixels; // zero: transparent
        for (int32_t i = 0; i < kTrayPixmapCount; ++i) {
            draw(next, kSizes[i]);
            gPixmaps[i] = TrayPixmap{kSizes[i], next};
            next += 4 * kSizes[i] * kSizes[i];
        }
    }
    return gPixmaps;
}

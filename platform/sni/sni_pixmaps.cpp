// The StatusNotifierItem's picture (platform/icon_picture.h) at the sizes hosts ask for most, as
// ARGB32 in network byte order. The margin stays transparent, so the panel's own background shows
// around it. Drawn once, into fixed storage.
#include <stdint.h>

#include "platform/icon_picture.h"
#include "platform/sni/sni.h"

namespace {

constexpr int32_t kSizes[kSniPixmapCount] = {16, 22, 24, 32, 48};
constexpr int32_t kTotalPixels = 16 * 16 + 22 * 22 + 24 * 24 + 32 * 32 + 48 * 48;

uint32_t gPainted[48 * 48];
uint8_t gPixels[kTotalPixels * 4];
SniPixmap gPixmaps[kSniPixmapCount];
bool gDrawn = false;

} // namespace

const SniPixmap* sniPixmaps() {
    if (!gDrawn) {
        gDrawn = true;
        uint8_t* next = gPixels;
        for (int32_t i = 0; i < kSniPixmapCount; ++i) {
            int32_t size = kSizes[i];
            paintIconPicture(gPainted, size, size);
            for (int32_t p = 0; p < size * size; ++p) {
                next[4 * p] = (uint8_t)(gPainted[p] >> 24);
                next[4 * p + 1] = (uint8_t)(gPainted[p] >> 16);
                next[4 * p + 2] = (uint8_t)(gPainted[p] >> 8);
                next[4 * p + 3] = (uint8_t)gPainted[p];
            }
            gPixmaps[i] = SniPixmap{size, next};
            next += 4 * size * size;
        }
    }
    return gPixmaps;
}

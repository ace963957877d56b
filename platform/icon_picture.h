// The tray icon's picture, the same on every desktop: the generic application icon, a small
// window with a dark frame, a blue title bar and a white body, inside a transparent margin of 1/8
// of the size. Pure: it paints into the caller's storage and talks to no server.
#pragma once

#include <stdint.h>

// Its three colours, 0xAARRGGBB (fully opaque); 0 is the transparent margin.
constexpr uint32_t kIconFrame = 0xFF202020u;
constexpr uint32_t kIconTitleBar = 0xFF2050B0u;
constexpr uint32_t kIconBody = 0xFFFFFFFFu;

// Where the window picture lies inside an icon of width x height pixels (the margin is 1/8 of
// each side, rounded down).
void iconPictureInset(int32_t width, int32_t height, int32_t* left, int32_t* top,
                      int32_t* innerWidth, int32_t* innerHeight);

// Paints the icon into argb: width * height pixels, row by row from the top-left, each
// 0xAARRGGBB; the margin is 0. Nothing for a width or height of 0 or below.
void paintIconPicture(uint32_t* argb, int32_t width, int32_t height);

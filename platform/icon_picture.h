// The tray icon's picture, the same on every desktop: the generic application icon, a small
// window with a dark frame, a blue title bar and a white body. Pure: it paints into the caller's
// storage and talks to no server.
//
// Hosts give the icon boxes of every shape (GNOME Shell on X11 22x16, most trays 24x24, LXQt's
// proxy 128x128, which it then scales down). The picture is always a square, as large as the box's
// shorter side, centred in the box (an odd pixel left over goes to the right or the bottom), with
// a transparent margin of 1/8 of that side; whatever the box has beyond it is transparent too. So
// it is never squashed, and its frame, one pixel for every 16 of the side, is still a solid line
// after a host scales a large box down.
#pragma once

#include <stdint.h>

// Its three colours, 0xAARRGGBB (fully opaque); 0 is the transparent margin.
constexpr uint32_t kIconFrame = 0xFF202020u;
constexpr uint32_t kIconTitleBar = 0xFF2050B0u;
constexpr uint32_t kIconBody = 0xFFFFFFFFu;

// Where the window picture lies inside an icon of width x height pixels: a square (innerWidth ==
// innerHeight), centred.
void iconPictureInset(int32_t width, int32_t height, int32_t* left, int32_t* top,
                      int32_t* innerWidth, int32_t* innerHeight);

// Paints the icon into argb: width * height pixels, row by row from the top-left, each
// 0xAARRGGBB; everything outside the window picture is 0. Nothing for a width or height of 0 or
// below.
void paintIconPicture(uint32_t* argb, int32_t width, int32_t height);

// The tray icon's picture, painted without a server: margin, frame, title bar and body at the
// sizes trays give, square or not (always a square picture, centred), and nothing written outside
// the picture.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/icon_picture.h"

namespace {

// One letter per pixel: '.' margin, 'F' frame, 'T' title bar, 'B' body.
std::vector<std::string> picture(int32_t width, int32_t height) {
    int32_t pixels = width > 0 && height > 0 ? width * height : 0;
    std::vector<uint32_t> argb((size_t)pixels + 2, 0x12345678u);
    paintIconPicture(argb.data() + 1, width, height);
    EXPECT_EQ(argb.front(), 0x12345678u) << "written before the picture";
    EXPECT_EQ(argb.back(), 0x12345678u) << "written after the picture";
    std::vector<std::string> rows;
    for (int32_t y = 0; y < height && pixels > 0; ++y) {
        std::string row;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t p = argb[1 + (size_t)(y * width + x)];
            row += p == 0               ? '.'
                   : p == kIconFrame    ? 'F'
                   : p == kIconTitleBar ? 'T'
                   : p == kIconBody     ? 'B'
                                        : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(IconPictureTest, SixteenPixelsWholePicture) {
    // Margin 2, a frame of 1, a title bar of 3 rows (12 / 4), the body below it.
    EXPECT_EQ(picture(16, 16), (std::vector<std::string>{
                                   "................",
                                   "................",
                                   "..FFFFFFFFFFFF..",
                                   "..FTTTTTTTTTTF..",
                                   "..FTTTTTTTTTTF..",
                                   "..FTTTTTTTTTTF..",
                                   "..FBBBBBBBBBBF..",
                                   "..FBBBBBBBBBBF..",
                                   "..FBBBBBBBBBBF..",
                                   "..FBBBBBBBBBBF..",
                                   "..FBBBBBBBBBBF..",
                                   "..FBBBBBBBBBBF..",
                                   "..FBBBBBBBBBBF..",
                                   "..FFFFFFFFFFFF..",
                                   "................",
                                   "................",
                               }));
}

TEST(IconPictureTest, MarginFrameAndTitleBarAtEachSquareSize) {
    struct Case {
        int32_t size;
        int32_t margin; // each side
        int32_t line;   // frame width: one pixel for every 16 of the side
        int32_t bar;    // title bar rows
    };
    const Case cases[] = {
        {22, 2, 1, 4}, {24, 3, 1, 4},    {32, 4, 2, 6},
        {48, 6, 3, 9}, {128, 16, 8, 24}, // LXQt's proxy: scaled down to the panel, the frame stays
                                         // a solid line
        {8, 1, 1, 2},                    // small: the title bar keeps two rows
    };
    for (const Case& c : cases) {
        std::vector<std::string> rows = picture(c.size, c.size);
        std::string where = std::to_string(c.size);
        int32_t inner = c.size - 2 * c.margin;
        int32_t left = 0, top = 0, w = 0, h = 0;
        iconPictureInset(c.size, c.size, &left, &top, &w, &h);
        EXPECT_EQ(left, c.margin) << where;
        EXPECT_EQ(top, c.margin) << where;
        EXPECT_EQ(w, inner) << where;
        EXPECT_EQ(h, inner) << where;
        int32_t m = c.margin, far = c.margin + inner - 1;
        // Corners of the margin, of the frame, the frame's thickness on all four sides, the first
        // and last title bar row, the body.
        EXPECT_EQ(rows[0][0], '.') << where;
        EXPECT_EQ(rows[c.size - 1][c.size - 1], '.') << where;
        EXPECT_EQ(rows[m][m], 'F') << where;
        EXPECT_EQ(rows[far][far], 'F') << where;
        EXPECT_EQ(rows[m + c.line - 1][m + c.line], 'F') << where;
        EXPECT_EQ(rows[m + c.line][m + c.line - 1], 'F') << where;
        EXPECT_EQ(rows[far - c.line + 1][far - c.line], 'F') << where;
        EXPECT_EQ(rows[far - c.line][far - c.line + 1], 'F') << where;
        EXPECT_EQ(rows[m + c.line][m + c.line], 'T') << where;
        EXPECT_EQ(rows[m + c.line + c.bar - 1][far - c.line], 'T') << where;
        EXPECT_EQ(rows[m + c.line + c.bar][m + c.line], 'B') << where;
        EXPECT_EQ(rows[far - c.line][far - c.line], 'B') << where;
    }
}

// Whatever box a host gives, square or not, it holds the square picture of its shorter side,
// pixel for pixel, centred (an odd pixel over goes right or down), and nothing else: never
// squashed, no colour but the picture's.
TEST(IconPictureTest, AnyBoxHoldsTheSquarePictureCentred) {
    struct Case {
        int32_t width, height;
        int32_t x, y; // where the square lies
    };
    const Case cases[] = {
        {22, 16, 3, 0},   // GNOME Shell on X11
        {16, 22, 0, 3},   // a vertical panel's slot
        {24, 24, 0, 0},   // most trays
        {128, 128, 0, 0}, // LXQt's proxy
        {25, 24, 0, 0},   // one column over: on the right
        {30, 23, 3, 0},   // an odd difference: the spare column on the right
        {40, 3, 18, 0},   // a sliver
    };
    for (const Case& c : cases) {
        std::string where = std::to_string(c.width) + "x" + std::to_string(c.height);
        int32_t side = c.width < c.height ? c.width : c.height;
        std::vector<std::string> square = picture(side, side);
        std::vector<std::string> expected((size_t)c.height, std::string((size_t)c.width, '.'));
        for (int32_t row = 0; row < side; ++row)
            expected[(size_t)(c.y + row)].replace((size_t)c.x, (size_t)side, square[(size_t)row]);
        EXPECT_EQ(picture(c.width, c.height), expected) << where;
        int32_t left = 0, top = 0, w = 0, h = 0, margin = side / 8;
        iconPictureInset(c.width, c.height, &left, &top, &w, &h);
        EXPECT_EQ(left, c.x + margin) << where;
        EXPECT_EQ(top, c.y + margin) << where;
        EXPECT_EQ(w, side - 2 * margin) << where;
        EXPECT_EQ(h, side - 2 * margin) << where;
    }
}

TEST(IconPictureTest, TinyAndEmptySizesWriteOnlyTheirPixels) {
    EXPECT_EQ(picture(0, 0), std::vector<std::string>{});
    EXPECT_EQ(picture(-3, 5), std::vector<std::string>{});
    EXPECT_EQ(picture(1, 1), (std::vector<std::string>{"F"}));
    EXPECT_EQ(picture(2, 3), (std::vector<std::string>{"FF", "FF", ".."}));
}

} // namespace

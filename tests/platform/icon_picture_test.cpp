// The tray icon's picture, painted without a server: margin, frame, title bar and body at the
// sizes trays give, square or not, and nothing written outside the picture.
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

TEST(IconPictureTest, MarginFrameAndTitleBarAtEachSize) {
    struct Case {
        int32_t width, height;
        int32_t margin, marginY; // left and top margin
        int32_t line;            // frame width
        int32_t bar;             // title bar rows
    };
    const Case cases[] = {
        {22, 22, 2, 2, 1, 4}, {24, 24, 3, 3, 1, 4}, {32, 32, 4, 4, 2, 6},
        {48, 48, 6, 6, 2, 9}, {24, 16, 3, 2, 1, 3}, // a tray that gives a wide slot (trayer): each
                                                    // side on its own
        {8, 8, 1, 1, 1, 2},                         // small: the title bar keeps two rows
    };
    for (const Case& c : cases) {
        std::vector<std::string> rows = picture(c.width, c.height);
        std::string where = std::to_string(c.width) + "x" + std::to_string(c.height);
        int32_t innerW = c.width - 2 * c.margin, innerH = c.height - 2 * c.marginY;
        int32_t left = 0, top = 0, w = 0, h = 0;
        iconPictureInset(c.width, c.height, &left, &top, &w, &h);
        EXPECT_EQ(left, c.margin) << where;
        EXPECT_EQ(top, c.marginY) << where;
        EXPECT_EQ(w, innerW) << where;
        EXPECT_EQ(h, innerH) << where;
        // Corners of the margin, of the frame, the first and last title bar row, the body.
        EXPECT_EQ(rows[0][0], '.') << where;
        EXPECT_EQ(rows[c.height - 1][c.width - 1], '.') << where;
        EXPECT_EQ(rows[c.marginY][c.margin], 'F') << where;
        EXPECT_EQ(rows[c.marginY + innerH - 1][c.margin + innerW - 1], 'F') << where;
        EXPECT_EQ(rows[c.marginY + c.line - 1][c.margin + c.line], 'F') << where;
        EXPECT_EQ(rows[c.marginY + c.line][c.margin + c.line], 'T') << where;
        EXPECT_EQ(rows[c.marginY + c.line + c.bar - 1][c.margin + c.line], 'T') << where;
        EXPECT_EQ(rows[c.marginY + c.line + c.bar][c.margin + c.line], 'B') << where;
        EXPECT_EQ(rows[c.marginY + innerH - c.line - 1][c.margin + innerW - c.line - 1], 'B')
            << where;
        EXPECT_EQ(rows[c.marginY + innerH - c.line][c.margin + c.line], 'F') << where;
    }
}

TEST(IconPictureTest, TinyAndEmptySizesWriteOnlyTheirPixels) {
    EXPECT_EQ(picture(0, 0), std::vector<std::string>{});
    EXPECT_EQ(picture(-3, 5), std::vector<std::string>{});
    EXPECT_EQ(picture(1, 1), (std::vector<std::string>{"F"}));
    EXPECT_EQ(picture(3, 2), (std::vector<std::string>{"FFF", "FTF"}));
}

} // namespace

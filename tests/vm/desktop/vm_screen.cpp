// vm_screen: what the desktop guest's cases need to know of a QEMU screendump (binary PPM).
//
//     vm_screen find FILE X0 Y0 X1 Y1 RRGGBB TOLERANCE   # pixels of one colour in a region
//     vm_screen diff FILE1 FILE2 X0 Y0 X1 Y1             # pixels that differ in a region
//     vm_screen crop FILE X Y W H OUT                    # a part of the picture, as PPM
//
// find and diff print "X0 Y0 X1 Y1 COUNT": the bounding box (X1, Y1 inclusive) of the pixels
// found in the region [X0, X1) x [Y0, Y1) and how many there are; exit code 1 when there are none
// (find: every channel within TOLERANCE of the colour), 2 on a bad picture or argument.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string_view>
#include <vector>

namespace {

struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

bool readPicture(const char* path, Picture& picture) {
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return false;
    int width = 0, height = 0, maximum = 0;
    bool ok = fscanf(file, "P6 %d %d %d", &width, &height, &maximum) == 3 && fgetc(file) != EOF &&
              width > 0 && height > 0 && width <= 16384 && height <= 16384 && maximum == 255;
    if (ok) {
        picture.width = width;
        picture.height = height;
        picture.rgb.resize((size_t)width * (size_t)height * 3);
        ok = fread(picture.rgb.data(), 1, picture.rgb.size(), file) == picture.rgb.size();
    }
    fclose(file);
    return ok;
}

const uint8_t* pixel(const Picture& picture, int32_t x, int32_t y) {
    return &picture.rgb[((size_t)y * (size_t)picture.width + (size_t)x) * 3];
}

int32_t number(const char* text) {
    return (int32_t)strtol(text, nullptr, 0);
}

struct Box {
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1, count = 0;
};

void add(Box& box, int32_t x, int32_t y) {
    if (box.count == 0 || x < box.x0)
        box.x0 = x;
    if (box.count == 0 || y < box.y0)
        box.y0 = y;
    if (x > box.x1)
        box.x1 = x;
    if (y > box.y1)
        box.y1 = y;
    ++box.count;
}

int print(const Box& box) {
    if (box.count == 0)
        return 1;
    printf("%d %d %d %d %d\n", (int)box.x0, (int)box.y0, (int)box.x1, (int)box.y1, (int)box.count);
    return 0;
}

int32_t difference(uint8_t a, uint8_t b) {
    return a > b ? a - b : b - a;
}

} // namespace

int main(int argc, char** argv) {
    Picture first, second;
    std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "find" && argc == 9 && readPicture(argv[2], first)) {
        int32_t x0 = number(argv[3]), y0 = number(argv[4]), x1 = number(argv[5]),
                y1 = number(argv[6]), tolerance = number(argv[8]);
        uint32_t colour = (uint32_t)strtoul(argv[7], nullptr, 16);
        uint8_t want[3] = {(uint8_t)(colour >> 16), (uint8_t)(colour >> 8), (uint8_t)colour};
        Box box;
        for (int32_t y = y0 < 0 ? 0 : y0; y < y1 && y < first.height; ++y)
            for (int32_t x = x0 < 0 ? 0 : x0; x < x1 && x < first.width; ++x) {
                const uint8_t* p = pixel(first, x, y);
                if (difference(p[0], want[0]) <= tolerance &&
                    difference(p[1], want[1]) <= tolerance &&
                    difference(p[2], want[2]) <= tolerance)
                    add(box, x, y);
            }
        return print(box);
    }
    if (command == "diff" && argc == 8 && readPicture(argv[2], first) &&
        readPicture(argv[3], second) && first.width == second.width &&
        first.height == second.height) {
        int32_t x0 = number(argv[4]), y0 = number(argv[5]), x1 = number(argv[6]),
                y1 = number(argv[7]);
        Box box;
        for (int32_t y = y0 < 0 ? 0 : y0; y < y1 && y < first.height; ++y)
            for (int32_t x = x0 < 0 ? 0 : x0; x < x1 && x < first.width; ++x) {
                const uint8_t* p = pixel(first, x, y);
                const uint8_t* q = pixel(second, x, y);
                if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2])
                    add(box, x, y);
            }
        return print(box);
    }
    if (command == "crop" && argc == 8 && readPicture(argv[2], first)) {
        int32_t x = number(argv[3]), y = number(argv[4]), w = number(argv[5]), h = number(argv[6]);
        if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > first.width || y + h > first.height)
            return 2;
        FILE* out = fopen(argv[7], "wb");
        if (out == nullptr)
            return 2;
        fprintf(out, "P6\n%d %d\n255\n", (int)w, (int)h);
        for (int32_t row = y; row < y + h; ++row)
            fwrite(pixel(first, x, row), 1, (size_t)w * 3, out);
        return fclose(out) == 0 ? 0 : 2;
    }
    fprintf(stderr, "usage: vm_screen find|diff|crop ... (see the source)\n");
    return 2;
}

/*
 * Trims pictures and draws them into a larger one. opaque_bounds finds the box worth keeping, in
 * the form crop takes, and draw_extruded copies a picture into a canvas. They reach the pixels
 * through pixel(), which checks no bounds, so each caller has to keep its coordinates inside the
 * picture.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "image.h"

namespace tarvo::cli {
namespace {

const uint8_t* pixel(const image& picture, int x, int y) {
    return &picture.rgba[(static_cast<size_t>(y) * static_cast<size_t>(picture.width) +
                          static_cast<size_t>(x)) *
                         4];
}

// Shares the const version's arithmetic. Casting const away is allowed here because picture itself
// came in as non-const.
uint8_t* pixel(image& picture, int x, int y) {
    return const_cast<uint8_t*>(pixel(static_cast<const image&>(picture), x, y));
}

bool row_is_clear(const image& picture, int y) {
    for (int x = 0; x < picture.width; ++x) {
        if (pixel(picture, x, y)[3] != 0) return false;
    }
    return true;
}

// top is included, bottom is not.
bool column_is_clear(const image& picture, int x, int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
        if (pixel(picture, x, y)[3] != 0) return false;
    }
    return true;
}

}  // namespace

// Moves each side inwards until it meets a pixel whose alpha is not 0. In a 4x4 picture with only
// (1, 2) and (2, 2) visible, top stops at 2, bottom at 3, left at 1 and right at 3, giving the box
// {1, 2, 2, 1}.
pixel_box opaque_bounds(const image& picture) {
    int top = 0;
    int bottom = picture.height;
    while (top < bottom && row_is_clear(picture, top)) ++top;
    // Past this point some row has a visible pixel, which is what stops the three loops below;
    // they have no bounds test of their own.
    if (top == bottom) return pixel_box{0, 0, 1, 1};
    while (row_is_clear(picture, bottom - 1)) --bottom;
    int left = 0;
    int right = picture.width;
    while (column_is_clear(picture, left, top, bottom)) ++left;
    while (column_is_clear(picture, right - 1, top, bottom)) --right;
    return pixel_box{left, top, right - left, bottom - top};
}

image crop(const image& picture, const pixel_box& box) {
    image out;
    out.width = box.w;
    out.height = box.h;
    out.rgba.resize(static_cast<size_t>(box.w) * static_cast<size_t>(box.h) * 4);
    // Rows are contiguous, so each is one copy. box must lie wholly inside picture.
    for (int y = 0; y < box.h; ++y) {
        std::memcpy(pixel(out, 0, y), pixel(picture, box.x, box.y + y),
                    static_cast<size_t>(box.w) * 4);
    }
    return out;
}

// row and column count in picture's coordinates and run extrude past each side; clamping them
// repeats the edge. With a width of 8 and extrude 2, column runs from -2 to 9: -2 and -1 read
// column 0, 8 and 9 read column 7.
void draw_extruded(image& canvas, const image& picture, int x, int y, int extrude) {
    for (int row = -extrude; row < picture.height + extrude; ++row) {
        const int cy = y + row;
        if (cy < 0 || cy >= canvas.height) continue;
        const int source_y = std::min(std::max(row, 0), picture.height - 1);
        for (int column = -extrude; column < picture.width + extrude; ++column) {
            const int cx = x + column;
            if (cx < 0 || cx >= canvas.width) continue;
            const int source_x = std::min(std::max(column, 0), picture.width - 1);
            // Replaces the canvas pixel, alpha included, without blending: transparent pixels
            // overwrite too.
            std::memcpy(pixel(canvas, cx, cy), pixel(picture, source_x, source_y), 4);
        }
    }
}

}  // namespace tarvo::cli

// Pictures in and out of the atlas command: stb_image reads PNG, JPEG and
// TGA, stb_image_write writes PNG. The stb code lives in image.cpp alone;
// the pixel work of the atlas (trimming, drawing) in image_edit.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::cli {

struct image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

// false, with the decoder's reason, when bytes are not a picture it reads.
bool decode_image(const std::string& bytes, image& out, std::string& reason);

// The PNG file of the picture; empty when it cannot be encoded.
std::string encode_png(const image& picture);

struct pixel_box {
    int x;
    int y;
    int w;
    int h;
};

// The smallest box that holds every pixel with some opacity; for a picture
// that is transparent throughout, its top-left pixel (a sprite keeps a
// place in the atlas and a size, however empty).
pixel_box opaque_bounds(const image& picture);

image crop(const image& picture, const pixel_box& box);

// Draws picture with its top-left pixel at (x, y), and its edge pixels
// repeated extrude times around it (so that filtering at the edge samples
// the sprite, not its neighbours). Whatever falls outside canvas is left
// out.
void draw_extruded(image& canvas, const image& picture, int x, int y, int extrude);

}  // namespace tarvo::cli

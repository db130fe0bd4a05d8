// Pictures in and out of the atlas command: stb_image reads PNG, JPEG and
// TGA, stb_image_write writes PNG. The stb code lives in image.cpp alone.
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

}  // namespace tarvo::cli

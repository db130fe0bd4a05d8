// The only translation unit that compiles stb's implementations (built
// without warnings: the headers are not ours to fix).
#include "image.h"

#include <climits>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#include "stb_image.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include "stb_image_write.h"

namespace tarvo::cli {

// Turns a whole file held in memory into RGBA rows. On failure, reason is set and out keeps what
// it held before.
bool decode_image(const std::string& bytes, image& out, std::string& reason) {
    // stb takes the length as an int, so a larger size would not survive the cast below.
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
        reason = "too large";
        return false;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    // The final 4 asks for four channels whatever the file stores, which is what image::rgba
    // expects. channels receives the file's own count and is not used.
    stbi_uc* pixels =
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                              static_cast<int>(bytes.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) {
        // The decoder's own words ("outofdata") tell a user nothing.
        const bool known =
            bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 || bytes.compare(0, 2, "\xFF\xD8") == 0;
        // A PNG or JPEG signature at the start means the right kind of file with bad contents. A
        // TGA has no such signature, so one that fails gets the second message.
        reason = known ? "damaged or cut short" : "not a PNG, JPEG or TGA file";
        return false;
    }
    out.width = width;
    out.height = height;
    // Widening to size_t before multiplying keeps the byte count from overflowing int. The pixels
    // are copied because the buffer belongs to stb and goes back through stbi_image_free.
    out.rgba.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    stbi_image_free(pixels);
    return true;
}

// stb's write callback: context is the string that encode_png passes, and each call adds to its
// end.
static void append_bytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<size_t>(size));
}

std::string encode_png(const image& picture) {
    std::string png;
    // The last argument is the bytes from one row to the next, width * 4 because rgba has no
    // padding between rows. A result of 0 means failure, passed on as an empty string.
    if (stbi_write_png_to_func(append_bytes, &png, picture.width, picture.height, 4,
                               picture.rgba.data(), picture.width * 4) == 0) {
        return std::string();
    }
    return png;
}

}  // namespace tarvo::cli

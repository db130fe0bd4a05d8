// tarvo atlas: the images land where the library's packer puts them, pixel
// for pixel, and what does not fit is reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/tool_runner.h"
#include "image.h"
#include "json.h"
#include "support/temp_dir.h"
#include "tarvo/tarvo.h"

namespace {

using tarvo::cli::image;
using tarvo_test::read_whole_file;
using tarvo_test::run_tool;
using tarvo_test::temp_dir;
using tarvo_test::write_file;
namespace json = tarvo::cli::json;

// Every pixel tells which image and which of its pixels it is.
uint32_t pixel_of(int id, int x, int y) {
    return static_cast<uint32_t>(40 * id + 10) | static_cast<uint32_t>((x * 7) & 255) << 8 |
           static_cast<uint32_t>((y * 11) & 255) << 16 | 0xFF000000u;
}

image generated(int id, int w, int h) {
    image picture;
    picture.width = w;
    picture.height = h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = pixel_of(id, x, y);
            for (int k = 0; k < 4; ++k) picture.rgba.push_back(static_cast<uint8_t>(p >> (8 * k)));
        }
    }
    return picture;
}

// An uncompressed 32-bit TGA, rows from the top: a second format that the
// test writes by hand rather than through the tool's own encoder.
std::string tga_of(const image& picture) {
    std::string out(18, '\0');
    out[2] = 2;  // true colour, uncompressed
    out[12] = static_cast<char>(picture.width & 255);
    out[13] = static_cast<char>(picture.width >> 8);
    out[14] = static_cast<char>(picture.height & 255);
    out[15] = static_cast<char>(picture.height >> 8);
    out[16] = 32;
    out[17] = 0x28;  // top-left origin, 8 bits of alpha
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        out += static_cast<char>(picture.rgba[i + 2]);
        out += static_cast<char>(picture.rgba[i + 1]);
        out += static_cast<char>(picture.rgba[i]);
        out += static_cast<char>(picture.rgba[i + 3]);
    }
    return out;
}

uint32_t at(const image& picture, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * picture.width + x) * 4;
    return picture.rgba[i] | picture.rgba[i + 1] << 8 | picture.rgba[i + 2] << 16 |
           static_cast<uint32_t>(picture.rgba[i + 3]) << 24;
}

struct sprite {
    std::string file;
    int w, h;
};

const std::vector<sprite> sprites = {
    {"a.png", 20, 10}, {"b.tga", 8, 8}, {"c.png", 16, 30}, {"d.png", 33, 5}, {"e.png", 1, 1}};

class Atlas : public ::testing::TestWithParam<int> {};

TEST_P(Atlas, PixelsSitWhereThePackerPlacesThem) {
    const int method = GetParam();
    const int side = 128;
    const int spacing = 2;
    temp_dir dir;
    std::vector<std::string> args{"atlas",
                                  "--size",
                                  "128x128",
                                  "--method",
                                  std::to_string(method),
                                  "--spacing",
                                  std::to_string(spacing),
                                  "-o",
                                  dir.file("atlas.png"),
                                  "--json",
                                  dir.file("layout.json"),
                                  "--svg",
                                  dir.file("layout.svg")};
    std::vector<pack_item> items;
    for (size_t i = 0; i < sprites.size(); ++i) {
        const image picture = generated(static_cast<int>(i), sprites[i].w, sprites[i].h);
        const bool tga = sprites[i].file.find(".tga") != std::string::npos;
        write_file(dir.file(sprites[i].file),
                   tga ? tga_of(picture) : tarvo::cli::encode_png(picture));
        args.push_back(dir.file(sprites[i].file));
        items.push_back(pack_item{static_cast<int32_t>(i), 0, 0, 0, sprites[i].w, sprites[i].h});
    }
    const auto result = run_tool(args);
    ASSERT_EQ(result.status, 0) << result.err;

    // The same items through the library's packer directly.
    rect_packer* packer = rectpack_create(side, side, spacing);
    rectpack_setmethod(packer, method);
    int32_t count = static_cast<int32_t>(items.size());
    ASSERT_EQ(rectpack_pack(packer, items.data(), &count), 1);
    rectpack_delete(packer);

    const json::value layout = json::parse(read_whole_file(dir.file("layout.json")));
    EXPECT_EQ(layout.member("width")->integer, side);
    ASSERT_EQ(layout.member("images")->items.size(), sprites.size());
    EXPECT_TRUE(layout.member("unplaced")->items.empty());
    image atlas;
    std::string reason;
    ASSERT_TRUE(tarvo::cli::decode_image(read_whole_file(dir.file("atlas.png")), atlas, reason));
    ASSERT_EQ(atlas.width, side);
    ASSERT_EQ(atlas.height, side);
    std::vector<bool> covered(side * side, false);
    const std::string svg = read_whole_file(dir.file("layout.svg"));
    for (size_t i = 0; i < sprites.size(); ++i) {
        const json::value& entry = layout.member("images")->items[i];
        const int x = static_cast<int>(entry.member("x")->integer);
        const int y = static_cast<int>(entry.member("y")->integer);
        EXPECT_EQ(entry.member("name")->text, dir.file(sprites[i].file));
        EXPECT_EQ(x, items[i].x) << sprites[i].file;
        EXPECT_EQ(y, items[i].y) << sprites[i].file;
        EXPECT_EQ(entry.member("w")->integer, sprites[i].w);
        EXPECT_EQ(entry.member("h")->integer, sprites[i].h);
        EXPECT_NE(svg.find("<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\""),
                  std::string::npos);
        for (int py = 0; py < sprites[i].h; ++py) {
            for (int px = 0; px < sprites[i].w; ++px) {
                ASSERT_EQ(at(atlas, x + px, y + py), pixel_of(static_cast<int>(i), px, py))
                    << sprites[i].file << " pixel " << px << "," << py;
                covered[(y + py) * side + x + px] = true;
            }
        }
    }
    for (int p = 0; p < side * side; ++p) {
        if (!covered[p]) {
            ASSERT_EQ(at(atlas, p % side, p / side), 0u) << "pixel " << p;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, Atlas, ::testing::Values(0, 1, 2, 3));

TEST(AtlasMisfit, ListsWhatDidNotFitAndKeepsTheRest) {
    temp_dir dir;
    write_file(dir.file("wide.png"), tarvo::cli::encode_png(generated(0, 100, 4)));
    write_file(dir.file("small.png"), tarvo::cli::encode_png(generated(1, 4, 4)));
    const auto result =
        run_tool({"atlas", "-s", "32x32", dir.file("wide.png"), dir.file("small.png"), "-o",
                  dir.file("atlas.png"), "-j", dir.file("layout.json")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "tarvo atlas: 1 of 2 images did not fit in 32x32: " + dir.file("wide.png") + "\n");
    const json::value layout = json::parse(read_whole_file(dir.file("layout.json")));
    ASSERT_EQ(layout.member("unplaced")->items.size(), 1u);
    EXPECT_EQ(layout.member("unplaced")->items[0].text, dir.file("wide.png"));
    ASSERT_EQ(layout.member("images")->items.size(), 1u);
    image atlas;
    std::string reason;
    ASSERT_TRUE(tarvo::cli::decode_image(read_whole_file(dir.file("atlas.png")), atlas, reason));
    EXPECT_EQ(at(atlas, 0, 0), pixel_of(1, 0, 0));
}

}  // namespace

// tarvo atlas: the images land where the library's packer puts them, pixel
// for pixel; trimming, extrusion, borders, automatic and power-of-two
// sheets, pages and shared duplicates keep every sprite's pixels exact and
// apart; what does not fit is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "atlas_write.h"
#include "cli/tool_runner.h"
#include "image.h"
#include "support/temp_dir.h"
#include "tarvo/tarvo.h"

namespace {

using nlohmann::json;
using tarvo::cli::image;
using tarvo_test::read_whole_file;
using tarvo_test::run_tool;
using tarvo_test::temp_dir;
using tarvo_test::write_file;

// Every pixel tells which image and which of its pixels it is.
uint32_t pixel_of(int id, int x, int y) {
    // The terms fill red, green, blue and alpha from the lowest byte up: id 1 at x 2, y 3 gives
    // red 50, green 14, blue 33. Ids 0 to 6 keep the first term within the red byte (at most 250).
    // Alpha is 255, so a drawn pixel never equals the 0 that the tests expect of empty places.
    return static_cast<uint32_t>(40 * id + 10) | static_cast<uint32_t>((x * 7) & 255) << 8 |
           static_cast<uint32_t>((y * 11) & 255) << 16 | 0xFF000000u;
}

// Writes p lowest byte first, so red lands at the lowest index; at() reads it back the same way.
// There is no bounds check: x and y must lie inside the picture, and rgba must already have its
// full size.
void set(image& picture, int x, int y, uint32_t p) {
    // The cast comes first so that the row product is computed in size_t rather than in int.
    const size_t i = (static_cast<size_t>(y) * picture.width + x) * 4;
    for (int k = 0; k < 4; ++k) picture.rgba[i + k] = static_cast<uint8_t>(p >> (8 * k));
}

// The inverse of set(), with the same demand that x and y lie inside the picture.
uint32_t at(const image& picture, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * picture.width + x) * 4;
    // A byte is promoted to int before a shift, so the alpha byte is cast first: shifted by 24 as
    // an int, it would reach the sign bit.
    return picture.rgba[i] | picture.rgba[i + 1] << 8 | picture.rgba[i + 2] << 16 |
           static_cast<uint32_t>(picture.rgba[i + 3]) << 24;
}

// A w x h picture, transparent but for an opaque box of its own pixels.
image generated(int id, int w, int h, tarvo::cli::pixel_box opaque) {
    image picture;
    picture.width = w;
    picture.height = h;
    // All bytes start at zero, which makes whatever lies outside the opaque box read as exactly 0
    // through at().
    picture.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
    // A box of zero width or height runs no step and leaves the picture wholly transparent. The
    // box must lie inside the picture, as set() does not check.
    for (int y = opaque.y; y < opaque.y + opaque.h; ++y) {
        // The colour depends on the position in the canvas, not in the box. Two canvases of
        // different size with the same id and the same box therefore hold equal pixels inside it.
        for (int x = opaque.x; x < opaque.x + opaque.w; ++x) set(picture, x, y, pixel_of(id, x, y));
    }
    return picture;
}

// The box covers the whole canvas, so trimming finds nothing to cut from such a picture.
image generated(int id, int w, int h) { return generated(id, w, h, {0, 0, w, h}); }

// An uncompressed 32-bit TGA, rows from the top: a second format that the
// test writes by hand rather than through the tool's own encoder.
std::string tga_of(const image& picture) {
    // The header is 18 bytes, and those left at zero mean no image id, no colour map and an origin
    // of 0,0. Pixel data follows directly.
    std::string out(18, '\0');
    out[2] = 2;  // true colour, uncompressed
    // Width and height are 16-bit values, low byte first: 300 would be stored as 44, then 1.
    out[12] = static_cast<char>(picture.width & 255);
    out[13] = static_cast<char>(picture.width >> 8);
    out[14] = static_cast<char>(picture.height & 255);
    out[15] = static_cast<char>(picture.height >> 8);
    out[16] = 32;
    out[17] = 0x28;  // top-left origin, 8 bits of alpha
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        // TGA keeps its pixels as blue, green, red, alpha, so the first and third bytes of the
        // RGBA source change places.
        out += static_cast<char>(picture.rgba[i + 2]);
        out += static_cast<char>(picture.rgba[i + 1]);
        out += static_cast<char>(picture.rgba[i]);
        out += static_cast<char>(picture.rgba[i + 3]);
    }
    return out;
}

image decoded(const std::string& path) {
    image picture;
    std::string reason;
    // A fatal ASSERT cannot be used in a function that returns a value. After a failed decode the
    // test goes on with whatever the picture holds, which is why callers check sizes or pixels
    // themselves.
    EXPECT_TRUE(tarvo::cli::decode_image(read_whole_file(path), picture, reason))
        << path << ": " << reason;
    return picture;
}

struct sprite {
    std::string file;
    int w, h;
};

// The index in this list serves as the image id, as the id of the packer item and as the expected
// position in the layout. The sizes differ widely, down to a single pixel, and one entry goes
// through the TGA reader.
const std::vector<sprite> sprites = {
    {"a.png", 20, 10}, {"b.tga", 8, 8}, {"c.png", 16, 30}, {"d.png", 33, 5}, {"e.png", 1, 1}};

// The parameter is the packer method number, given both to the tool and to the library.
class Atlas : public ::testing::TestWithParam<int> {};

// In the order given, each picture takes its size and the spacing as the
// packer's block, in a sheet one spacing larger (that spacing falls off the
// right and bottom edges).
TEST_P(Atlas, PixelsSitWhereThePackerPlacesThem) {
    const int method = GetParam();
    const int side = 128;
    const int spacing = 2;
    temp_dir dir;
    // With --sort none the tool takes the files in argument order, the same order in which items
    // is filled below. Another order could hand the packer a different sequence, and the positions
    // would no longer be comparable.
    std::vector<std::string> args{"atlas",
                                  "--size",
                                  "128x128",
                                  "--method",
                                  std::to_string(method),
                                  "--spacing",
                                  std::to_string(spacing),
                                  "--sort",
                                  "none",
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
        // The block is the sprite plus one spacing on the right and below: a.png, 20x10, is packed
        // as 22x12.
        items.push_back(pack_item{static_cast<int32_t>(i), 0, 0, 0, sprites[i].w + spacing,
                                  sprites[i].h + spacing});
    }
    const auto result = run_tool(args);
    ASSERT_EQ(result.status, 0) << result.err;

    // A 130x130 area lets a block's spacing hang over the 128 pixel sheet. The 33 wide d.png makes
    // a block of 35, which may start at x 95 and end at 130, while its pixels end at 128.
    rect_packer* packer = rectpack_create(side + spacing, side + spacing, 0);
    rectpack_setmethod(packer, method);
    int32_t count = static_cast<int32_t>(items.size());
    // This run writes the expected x and y into items, so the test must stop here if it fails.
    ASSERT_EQ(rectpack_pack(packer, items.data(), &count), 1);
    // The positions now stand in items, which the test owns, so the packer is no longer needed for
    // the comparison.
    rectpack_delete(packer);

    const json layout = json::parse(read_whole_file(dir.file("layout.json")));
    EXPECT_EQ(layout["width"], side);
    ASSERT_EQ(layout["images"].size(), sprites.size());
    EXPECT_TRUE(layout["unplaced"].empty());
    const image atlas = decoded(dir.file("atlas.png"));
    ASSERT_EQ(atlas.width, side);
    ASSERT_EQ(atlas.height, side);
    // Marks only the sprites' own pixels, row by row. The spacing between them stays unmarked and
    // so must turn out transparent in the last loop.
    std::vector<bool> covered(side * side, false);
    const std::string svg = read_whole_file(dir.file("layout.svg"));
    for (size_t i = 0; i < sprites.size(); ++i) {
        const json& entry = layout["images"][i];
        const int x = entry["x"];
        const int y = entry["y"];
        EXPECT_EQ(entry["name"], dir.file(sprites[i].file));
        EXPECT_EQ(x, items[i].x) << sprites[i].file;
        EXPECT_EQ(y, items[i].y) << sprites[i].file;
        EXPECT_EQ(entry["w"], sprites[i].w);
        EXPECT_EQ(entry["h"], sprites[i].h);
        // This is a plain text search, so it depends on x and y being the first attributes of the
        // rect, in that order and with this quoting.
        EXPECT_NE(svg.find("<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\""),
                  std::string::npos);
        for (int py = 0; py < sprites[i].h; ++py) {
            for (int px = 0; px < sprites[i].w; ++px) {
                // The assertion is fatal so that one misplaced sprite gives one message instead of
                // one for each of its pixels.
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

// Sprites as a game has them: transparent borders, one drawn twice under
// two names, one with nothing in it, sizes all over.
struct sprite_file {
    std::string name;
    image picture;
};

// Builds 19 files. The two heroes are equal as they stand, which leaves 18 stored frames without
// trimming; with it the two coins also become one 10x10 frame, leaving 17. Adding another
// duplicate here changes the count that EveryNameKeepsItsPixels expects.
std::vector<sprite_file> game_sprites() {
    std::vector<sprite_file> out;
    out.push_back({"hero.png", generated(1, 40, 50, {6, 4, 28, 44})});
    out.push_back({"hero_copy.png", generated(1, 40, 50, {6, 4, 28, 44})});
    out.push_back({"coin.png", generated(2, 16, 16, {3, 3, 10, 10})});
    out.push_back({"wall.png", generated(3, 64, 20)});
    out.push_back({"pole.png", generated(4, 9, 60, {4, 0, 1, 60})});
    out.push_back({"empty.png", generated(5, 12, 12, {0, 0, 0, 0})});
    // Same pixels as the coin once trimmed, from another canvas.
    out.push_back({"coin_big.png", generated(2, 24, 20, {3, 3, 10, 10})});
    // The tiles go from 10x30 to 43x8, each with a transparent rim one pixel wide: the last one's
    // box is 41x6. Their differing sizes keep them from being taken for duplicates.
    for (int i = 0; i < 12; ++i) {
        out.push_back({"tile" + std::to_string(i) + ".png",
                       generated(10 + i, 10 + 3 * i, 30 - 2 * i, {1, 1, 8 + 3 * i, 28 - 2 * i})});
    }
    return out;
}

// One run of the tool and what to check it against. The numbers must repeat what the options ask
// for, since the checks read border, spacing and extrude from here and not from the option
// strings.
struct sheet_case {
    // Becomes the test's name, so it may hold only letters, digits and underscores.
    const char* what;
    std::vector<std::string> options;
    int border, spacing, extrude;
    // Whether the pictures must spread over more than one page.
    bool pages;
};

class AtlasSheets : public ::testing::TestWithParam<sheet_case> {};

// Compares whole strings by content. An option must stand as its own element, apart from its
// value: "--max-size=72x72" would not be found as "--max-size".
bool has(const std::vector<std::string>& options, const char* option) {
    return std::find(options.begin(), options.end(), option) != options.end();
}

// A page as drawn, and which stored frame claims each of its pixels (-1:
// none, so it must stay transparent).
struct drawn_page {
    image picture;
    // Uses the same row by row index as the picture, with one entry per pixel rather than four.
    std::vector<int> owner;
};

// Decodes the pages in layout order, so that an entry's page number indexes the result. A mismatch
// in name or size is recorded without stopping, because the function returns a value.
std::vector<drawn_page> pages_of(const json& layout, const temp_dir& dir, const sheet_case& c) {
    std::vector<drawn_page> pages;
    for (size_t p = 0; p < layout["pages"].size(); ++p) {
        // With --max-size the file names carry the page number, counted from 0; otherwise the name
        // is the one given to -o. The layout lies in the same folder, so the link is the bare file
        // name.
        const std::string png = has(c.options, "--max-size")
                                    ? tarvo::cli::numbered_file("atlas.png", static_cast<int>(p))
                                    : std::string("atlas.png");
        EXPECT_EQ(layout["pages"][p]["image"], png);
        image picture = decoded(dir.file(png));
        EXPECT_EQ(layout["pages"][p]["width"], picture.width);
        EXPECT_EQ(layout["pages"][p]["height"], picture.height);
        if (has(c.options, "--pot")) {
            // A power of two has a single bit set, so clearing the lowest set bit leaves 0: 64 &
            // 63 is 0, while 72 & 71 is 64.
            EXPECT_EQ(picture.width & (picture.width - 1), 0);
            EXPECT_EQ(picture.height & (picture.height - 1), 0);
        }
        // The count is taken before the picture is moved into the page on the next line.
        const size_t pixels = static_cast<size_t>(picture.width) * picture.height;
        pages.push_back(drawn_page{std::move(picture), std::vector<int>(pixels, -1)});
    }
    return pages;
}

// The frame's pixels and their extrusion are the source's, inside the
// border.
::testing::AssertionResult drawn_as_source(const json& entry, const image& source,
                                           const image& sheet, const sheet_case& c) {
    const int x = entry["x"], y = entry["y"], w = entry["w"], h = entry["h"];
    const int ox = entry["offset_x"], oy = entry["offset_y"], e = c.extrude;
    // The extrusion counts as part of the frame here: with border 3 and extrude 2, x must be at
    // least 5, and the frame must end at least 5 pixels before the right edge.
    if (x - e < c.border || y - e < c.border || x + w + e > sheet.width - c.border ||
        y + h + e > sheet.height - c.border) {
        return ::testing::AssertionFailure() << entry << " reaches into the border";
    }
    for (int py = -e; py < h + e; ++py) {
        for (int px = -e; px < w + e; ++px) {
            // Clamping sends a place in the extrusion to the nearest pixel of the frame, then the
            // offset leads to the source canvas. With w 10, px -2 reads column 0 and px 11 reads
            // column 9; the corners repeat the corner pixel. It needs w and h of at least 1, which
            // holds even for an empty picture, as that keeps a 1x1 frame.
            const int sx = ox + std::clamp(px, 0, w - 1);
            const int sy = oy + std::clamp(py, 0, h - 1);
            if (at(sheet, x + px, y + py) != at(source, sx, sy)) {
                return ::testing::AssertionFailure() << entry << " pixel " << px << "," << py;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The frame with its extrusion and the spacing right and below it.
::testing::AssertionResult claim(drawn_page& page, const json& entry, int id, const sheet_case& c) {
    const int x = entry["x"], y = entry["y"], w = entry["w"], h = entry["h"], e = c.extrude;
    // Spacing may fall off the right and bottom edges of the page, so the loops stop there. A
    // frame 10 wide with extrude 2 and spacing 1 claims up to 15 columns. The left and top need no
    // such test, because drawn_as_source() has already refused frames that reach out there.
    for (int py = -e; py < h + e + c.spacing && y + py < page.picture.height; ++py) {
        for (int px = -e; px < w + e + c.spacing && x + px < page.picture.width; ++px) {
            int& cell = page.owner[static_cast<size_t>(y + py) * page.picture.width + x + px];
            // A cell claimed earlier means that two frames, or one frame and another's padding,
            // share a pixel. The message names the number of the earlier frame.
            if (cell != -1) return ::testing::AssertionFailure() << entry << " overlaps " << cell;
            cell = id;
        }
    }
    return ::testing::AssertionSuccess();
}

// For every page and every name: the pixels sit where the layout says, the
// extrusion repeats the edge, nothing overlaps or reaches into the border,
// and all outside the sprites is transparent.
TEST_P(AtlasSheets, EveryNameKeepsItsPixels) {
    const sheet_case& c = GetParam();
    temp_dir dir;
    const std::vector<sprite_file> files = game_sprites();
    std::vector<std::string> args{"atlas", "-o", dir.file("atlas.png"), "--json",
                                  dir.file("layout.json")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // Holds pointers into files, which therefore must not change or go away while the map is in
    // use.
    std::map<std::string, const image*> by_name;
    for (const sprite_file& f : files) {
        write_file(dir.file(f.name), tarvo::cli::encode_png(f.picture));
        args.push_back(dir.file(f.name));
        by_name[dir.file(f.name)] = &f.picture;
    }
    const auto result = run_tool(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const json layout = json::parse(read_whole_file(dir.file("layout.json")));
    // The layout lists one entry per file name, even where several names share a frame.
    ASSERT_EQ(layout["images"].size(), files.size());
    EXPECT_EQ(layout["pages"].size() > 1, c.pages);
    std::vector<drawn_page> pages = pages_of(layout, dir, c);
    std::map<std::tuple<int, int, int>, int> frames;  // page, x, y -> frame number
    for (const json& entry : layout["images"]) {
        // at() throws for a name that was not passed in, which ends the test instead of comparing
        // with a wrong source.
        const image& source = *by_name.at(entry["name"]);
        EXPECT_EQ(entry["source_w"], source.width);
        EXPECT_EQ(entry["source_h"], source.height);
        if (!has(c.options, "--trim")) {
            EXPECT_EQ(entry["w"], source.width);
            EXPECT_EQ(entry["h"], source.height);
        }
        drawn_page& page = pages.at(entry["page"]);
        // Runs before shared frames are skipped, so a duplicate name is also compared with its own
        // source. It must also precede claim(), which relies on the frame lying inside the page.
        ASSERT_TRUE(drawn_as_source(entry, source, page.picture, c));
        // Names of one picture share its frame.
        const auto key = std::make_tuple(entry["page"], entry["x"], entry["y"]);
        // A second claim for the same frame would be reported as an overlap with itself.
        if (frames.count(key) != 0) continue;
        // The right side is evaluated before the map gains the new key, so the numbers start at 0
        // and never meet the -1 of an unclaimed cell.
        frames[key] = static_cast<int>(frames.size());
        ASSERT_TRUE(claim(page, entry, frames[key], c));
    }
    // Duplicates are stored once: the hero's copy always, the coin's
    // bigger canvas once trimmed.
    EXPECT_EQ(frames.size(), files.size() - (has(c.options, "--trim") ? 2 : 1));
    for (const drawn_page& page : pages) {
        for (size_t i = 0; i < page.owner.size(); ++i) {
            if (page.owner[i] != -1) continue;
            const int x = static_cast<int>(i % page.picture.width);
            const int y = static_cast<int>(i / page.picture.width);
            ASSERT_EQ(at(page.picture, x, y), 0u) << "pixel " << x << "," << y;
        }
    }
}

// After the options come border, spacing, extrude and pages. In all_padding the values are 3, 1
// and 2, while fixed_pages sets its spacing of 2 through -p. In pot_pages a limit of 130x100
// leaves 128x64 as the largest sheet with power-of-two sides.
INSTANTIATE_TEST_SUITE_P(
    Options, AtlasSheets,
    ::testing::Values(
        sheet_case{"auto", {}, 0, 0, 0, false}, sheet_case{"trim", {"--trim"}, 0, 0, 0, false},
        sheet_case{"all_padding",
                   {"--trim", "--extrude", "2", "--spacing", "1", "--border", "3"},
                   3,
                   1,
                   2,
                   false},
        sheet_case{"pot", {"--pot", "--trim", "--extrude", "1"}, 0, 0, 1, false},
        sheet_case{"pages", {"--max-size", "72x72", "--trim", "--border", "1"}, 1, 0, 0, true},
        sheet_case{
            "fixed_pages", {"--size", "80x80", "--max-size", "80x80", "-p", "2"}, 0, 2, 0, true},
        sheet_case{
            "pot_pages", {"--max-size", "130x100", "--pot", "--extrude", "1"}, 0, 0, 1, true},
        sheet_case{"vertical", {"--method", "1", "--trim", "--spacing", "1"}, 0, 1, 0, false},
        sheet_case{"horizontal_by_area", {"--method", "2", "--sort", "area"}, 0, 0, 0, false},
        sheet_case{"grid", {"--method", "3", "--trim", "--border", "2"}, 2, 0, 0, false}),
    [](const ::testing::TestParamInfo<sheet_case>& info) { return info.param.what; });

struct size_case {
    std::vector<std::string> options;
    int squares;  // 32 x 32 pictures, all different
    // Expected width and height of each page, in page order.
    std::vector<std::pair<int, int>> pages;
};

class AtlasSize : public ::testing::TestWithParam<size_case> {};

TEST_P(AtlasSize, FindsTheSmallestSheet) {
    const size_case& c = GetParam();
    temp_dir dir;
    std::vector<std::string> args{"atlas", "-o", dir.file("a.png"), "--json", dir.file("a.json")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The number i is also the image id, so the squares differ in colour and are not merged as
    // duplicates, which would make the sheet smaller.
    for (int i = 0; i < c.squares; ++i) {
        write_file(dir.file(std::to_string(i) + ".png"),
                   tarvo::cli::encode_png(generated(i, 32, 32)));
        args.push_back(dir.file(std::to_string(i) + ".png"));
    }
    const auto result = run_tool(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const json layout = json::parse(read_whole_file(dir.file("a.json")));
    std::vector<std::pair<int, int>> pages;
    for (const json& p : layout["pages"]) pages.emplace_back(p["width"], p["height"]);
    // Compares the whole list, so a page too many, a different order or swapped sides fail as
    // well.
    EXPECT_EQ(pages, c.pages);
}

// Border 1 and spacing 2 give 1 + 32 + 2 + 32 + 1 = 68 a side for four squares. Extrude 1 makes
// each square 34, so two take 68x34. A single square with border 1 needs 34, which --pot raises to
// 64. Under 70x64 with --pot a page can be at most 64x64: four squares fill it and the fifth gets
// a 32x32 page.
INSTANTIATE_TEST_SUITE_P(
    Cases, AtlasSize,
    ::testing::Values(size_case{{}, 4, {{64, 64}}}, size_case{{}, 1, {{32, 32}}},
                      size_case{{"--border", "1", "--spacing", "2"}, 4, {{68, 68}}},
                      size_case{{"--extrude", "1"}, 2, {{68, 34}}},
                      size_case{{"--pot"}, 3, {{64, 64}}},
                      size_case{{"--pot", "--border", "1"}, 1, {{64, 64}}},
                      size_case{{"--max-size", "64x64"}, 6, {{64, 64}, {64, 32}}},
                      size_case{{"--max-size", "70x64", "--pot"}, 5, {{64, 64}, {32, 32}}}));

TEST(AtlasTrim, KeepsOffsetAndOriginalSize) {
    temp_dir dir;
    // The box starts at 2,3 and measures 4x2 in a 10x8 canvas; these are the numbers expected back
    // as offset, size and source size.
    write_file(dir.file("s.png"), tarvo::cli::encode_png(generated(1, 10, 8, {2, 3, 4, 2})));
    write_file(dir.file("none.png"), tarvo::cli::encode_png(generated(2, 5, 7, {0, 0, 0, 0})));
    const auto result = run_tool({"atlas", "--trim", "-o", dir.file("a.png"), "--json",
                                  dir.file("a.json"), dir.file("s.png"), dir.file("none.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    const json layout = json::parse(read_whole_file(dir.file("a.json")));
    const auto fields = [](const json& e) {
        return std::vector<int>{e["w"],        e["h"],        e["offset_x"],
                                e["offset_y"], e["source_w"], e["source_h"]};
    };
    // Names in bytewise order: none.png first.
    EXPECT_EQ(fields(layout["images"][1]), (std::vector<int>{4, 2, 2, 3, 10, 8}));
    // Nothing to keep still keeps a pixel's place.
    EXPECT_EQ(fields(layout["images"][0]), (std::vector<int>{1, 1, 0, 0, 5, 7}));
}

TEST(AtlasLinks, PointFromTheirOwnFolder) {
    temp_dir dir;
    // The output folders are made beforehand, so the test does not depend on the tool creating
    // them.
    std::filesystem::create_directories(dir.path() / "d1");
    std::filesystem::create_directories(dir.path() / "d2");
    write_file(dir.file("s.png"), tarvo::cli::encode_png(generated(1, 4, 4)));
    const auto result =
        run_tool({"atlas", "-o", dir.file("d2/a b.png"), "--svg", dir.file("d1/l.svg"), "--json",
                  dir.file("d1/l.json"), dir.file("s.png")});
    ASSERT_EQ(result.status, 0) << result.err;
    // The link leads from d1, where the layout lies, up and into d2. In the SVG it is a URL, so
    // the space becomes %20; the JSON below keeps the plain path.
    EXPECT_NE(read_whole_file(dir.file("d1/l.svg")).find("href=\"../d2/a%20b.png\""),
              std::string::npos);
    EXPECT_EQ(json::parse(read_whole_file(dir.file("d1/l.json")))["pages"][0]["image"],
              "../d2/a b.png");
    // Without a layout there is nothing to link from.
    EXPECT_EQ(run_tool({"atlas", "-o", dir.file("only.png"), dir.file("s.png")}).status, 0);
    // The first argument is the file that holds the link and only its folder counts: from x/y, one
    // step up leads to x. Files in the same folder need just the name.
    EXPECT_EQ(tarvo::cli::link_from("x/y/l.svg", "x/a.png"), "../a.png");
    EXPECT_EQ(tarvo::cli::link_from("l.svg", "a.png"), "a.png");
}

// Only a dot in the last part of the path can begin an extension, so the one in out.d is passed
// over. A backslash also separates parts, a leading dot as in .hidden begins no extension, and of
// several dots the last one counts.
TEST(AtlasFiles, PagesAreNumberedBeforeTheExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"atlas.png", "atlas-3.png"},
        {"out/atlas", "out/atlas-3"},
        {"out.d/atlas", "out.d/atlas-3"},
        {"out\\.hidden", "out\\.hidden-3"},
        {"a.b.png", "a.b-3.png"}};
    for (const auto& [path, numbered] : cases) {
        EXPECT_EQ(tarvo::cli::numbered_file(path, 3), numbered) << path;
    }
}

TEST(AtlasOptions, RefusesWhatCannotBeMade) {
    temp_dir dir;
    write_file(dir.file("s.png"), tarvo::cli::encode_png(generated(1, 4, 4)));
    const std::string s = dir.file("s.png");
    const std::string o = dir.file("a.png");
    // Each case pairs options with a piece of the expected message. With --border 4 on an 8x8
    // sheet, 8 - 2 * 4 leaves 0 pixels.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--pot", "--size", "100x64"}, "the sides are not powers of two"},
        {{"--size", "128x128", "--max-size", "64x64"}, "is larger than --max-size"},
        {{"--max-size", "64x64", "-o", "-"}, "a file per page"},
        {{"--sort", "colour"}, "--sort takes none"},
        {{"--format", "xml"}, "--format takes"},
        {{"--size", "8x8", "--border", "4"}, "--border 4 leaves no room"},
        {{"--size", "8"}, "--size takes WxH"},
        {{"--extrude", "-1"}, "--extrude must be"}};
    for (const auto& [options, message] : cases) {
        std::vector<std::string> args{"atlas", "-o", o, s};
        // The case's options go last, so "-o -" follows the -o already given and is the one the
        // error speaks of.
        args.insert(args.end(), options.begin(), options.end());
        const auto result = run_tool(args);
        // Status 2 stands for options that are refused, as against 1 for images that do not fit.
        EXPECT_EQ(result.status, 2) << message;
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    }
    // Checked once after all the cases, which share the same output path: none of them may have
    // left a file.
    EXPECT_FALSE(std::filesystem::exists(o));
}

// The 100 pixel wide picture cannot fit in 32x32 while the 4x4 one can, so each run has exactly
// one misfit and one image left to write.
TEST(AtlasMisfit, ListsWhatDidNotFitAndWritesTheRestOnlyWithPartial) {
    temp_dir dir;
    write_file(dir.file("wide.png"), tarvo::cli::encode_png(generated(0, 100, 4)));
    write_file(dir.file("small.png"), tarvo::cli::encode_png(generated(1, 4, 4)));
    for (const char* size : {"--size=32x32", "--max-size=32x32"}) {
        // The run without --partial comes first because it checks that the folder holds nothing
        // but the two inputs.
        for (const bool partial : {false, true}) {
            std::vector<std::string> args{"atlas",
                                          size,
                                          dir.file("wide.png"),
                                          dir.file("small.png"),
                                          "-o",
                                          dir.file("atlas.png"),
                                          "--json",
                                          dir.file("layout.json")};
            if (partial) args.push_back("--partial");
            const auto result = run_tool(args);
            // The status is 1 even with --partial: writing the rest does not turn the run into a
            // success.
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err,
                      "tarvo atlas: 1 of 2 images did not fit in 32x32: " + dir.file("wide.png") +
                          (partial ? "" : " (nothing written; --partial writes the rest)") + "\n");
            if (!partial) {
                // Neither the atlas nor the layout may appear, under any name.
                EXPECT_EQ(tarvo_test::names_in(dir.path()),
                          (std::vector<std::string>{"small.png", "wide.png"}));
                continue;
            }
            const json layout = json::parse(read_whole_file(dir.file("layout.json")));
            ASSERT_EQ(layout["unplaced"].size(), 1u);
            EXPECT_EQ(layout["unplaced"][0], dir.file("wide.png"));
            ASSERT_EQ(layout["images"].size(), 1u);
            // The name is taken from the layout because it differs between the two size options:
            // --max-size numbers the pages, --size does not.
            const std::string png = layout["pages"][0]["image"];
            // With the wide picture left out, small.png stands alone and must start at the top
            // left corner; its id is 1.
            EXPECT_EQ(at(decoded(dir.file(png)), 0, 0), pixel_of(1, 0, 0));
            // Both outputs are removed so that the next size again starts with only the inputs in
            // the folder.
            std::filesystem::remove(dir.file("layout.json"));
            std::filesystem::remove(dir.file(png));
        }
    }
}

}  // namespace

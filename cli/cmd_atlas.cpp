// atlas: the library's rectangle packer lays out the images in the order
// given, and the tool draws them into one PNG with a layout beside it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common.h"
#include "file_io.h"
#include "image.h"
#include "json.h"
#include "tarvo/tarvo.h"

namespace tarvo::cli {
namespace {

const char* const atlas_help =
    "usage: tarvo atlas --size WxH IMAGE... -o ATLAS.png [--method 0..3]\n"
    "                   [--spacing N] [--json LAYOUT.json] [--svg LAYOUT.svg]\n"
    "\n"
    "Places the IMAGEs (PNG, JPEG or TGA) in the order given with the library's\n"
    "rectangle packer, as rectpack_pack places them, and draws them into the\n"
    "RGBA PNG ATLAS.png, transparent where nothing is placed. Images that do\n"
    "not fit are listed and make the exit status 1; the atlas holds the rest.\n"
    "\n"
    "  -s, --size WxH     the atlas's width and height in pixels\n"
    "  -o, --output FILE  the atlas PNG\n"
    "  -m, --method M     0 tight (default), 1 vertical and 2 horizontal\n"
    "                     guillotine cuts, 3 grid (stops at the first misfit)\n"
    "  -p, --spacing N    pixels kept free right of and below every image\n"
    "  -j, --json FILE    the layout: atlas size, name, x, y, w, h of every\n"
    "                     placed image, and the names of those that did not fit\n"
    "      --svg FILE     the layout as outlines over the atlas, to look at\n";

// The largest texture side that common GPUs take. The RGBA canvas (4 bytes
// a pixel) and the grid method's cells (4 bytes a unit) then stay within
// 1 GiB each.
constexpr int64_t max_side = 16384;

struct placed_image {
    std::string name;
    image picture;
    pack_item item;
};

void parse_size(const std::string& text, int32_t& width, int32_t& height) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) usage_error("--size takes WxH, not '" + text + "'");
    width = static_cast<int32_t>(parse_integer(text.substr(0, x), 1, max_side, "--size width"));
    height = static_cast<int32_t>(parse_integer(text.substr(x + 1), 1, max_side, "--size height"));
}

std::string display(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

std::string xml_text(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

void draw(image& canvas, const image& picture, int32_t x, int32_t y) {
    for (int row = 0; row < picture.height; ++row) {
        const int64_t cy = int64_t{y} + row;
        if (cy < 0 || cy >= canvas.height) continue;
        const int64_t x0 = std::max<int64_t>(x, 0);
        const int64_t x1 = std::min<int64_t>(int64_t{x} + picture.width, canvas.width);
        if (x0 >= x1) continue;
        std::memcpy(
            &canvas.rgba[static_cast<size_t>((cy * canvas.width + x0) * 4)],
            &picture.rgba[static_cast<size_t>((int64_t{row} * picture.width + (x0 - x)) * 4)],
            static_cast<size_t>((x1 - x0) * 4));
    }
}

std::string layout_json(const std::vector<placed_image>& images, int32_t width, int32_t height) {
    std::string out = "{\n  \"width\": " + std::to_string(width) +
                      ",\n  \"height\": " + std::to_string(height) + ",\n  \"images\": [";
    std::string unplaced;
    bool first = true;
    for (const placed_image& p : images) {
        if (p.item.packed != 1) {
            unplaced += (unplaced.empty() ? "\n    " : ",\n    ") + json::quote(p.name);
            continue;
        }
        out += first ? "\n" : ",\n";
        first = false;
        out += "    {\"name\": " + json::quote(p.name) + ", \"x\": " + std::to_string(p.item.x) +
               ", \"y\": " + std::to_string(p.item.y) + ", \"w\": " + std::to_string(p.item.w) +
               ", \"h\": " + std::to_string(p.item.h) + "}";
    }
    out += first ? "],\n" : "\n  ],\n";
    out += "  \"unplaced\": [" + unplaced + (unplaced.empty() ? "]\n" : "\n  ]\n");
    out += "}\n";
    return out;
}

std::string layout_svg(const std::vector<placed_image>& images, int32_t width, int32_t height,
                       const std::string& atlas_path) {
    std::string atlas_file = display(atlas_path);
    const size_t slash = atlas_file.rfind('/');
    if (slash != std::string::npos) atlas_file.erase(0, slash + 1);
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" +
                      h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
    out += "  <rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#f0f0f0\"/>\n";
    if (atlas_path != "-") {
        out += "  <image href=\"" + xml_text(atlas_file) + "\" width=\"" + w + "\" height=\"" + h +
               "\"/>\n";
    }
    out += "  <g fill=\"none\" stroke=\"#d02020\" stroke-width=\"1\">\n";
    for (const placed_image& p : images) {
        if (p.item.packed != 1) continue;
        out += "    <rect x=\"" + std::to_string(p.item.x) + "\" y=\"" + std::to_string(p.item.y) +
               "\" width=\"" + std::to_string(p.item.w) + "\" height=\"" +
               std::to_string(p.item.h) + "\"><title>" + xml_text(p.name) + "</title></rect>\n";
    }
    out += "  </g>\n</svg>\n";
    return out;
}

struct packer_deleter {
    void operator()(rect_packer* p) const noexcept { rectpack_delete(p); }
};

int atlas_body(context& ctx, const std::vector<std::string>& args) {
    const arguments a(args, {{"size", 's', true},
                             {"output", 'o', true},
                             {"method", 'm', true},
                             {"spacing", 'p', true},
                             {"json", 'j', true},
                             {"svg", 0, true}});
    if (a.help()) return show_help(ctx, atlas_help);
    if (!a.has("size")) usage_error("needs --size WxH");
    if (!a.has("output")) usage_error("needs -o ATLAS.png");
    if (a.positionals().empty()) usage_error("expects at least one IMAGE");
    int32_t width = 0;
    int32_t height = 0;
    parse_size(a.value("size"), width, height);
    const auto method =
        static_cast<int32_t>(parse_integer(a.value("method", "0"), 0, 3, "--method"));
    const auto spacing =
        static_cast<int32_t>(parse_integer(a.value("spacing", "0"), 0, max_side, "--spacing"));

    output_file atlas(ctx, a.value("output"));
    std::unique_ptr<output_file> json_out;
    std::unique_ptr<output_file> svg_out;
    if (a.has("json")) json_out = std::make_unique<output_file>(ctx, a.value("json"));
    if (a.has("svg")) svg_out = std::make_unique<output_file>(ctx, a.value("svg"));

    std::vector<placed_image> images;
    progress bar(ctx, "atlas", a.positionals().size() + 1);
    for (const std::string& path : a.positionals()) {
        placed_image p;
        p.name = display(path);
        std::string reason;
        if (!decode_image(read_input(ctx, path), p.picture, reason)) {
            fail(p.name + ": not a picture (" + reason + ")");
        }
        p.item = pack_item{
            static_cast<int32_t>(images.size()), 0, 0, 0, p.picture.width, p.picture.height};
        images.push_back(std::move(p));
        bar.advance(1);
    }

    std::vector<pack_item> items;
    for (const placed_image& p : images) items.push_back(p.item);
    const std::unique_ptr<rect_packer, packer_deleter> packer(
        rectpack_create(width, height, spacing));
    if (!packer) throw std::bad_alloc();
    rectpack_setmethod(packer.get(), method);
    int32_t count = static_cast<int32_t>(items.size());
    rectpack_pack(packer.get(), items.data(), &count);

    image canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    std::string misfits;
    size_t misfit_count = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        images[i].item = items[i];
        if (items[i].packed == 1) {
            draw(canvas, images[i].picture, items[i].x, items[i].y);
        } else {
            misfits += (misfit_count++ == 0 ? "" : ", ") + images[i].name;
        }
    }
    const std::string png = encode_png(canvas);
    if (png.empty()) fail(a.value("output") + ": the PNG cannot be encoded");
    atlas.write(png);
    if (json_out) json_out->write(layout_json(images, width, height));
    if (svg_out) svg_out->write(layout_svg(images, width, height, a.value("output")));
    if (json_out) json_out->commit();
    if (svg_out) svg_out->commit();
    atlas.commit();
    bar.advance(1);
    if (misfit_count != 0) {
        fail(std::to_string(misfit_count) + " of " + std::to_string(images.size()) +
             " images did not fit in " + std::to_string(width) + "x" + std::to_string(height) +
             ": " + misfits);
    }
    return exit_ok;
}

}  // namespace

const command_entry atlas_command = {"atlas", "pack images into one atlas PNG", atlas_help,
                                     atlas_body};

}  // namespace tarvo::cli

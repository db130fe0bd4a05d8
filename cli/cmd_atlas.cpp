// atlas: the library's rectangle packer lays out the images (trimmed and
// with identical pictures stored once, if asked), and the tool draws them
// into one PNG per page, with layouts beside them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "atlas_layout.h"
#include "atlas_write.h"
#include "common.h"
#include "image.h"
#include "input_files.h"
#include "input_lists.h"
#include "names.h"
#include "output_files.h"
#include "progress_bars.h"

namespace tarvo::cli {
namespace {

const std::string atlas_help =
    std::string() +
    "usage: tarvo atlas IMAGE|@LIST|FOLDER... -o ATLAS.png [--size WxH|auto]\n"
    "                   [--max-size WxH] [--pot] [--method 0..3] [--sort ORDER]\n"
    "                   [--trim] [--spacing N] [--border N] [--extrude N]\n"
    "                   [--root DIR] [--strip-extension] [--partial]\n"
    "                   [--json LAYOUT.json] [--format tarvo|json-hash|phaser3]\n"
    "                   [--svg LAYOUT.svg] [--files-from LIST [-0]]\n"
    "\n"
    "Places the IMAGEs (PNG, JPEG or TGA) with the library's rectangle packer,\n"
    "in the order --sort gives, and draws them into the RGBA PNG ATLAS.png,\n"
    "transparent where nothing is placed. Pictures with the same pixels are\n"
    "stored once; the layout gives each of their names the same place. Images\n"
    "that fit nowhere are listed and make the exit status 1, and nothing is\n"
    "written unless --partial asks for an atlas of the rest. The same images\n"
    "give the same bytes in whatever order they are given (except with --sort\n"
    "none): ties are broken by name, and names are written in bytewise order.\n"
    "\n"
    "  -o, --output FILE  the atlas PNG; with --max-size, one per page:\n"
    "                     ATLAS-0.png, ATLAS-1.png, ...\n"
    "  -s, --size S       WxH: the sheet's width and height in pixels; auto\n"
    "                     (default): the smallest sheet that holds them all,\n"
    "                     its sides within 2:1 where one such holds them\n"
    "                     (found by packing at many heights)\n"
    "      --max-size WxH as many pages as needed, none larger than WxH (with\n"
    "                     --size WxH, each page is that size): what a page\n"
    "                     cannot take goes on the next; without it, one page\n"
    "                     of at most 16384x16384\n"
    "      --pot          sheet sides that are powers of two\n"
    "  -m, --method M     0 tight (default), 1 vertical and 2 horizontal\n"
    "                     guillotine cuts, 3 grid (stops at the first misfit)\n"
    "      --sort ORDER   none (as given), area, height, width or max-side,\n"
    "                     the larger first; default max-side for methods 0 and\n"
    "                     3, width for 1, height for 2\n"
    "      --trim         cut fully transparent borders off each image (the\n"
    "                     layout keeps the offsets and the original sizes)\n"
    "  -p, --spacing N    pixels kept free between two images\n"
    "      --border N     pixels kept free along the edges of each sheet\n"
    "      --extrude N    each image's edge pixels repeated N times around it,\n"
    "                     against bleeding under filtering and mipmaps\n"
    "      --json FILE    the layout (the page of each name, where its pixels\n"
    "                     are, their offset in the original and its size, and\n"
    "                     the names that did not fit)\n"
    "      --format F     tarvo (default): that layout, one file for all pages;\n"
    "                     json-hash: the frames/meta layout that most engines\n"
    "                     read, one file per page with --max-size; phaser3:\n"
    "                     Phaser 3's multi-atlas, one file for all pages\n"
    "  -C, --root DIR     read each IMAGE from DIR/IMAGE; its name in the layout\n"
    "                     is IMAGE relative to DIR (an absolute IMAGE below DIR\n"
    "                     too); './' parts never count\n"
    "      --strip-extension  names without their extension ('hero.png': 'hero')\n"
    "      --partial      write the atlas of the images that fit even when some\n"
    "                     do not (the exit status is still 1)\n"
    "      --svg FILE     the outlines over the atlas, to look at (one per page\n"
    "                     with --max-size)\n"
    "\n"
    "Every method puts an image into the leftmost free space that holds it.\n"
    "Methods 1 and 2 then cut that space through along the image's edges and\n"
    "never join the pieces again. Method 1 keeps below an image only a strip as\n"
    "wide as the image: images pile down the left edge in columns, and each one\n"
    "wider than the strips left opens a column. Method 2 keeps beside an image\n"
    "only a strip as high as the image: images pile down the left edge, then\n"
    "fill those strips, each of which takes only images no higher than itself.\n"
    "So on a large sheet most of the area stays empty, and with method 2 an\n"
    "image higher than every strip left fits nowhere, however empty the sheet\n"
    "(22 of 300 sprites of 8..200 pixels in 8192x8192 in the order given; none\n"
    "sorted by height). Method 0 keeps every free rectangle whole and fills the\n"
    "sheet. The grid method tests every position in turn and takes 4 bytes of\n"
    "memory per pixel of the sheet. With --max-size, pages of an earlier run\n"
    "beyond the last one written (ATLAS-N.png and their layouts) are removed.\n"
    "\n" +
    std::string(input_list_help);

// The largest texture side that common GPUs take. The RGBA canvas (4 bytes
// a pixel) and the grid method's cells (4 bytes a unit) then stay within
// 1 GiB each.
constexpr int64_t max_side = 16384;

enum class layout_format { tarvo, json_hash, phaser3 };

struct atlas_options {
    sheet_rules rules;
    bool trim = false;
    layout_format format = layout_format::tarvo;
    bool partial = false;
    bool strip_extension = false;
    std::string root;
    std::string output;
    std::string json;
    std::string svg;
};

// One name of the command line; pictures with the same pixels share one.
struct source_image {
    std::string name;
    size_t picture;
    pixel_box box;  // the stored pixels in the original picture
    int width;      // the original picture
    int height;
};

struct atlas_input {
    std::vector<source_image> sources;
    std::vector<image> pictures;
};

std::string display(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

bool is_power_of_two(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

int32_t largest_power_of_two_in(int32_t n) {
    int32_t p = 1;
    while (p <= n / 2) p <<= 1;
    return p;
}

sheet parse_sheet(const std::string& text, const std::string& option) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) usage_error(option + " takes WxH, not '" + text + "'");
    return sheet{
        static_cast<int32_t>(parse_integer(text.substr(0, x), 1, max_side, option + " width")),
        static_cast<int32_t>(parse_integer(text.substr(x + 1), 1, max_side, option + " height"))};
}

int32_t parse_pixels(const arguments& a, const std::string& name) {
    return static_cast<int32_t>(parse_integer(a.value(name, "0"), 0, max_side, "--" + name));
}

// The sheet that the rules pack into: the given size, or the largest one.
void parse_sheet_size(const arguments& a, sheet_rules& rules) {
    const std::string size = a.value("size", "auto");
    rules.auto_size = size == "auto";
    rules.pages = a.has("max-size");
    const sheet largest = rules.pages ? parse_sheet(a.value("max-size"), "--max-size")
                                      : sheet{int32_t{max_side}, int32_t{max_side}};
    const sheet given = rules.auto_size ? largest : parse_sheet(size, "--size");
    if (given.width > largest.width || given.height > largest.height) {
        usage_error("--size " + size + " is larger than --max-size " + a.value("max-size"));
    }
    rules.pot = a.has("pot");
    if (rules.pot && !rules.auto_size &&
        !(is_power_of_two(given.width) && is_power_of_two(given.height))) {
        usage_error("--pot and --size " + size + ": the sides are not powers of two");
    }
    rules.width = given.width;
    rules.height = given.height;
    // The page that the pictures fill before the search shrinks it must be
    // one that the search may choose.
    if (rules.pot && rules.auto_size) {
        rules.width = largest_power_of_two_in(rules.width);
        rules.height = largest_power_of_two_in(rules.height);
    }
    const int32_t room = std::min(given.width, given.height) - 2 * rules.border;
    if (room < 1) usage_error("--border " + std::to_string(rules.border) + " leaves no room");
}

atlas_options parse_options(const arguments& a) {
    atlas_options o;
    if (!a.has("output")) usage_error("needs -o ATLAS.png");
    if (a.positionals().empty()) usage_error("expects at least one IMAGE");
    sheet_rules& rules = o.rules;
    rules.method = static_cast<int32_t>(parse_integer(a.value("method", "0"), 0, 3, "--method"));
    const char* const default_sort[] = {"max-side", "width", "height", "max-side"};
    const std::string sort = a.value("sort", default_sort[rules.method]);
    if (!parse_sort(sort, rules.sort)) {
        usage_error("--sort takes none, area, height, width or max-side, not '" + sort + "'");
    }
    rules.spacing = parse_pixels(a, "spacing");
    rules.border = parse_pixels(a, "border");
    rules.extrude = parse_pixels(a, "extrude");
    parse_sheet_size(a, rules);
    const std::string format = a.value("format", "tarvo");
    if (format == "tarvo") {
        o.format = layout_format::tarvo;
    } else if (format == "json-hash") {
        o.format = layout_format::json_hash;
    } else if (format == "phaser3") {
        o.format = layout_format::phaser3;
    } else {
        usage_error("--format takes tarvo, json-hash or phaser3, not '" + format + "'");
    }
    o.partial = a.has("partial");
    o.strip_extension = a.has("strip-extension");
    o.root = a.value("root");
    o.trim = a.has("trim");
    o.output = a.value("output");
    o.json = a.value("json");
    o.svg = a.value("svg");
    if (rules.pages && (o.output == "-" || o.svg == "-" ||
                        (o.format == layout_format::json_hash && o.json == "-"))) {
        usage_error("--max-size writes a file per page, not to standard output");
    }
    return o;
}

size_t pixel_hash(const image& picture) {
    const std::string_view bytes(reinterpret_cast<const char*>(picture.rgba.data()),
                                 picture.rgba.size());
    return std::hash<std::string_view>()(bytes) ^ static_cast<size_t>(picture.width);
}

// Decodes every image, trims it if asked, and keeps one copy of each
// picture.
struct named_input {
    std::string name;  // in the layout
    std::string path;  // where it is read
};

atlas_input read_images(context& ctx, const std::vector<named_input>& inputs, bool trim,
                        progress& bar) {
    atlas_input input;
    std::unordered_multimap<size_t, size_t> by_hash;
    for (const named_input& in : inputs) {
        image picture;
        std::string reason;
        if (!decode_image(read_input(ctx, in.path), picture, reason)) {
            fail(display(in.path) + ": not a picture (" + reason + ")");
        }
        source_image s{in.name, 0, pixel_box{0, 0, picture.width, picture.height}, picture.width,
                       picture.height};
        if (trim) {
            s.box = opaque_bounds(picture);
            picture = crop(picture, s.box);
        }
        const size_t hash = pixel_hash(picture);
        s.picture = input.pictures.size();
        const auto same = by_hash.equal_range(hash);
        for (auto it = same.first; it != same.second; ++it) {
            const image& other = input.pictures[it->second];
            if (other.width == picture.width && other.rgba == picture.rgba) s.picture = it->second;
        }
        if (s.picture == input.pictures.size()) {
            by_hash.emplace(hash, s.picture);
            input.pictures.push_back(std::move(picture));
        }
        input.sources.push_back(std::move(s));
        bar.advance(1);
    }
    return input;
}

// In bytewise order of their names, whatever the order given.
std::vector<frame_entry> frames_of(const atlas_input& input, const atlas_layout& layout) {
    std::vector<frame_entry> frames;
    for (const source_image& s : input.sources) {
        const placement& at = layout.places[s.picture];
        frames.push_back(frame_entry{s.name, at.page, at.x, at.y, s.box.w, s.box.h, s.box.x,
                                     s.box.y, s.width, s.height});
    }
    std::sort(frames.begin(), frames.end(),
              [](const frame_entry& x, const frame_entry& y) { return x.name < y.name; });
    return frames;
}

std::string page_png(const atlas_input& input, const atlas_layout& layout, size_t page,
                     int32_t extrude) {
    image canvas;
    canvas.width = layout.pages[page].width;
    canvas.height = layout.pages[page].height;
    canvas.rgba.assign(static_cast<size_t>(canvas.width) * static_cast<size_t>(canvas.height) * 4,
                       0);
    for (size_t i = 0; i < input.pictures.size(); ++i) {
        const placement& at = layout.places[i];
        if (at.page != static_cast<int32_t>(page)) continue;
        draw_extruded(canvas, input.pictures[i], at.x, at.y, extrude);
    }
    return encode_png(canvas);
}

// The output of one page: the name given, or numbered when there may be
// several.
std::string page_file(const atlas_options& o, const std::string& path, size_t page) {
    return o.rules.pages ? numbered_file(path, static_cast<int>(page)) : path;
}

// Nothing links to standard output, and there is no link from a layout
// that is not written.
std::string link(const std::string& from, const std::string& png) {
    return png == "-" || from.empty() || from == "-" ? std::string() : link_from(from, png);
}

// Every output goes to its temporary file first; they replace what was
// there only once all of them are complete.
class output_set {
public:
    explicit output_set(context& ctx) : ctx_(ctx) {}

    // Opened before the work, so that an output that cannot be written
    // fails the command before the images are read. Each call is an output
    // of its own: two that are one file are refused (a device takes both).
    void open(const std::string& path) {
        if (!path.empty())
            files_.push_back({path, std::make_unique<output_file>(ctx_, path), false});
    }

    void write(const std::string& path, const std::string& bytes) {
        auto found = std::find_if(files_.begin(), files_.end(),
                                  [&](const entry& e) { return e.path == path && !e.written; });
        if (found == files_.end()) {
            open(path);
            found = files_.end() - 1;
        }
        found->written = true;
        found->file->write(bytes);
        found->file->close();
    }

    void commit() {
        for (auto& file : files_) file.file->commit();
    }

private:
    struct entry {
        std::string path;
        std::unique_ptr<output_file> file;
        bool written;
    };
    context& ctx_;
    std::vector<entry> files_;
};

// A run that needs fewer pages than the last one: its pages beyond ours
// would still be read beside the new ones. Only regular files of the
// family's numbered names go, up to the first number that none holds.
void remove_stale_pages(const atlas_options& o, size_t written) {
    for (size_t page = written;; ++page) {
        bool any = false;
        for (const std::string* family : {&o.output, &o.json, &o.svg}) {
            if (family->empty() || *family == "-") continue;
            if (family == &o.json && o.format != layout_format::json_hash) continue;
            const std::string stale = page_file(o, *family, page);
            if (regular_file_size(stale) < 0) continue;
            any = true;
            if (std::remove(stale.c_str()) != 0) {
                fail(stale + ": a page of an earlier run, cannot remove: " + errno_text());
            }
        }
        if (!any) return;
    }
}

void write_outputs(output_set& outputs, const atlas_options& o, const atlas_input& input,
                   const atlas_layout& layout) {
    const auto output = [&](const std::string& path, const std::string& bytes) {
        outputs.write(path, bytes);
    };
    const std::vector<frame_entry> frames = frames_of(input, layout);
    std::vector<page_entry> json_pages;
    for (size_t page = 0; page < layout.pages.size(); ++page) {
        const std::string png_path = page_file(o, o.output, page);
        const std::string png = page_png(input, layout, page, o.rules.extrude);
        if (png.empty()) fail(png_path + ": the PNG cannot be encoded");
        output(png_path, png);
        const sheet& size = layout.pages[page];
        if (!o.svg.empty()) {
            const std::string svg_path = page_file(o, o.svg, page);
            output(svg_path,
                   layout_svg(frames, static_cast<int>(page),
                              page_entry{link(svg_path, png_path), size.width, size.height}));
        }
        json_pages.push_back(
            page_entry{link(page_file(o, o.json, page), png_path), size.width, size.height});
    }
    if (!o.json.empty() && o.format == layout_format::tarvo) {
        output(o.json, layout_json(frames, json_pages));
    }
    if (!o.json.empty() && o.format == layout_format::phaser3) {
        output(o.json, layout_phaser3(frames, json_pages));
    }
    const bool per_page = o.format == layout_format::json_hash;
    for (size_t page = 0; page < json_pages.size() && !o.json.empty() && per_page; ++page) {
        std::vector<std::string> related;
        for (size_t other = 0; other < json_pages.size(); ++other) {
            if (other == page) continue;
            related.push_back(link(o.json, page_file(o, o.json, other)));
        }
        output(page_file(o, o.json, page),
               layout_json_hash(frames, static_cast<int>(page), json_pages[page], related));
    }
    outputs.commit();
    if (o.rules.pages) remove_stale_pages(o, layout.pages.size());
}

std::string without_extension(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    return dot == std::string::npos || dot <= start ? name : name.substr(0, dot);
}

std::string image_path(const std::string& root, const std::string& f) {
    const bool absolute =
        !f.empty() && (f[0] == '/' || f[0] == '\\' || (f.size() > 1 && f[1] == ':'));
    if (root.empty() || absolute) return f;
    const char last = root.back();
    return last == '/' || last == '\\' ? root + f : root + "/" + f;
}

// The names in the layout: relative to --root, './' dropped; sorted by name
// unless the order given is the packing order, so that CI's order and an
// artist's give the same atlas.
std::vector<named_input> name_inputs(const context& ctx, const arguments& a,
                                     const atlas_options& o) {
    const std::vector<std::string> files =
        expand_inputs(ctx, a, a.positionals(), image_path, o.root);
    if (files.empty()) usage_error("expects at least one IMAGE");
    std::vector<named_input> inputs;
    std::vector<std::string> names;
    for (const std::string& f : files) {
        const bool absolute =
            !f.empty() && (f[0] == '/' || f[0] == '\\' || (f.size() > 1 && f[1] == ':'));
        const bool outside = f.find("..") != std::string::npos && o.root.empty();
        std::string name =
            (absolute || outside) && o.root.empty() ? display(f) : stored_name(f, o.root);
        if (o.strip_extension) name = without_extension(name);
        names.push_back(name);
        inputs.push_back(named_input{name, image_path(o.root, f)});
    }
    check_distinct(files, names);
    if (o.rules.sort != sort_order::none) {
        std::sort(inputs.begin(), inputs.end(),
                  [](const named_input& x, const named_input& y) { return x.name < y.name; });
    }
    return inputs;
}

int atlas_body(context& ctx, const std::vector<std::string>& args) {
    std::vector<option_def> options = {
        {"size", 's', true},   {"max-size", 0, true},  {"pot", 0, false},
        {"output", 'o', true}, {"method", 'm', true},  {"sort", 0, true},
        {"trim", 0, false},    {"spacing", 'p', true}, {"border", 0, true},
        {"extrude", 0, true},  {"json", 0, true},      {"format", 0, true},
        {"svg", 0, true},      {"root", 'C', true},    {"strip-extension", 0, false},
        {"partial", 0, false}};
    options.insert(options.end(), input_list_options.begin(), input_list_options.end());
    const arguments a(args, options);
    if (a.help()) return show_help(ctx, atlas_help.c_str());
    if (a.positionals().empty() && !a.has("files-from")) usage_error("expects at least one IMAGE");
    const atlas_options o = parse_options(a);
    const std::vector<named_input> inputs = name_inputs(ctx, a, o);
    output_set outputs(ctx);
    // Page files have their names once the pages are known.
    if (!o.rules.pages) {
        for (const std::string* path : {&o.output, &o.json, &o.svg}) outputs.open(*path);
    }
    progress bar(ctx, "atlas", inputs.size() + 1);
    const atlas_input input = read_images(ctx, inputs, o.trim, bar);
    std::vector<picture_size> sizes;
    for (const image& p : input.pictures) sizes.push_back(picture_size{p.width, p.height});
    atlas_layout layout = lay_out(sizes, o.rules);
    // Nothing placed still makes an atlas, empty.
    if (layout.pages.empty()) {
        layout.pages.push_back(o.rules.auto_size ? sheet{1, 1}
                                                 : sheet{o.rules.width, o.rules.height});
    }
    std::vector<std::string> misfits;
    for (const source_image& s : input.sources) {
        if (layout.places[s.picture].page < 0) misfits.push_back(s.name);
    }
    std::sort(misfits.begin(), misfits.end());
    if (misfits.empty() || o.partial) write_outputs(outputs, o, input, layout);
    bar.advance(1);
    if (!misfits.empty()) {
        std::string list;
        for (const std::string& m : misfits) list += (list.empty() ? "" : ", ") + m;
        fail(std::to_string(misfits.size()) + " of " + std::to_string(input.sources.size()) +
             " images did not fit in " + std::to_string(o.rules.width) + "x" +
             std::to_string(o.rules.height) + ": " + list +
             (o.partial ? "" : " (nothing written; --partial writes the rest)"));
    }
    return exit_ok;
}

}  // namespace

const command_entry atlas_command = {"atlas", "pack images into atlas PNGs", atlas_help.c_str(),
                                     atlas_body};

}  // namespace tarvo::cli

/*
 * Turns the frames and pages of a finished layout into text: two JSON forms that cover every page,
 * one JSON form and an SVG that cover a single page, and the file names and links that go with
 * them. The writers return strings and leave saving to the caller. A frame belongs to a page by
 * its index alone, so the per-page forms pick their frames by comparing it, and a frame with a
 * negative page shows up only in the list of unplaced names. Member order in the JSON is the order
 * of assignment here.
 */
#include "atlas_write.h"

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <tuple>

#include "tarvo/tarvo.h"

namespace tarvo::cli {
namespace {

using ordered_json = nlohmann::ordered_json;

// File names need not be UTF-8; a byte that is not becomes U+FFFD rather
// than failing the whole layout.
std::string dump(const ordered_json& document) {
    return document.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

ordered_json box(int x, int y, int w, int h) {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
    // an array of arrays; the writers below rely on this too.
    return ordered_json{{"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

// True when the stored pixels are less than the whole original: a 64x64 picture kept as 60x64 from
// offset 4,0 counts, one kept whole at 0,0 does not.
bool trimmed(const frame_entry& f) {
    return f.offset_x != 0 || f.offset_y != 0 || f.w != f.source_w || f.h != f.source_h;
}

// Apostrophes stay as they are, so the result fits element text and double-quoted attributes, not
// single-quoted ones.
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

// An href is a URI reference: anything but its unreserved characters and
// the separators is escaped.
std::string uri_path(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        // Where char is signed, a byte above 127 would be negative and index outside hex.
        // Unsigned, 0xC3 gives digits 12 and 3, so "%C3"; a space gives "%20".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || std::string("-._~/").find(c) != std::string::npos) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

}  // namespace

std::string layout_json(const std::vector<frame_entry>& frames,
                        const std::vector<page_entry>& pages) {
    ordered_json document = ordered_json::object();
    // One sheet keeps the layout that readers of a single atlas know.
    if (pages.size() == 1) {
        // With no page or several, these two members are absent, and sizes are found only under
        // "pages".
        document["width"] = pages[0].width;
        document["height"] = pages[0].height;
    }
    // ordered_json keeps its members in a vector: references into it do
    // not survive the next member, so each list is built apart.
    ordered_json page_list = ordered_json::array();
    for (const page_entry& p : pages) {
        page_list.push_back({{"image", p.image}, {"width", p.width}, {"height", p.height}});
    }
    ordered_json images = ordered_json::array();
    ordered_json unplaced = ordered_json::array();
    for (const frame_entry& f : frames) {
        if (f.page < 0) {
            // An unplaced frame has no usable position, so only its name is kept, and it must not
            // reach the images list.
            unplaced.push_back(f.name);
            continue;
        }
        images.push_back({{"name", f.name},
                          {"page", f.page},
                          {"x", f.x},
                          {"y", f.y},
                          {"w", f.w},
                          {"h", f.h},
                          {"offset_x", f.offset_x},
                          {"offset_y", f.offset_y},
                          {"source_w", f.source_w},
                          {"source_h", f.source_h}});
    }
    document["pages"] = std::move(page_list);
    document["images"] = std::move(images);
    document["unplaced"] = std::move(unplaced);
    return dump(document);
}

std::string layout_json_hash(const std::vector<frame_entry>& frames, int page,
                             const page_entry& sheet, const std::vector<std::string>& related) {
    ordered_json document = ordered_json::object();
    ordered_json by_name = ordered_json::object();
    for (const frame_entry& f : frames) {
        if (f.page != page) continue;
        // Keyed by name: a second frame of the same name on this page replaces the values of the
        // first. "frame" is the place in the sheet, "spriteSourceSize" the same pixels' place in
        // the original: 40x50 pixels cut from 10,6 of a 64x64 picture give 10, 6, 40, 50 there.
        by_name[f.name] = {{"frame", box(f.x, f.y, f.w, f.h)},
                           {"rotated", false},
                           {"trimmed", trimmed(f)},
                           {"spriteSourceSize", box(f.offset_x, f.offset_y, f.w, f.h)},
                           {"sourceSize", {{"w", f.source_w}, {"h", f.source_h}}}};
    }
    document["frames"] = std::move(by_name);
    ordered_json meta = {{"app", "tarvo"},
                         {"version", TARVO_VERSION_STRING},
                         {"image", sheet.image},
                         {"format", "RGBA8888"},
                         {"size", {{"w", sheet.width}, {"h", sheet.height}}},
                         {"scale", "1"}};
    // A sheet without sibling pages leaves the member out rather than writing an empty list.
    if (!related.empty()) meta["related_multi_packs"] = related;
    document["meta"] = std::move(meta);
    return dump(document);
}

std::string layout_phaser3(const std::vector<frame_entry>& frames,
                           const std::vector<page_entry>& pages) {
    ordered_json textures = ordered_json::array();
    for (size_t page = 0; page < pages.size(); ++page) {
        // The frames are an array here, so equal names are all kept, and a page without frames
        // still gets its texture with an empty list.
        ordered_json list = ordered_json::array();
        for (const frame_entry& f : frames) {
            if (f.page != static_cast<int>(page)) continue;
            list.push_back({{"filename", f.name},
                            {"rotated", false},
                            {"trimmed", trimmed(f)},
                            {"sourceSize", {{"w", f.source_w}, {"h", f.source_h}}},
                            {"spriteSourceSize", box(f.offset_x, f.offset_y, f.w, f.h)},
                            {"frame", box(f.x, f.y, f.w, f.h)}});
        }
        textures.push_back({{"image", pages[page].image},
                            {"format", "RGBA8888"},
                            {"size", {{"w", pages[page].width}, {"h", pages[page].height}}},
                            {"scale", 1},
                            {"frames", std::move(list)}});
    }
    ordered_json document = ordered_json::object();
    document["textures"] = std::move(textures);
    document["meta"] = {{"app", "tarvo"}, {"version", TARVO_VERSION_STRING}};
    return dump(document);
}

std::string layout_svg(const std::vector<frame_entry>& frames, int page, const page_entry& sheet) {
    const std::string w = std::to_string(sheet.width);
    const std::string h = std::to_string(sheet.height);
    // The viewBox matches the sheet's pixel size, so frame coordinates go in below without
    // scaling.
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" +
                      h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
    out += "  <rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#f0f0f0\"/>\n";
    if (!sheet.image.empty()) {
        // The URI escaping has to come first: the other way round, the "&amp;" made from "&" would
        // itself be escaped to "%26amp%3B".
        out += "  <image href=\"" + xml_text(uri_path(sheet.image)) + "\" width=\"" + w +
               "\" height=\"" + h + "\"/>\n";
    }
    // Identical pictures share one place: one outline names them all.
    std::map<std::tuple<int, int, int, int>, std::string> outlines;
    for (const frame_entry& f : frames) {
        if (f.page != page) continue;
        // With y ahead of x in the key, the map yields outlines from top to bottom, then left to
        // right, whatever the order of the frames.
        std::string& names = outlines[std::make_tuple(f.y, f.x, f.w, f.h)];
        // Names are escaped as they are joined, one per line, so the title below takes the string
        // as it is.
        names += (names.empty() ? "" : "\n") + xml_text(f.name);
    }
    out += "  <g fill=\"none\" stroke=\"#d02020\" stroke-width=\"1\">\n";
    for (const auto& [where, names] : outlines) {
        // Must unpack in the key's order, y before x.
        const auto [y, x, fw, fh] = where;
        out += "    <rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
               "\" width=\"" + std::to_string(fw) + "\" height=\"" + std::to_string(fh) +
               "\"><title>" + names + "</title></rect>\n";
    }
    out += "  </g>\n</svg>\n";
    return out;
}

std::string link_from(const std::string& from_file, const std::string& target) {
    namespace fs = std::filesystem;
    // Both paths are made absolute against the current folder so that they can be compared; the
    // normalising works on the text alone and resolves no symbolic links. From out/a.json to
    // img/a.png the result is ../img/a.png.
    const fs::path to = fs::absolute(fs::u8path(target)).lexically_normal();
    const fs::path base = fs::absolute(fs::u8path(from_file)).lexically_normal().parent_path();
    const fs::path relative = to.lexically_relative(base);
    // Another drive has no relative way there.
    return (relative.empty() ? to : relative).generic_u8string();
}

std::string numbered_file(const std::string& path, int n) {
    const size_t folder_end = path.find_last_of("/\\") + 1;  // npos + 1 == 0
    size_t dot = path.rfind('.');
    // A dot before folder_end belongs to a folder, and one right at it starts a hidden file's
    // name; neither begins an extension, so the number goes at the end: v1.2/atlas becomes
    // v1.2/atlas-2.
    if (dot == std::string::npos || dot <= folder_end) dot = path.size();
    return path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
}

}  // namespace tarvo::cli

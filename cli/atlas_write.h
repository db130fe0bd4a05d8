// The atlas command's descriptions of what it drew: its own layout (every
// page and every name), the json-hash layout that most engines and
// frameworks read (one file per page), and an SVG to look at.
#pragma once

#include <string>
#include <vector>

namespace tarvo::cli {

// One name given on the command line.
struct frame_entry {
    std::string name;
    int page = -1;  // -1: placed nowhere
    int x = 0;      // the stored pixels in the page
    int y = 0;
    int w = 0;
    int h = 0;
    int offset_x = 0;  // where those pixels lay in the original picture
    int offset_y = 0;
    int source_w = 0;  // the original picture
    int source_h = 0;
};

struct page_entry {
    std::string image;  // the PNG, as the layout file links it
    int width;
    int height;
};

std::string layout_json(const std::vector<frame_entry>& frames,
                        const std::vector<page_entry>& pages);

// The frames of one page; related: the json-hash files of the other pages.
std::string layout_json_hash(const std::vector<frame_entry>& frames, int page,
                             const page_entry& sheet, const std::vector<std::string>& related);

// Phaser 3's multi-atlas: every page, its frames in an array.
std::string layout_phaser3(const std::vector<frame_entry>& frames,
                           const std::vector<page_entry>& pages);

std::string layout_svg(const std::vector<frame_entry>& frames, int page, const page_entry& sheet);

// target as a file that sits beside from_file links it: relative to
// from_file's folder, '/' between the parts.
std::string link_from(const std::string& from_file, const std::string& target);

// path with "-N" before its extension: atlas.png, 2 -> atlas-2.png.
std::string numbered_file(const std::string& path, int n);

}  // namespace tarvo::cli

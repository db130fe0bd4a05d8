// Where the atlas command puts its pictures: the order they go to the
// library's packer in, the size of each sheet (given, or the smallest the
// packer fills), and the pages when one sheet is not enough. Sizes only; no
// pixels here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::cli {

enum class sort_order { none, area, height, width, max_side };

// false for a name that is none of none, area, height, width, max-side.
bool parse_sort(const std::string& text, sort_order& out);

struct sheet_rules {
    int32_t method = 0;  // rectpack_setmethod's value
    sort_order sort = sort_order::max_side;
    int32_t spacing = 0;     // free pixels between two pictures
    int32_t border = 0;      // free pixels along each edge of a sheet
    int32_t extrude = 0;     // edge pixels repeated around each picture
    bool auto_size = false;  // each sheet as small as its pictures allow
    bool pot = false;        // sheet sides powers of two
    bool pages = false;      // more sheets when one is full
    int32_t width = 0;       // the sheet (auto_size: the largest sheet)
    int32_t height = 0;
};

struct picture_size {
    int32_t w;
    int32_t h;
};

// Where one picture's own pixels start (inside its extrusion); page -1:
// placed nowhere.
struct placement {
    int32_t page = -1;
    int32_t x = 0;
    int32_t y = 0;
};

struct sheet {
    int32_t width;
    int32_t height;
};

struct atlas_layout {
    std::vector<sheet> pages;
    std::vector<placement> places;  // one per picture, in the order given
};

// Lays out the pictures by the rules. Throws std::bad_alloc when the
// packer cannot get memory.
atlas_layout lay_out(const std::vector<picture_size>& pictures, const sheet_rules& rules);

}  // namespace tarvo::cli

// For each 8-bit mask: the positions of its set bits, one per byte from the
// lowest byte up, and their number; lets a scan list the lanes that passed
// without a branch on each.
#pragma once

#include <cstdint>

namespace tarvo::rectpack {

struct lane_table {
    uint64_t lanes[256];
    uint8_t count[256];
};

constexpr lane_table make_lane_table() {
    lane_table t{};
    for (uint32_t m = 0; m < 256; ++m) {
        uint64_t packed = 0;
        uint8_t c = 0;
        for (uint32_t k = 0; k < 8; ++k)
            if ((m >> k) & 1) packed |= uint64_t{k} << (8 * c++);
        t.lanes[m] = packed;
        t.count[m] = c;
    }
    return t;
}

inline constexpr lane_table passed_lanes = make_lane_table();

}  // namespace tarvo::rectpack

// The packing workloads that rectpack_bench times and rectpack_digest hashes:
// one definition, so that the digests always describe the timed placements.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "tarvo/tarvo.h"

namespace rectpack_workloads {

struct item_case {
    const char* name;
    int32_t lo, hi;  // side lengths, uniform
    int32_t count;
    int32_t area;  // square area side
};

inline const item_case item_cases[] = {
    {"8-64_n1000_4096", 8, 64, 1000, 4096},
    {"8-64_n10000_4096", 8, 64, 10000, 4096},
    {"16-256_n1000_8192", 16, 256, 1000, 8192},
    {"16-256_n2500_8192", 16, 256, 2500, 8192},
};

// A number in [lo, hi] from one draw of rng, by the same arithmetic on every
// C++ runtime: std::uniform_int_distribution maps draws as each runtime
// likes (libc++ unlike libstdc++), which would give each its own items.
inline int64_t draw(std::mt19937& rng, int64_t lo, int64_t hi) {
    const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
    return lo + static_cast<int64_t>((uint64_t{rng()} * span) >> 32);
}
inline int32_t draw_side(std::mt19937& rng, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(draw(rng, lo, hi));
}

inline std::vector<pack_item> make_items(int32_t lo, int32_t hi, int32_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<pack_item> items(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t w = draw_side(rng, lo, hi);
        const int32_t h = draw_side(rng, lo, hi);
        items[static_cast<size_t>(i)] = pack_item{i, 0, 0, 0, w, h};
    }
    return items;
}

}  // namespace rectpack_workloads

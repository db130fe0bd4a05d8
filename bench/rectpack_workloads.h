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

// A value in [lo, hi] from rng. The engine's output is the same in every
// standard library, but uniform_int_distribution's use of it is each
// library's own (libc++ and libstdc++ give different items), so the draw is
// written out: libstdc++'s, multiply and shift with rejection, which the
// digests were first taken with.
inline int32_t draw(std::mt19937& rng, int32_t lo, int32_t hi) {
    const uint32_t range = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u;
    uint64_t product = uint64_t{rng()} * range;
    if (static_cast<uint32_t>(product) < range) {
        const uint32_t threshold = (0u - range) % range;
        while (static_cast<uint32_t>(product) < threshold) product = uint64_t{rng()} * range;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(lo) + static_cast<uint32_t>(product >> 32));
}

inline std::vector<pack_item> make_items(int32_t lo, int32_t hi, int32_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<pack_item> items(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t w = draw(rng, lo, hi);
        const int32_t h = draw(rng, lo, hi);
        items[static_cast<size_t>(i)] = pack_item{i, 0, 0, 0, w, h};
    }
    return items;
}

}  // namespace rectpack_workloads

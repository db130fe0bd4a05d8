// Prints one digest per packing workload of rectpack_bench (same items, same
// seeds) and per scan kernel: every placement, every returned block, the
// pack size, the count and the final free list go into it. Two builds (the
// Linux library and the Windows DLL under Wine) place alike when their
// outputs are equal line for line; the kernels of one build must agree too.
//
//   rectpack_digest            all kernels this processor runs
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "rectpack/rectpack.h"
#include "rectpack_workloads.h"
#include "tarvo/tarvo.h"

namespace {

namespace rp = tarvo::rectpack;
using rectpack_workloads::item_case;
using rectpack_workloads::item_cases;
using rectpack_workloads::make_items;

// FNV-1a, 64 bits, over 32-bit values.
struct digest {
    uint64_t h = 0xcbf29ce484222325u;
    void add(int64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
            h *= 0x100000001b3u;
        }
    }
    void add(const rect& r) { add(r.x), add(r.y), add(r.w), add(r.h); }
};

void add_state(digest& d, rect_packer* p) {
    int32_t w = 0, h = 0;
    rectpack_getpacksize(p, &w, &h);
    d.add(w), d.add(h), d.add(rectpack_getcount(p));
    d.add(static_cast<int64_t>(p->free_rects.size()));
    for (size_t i = 0; i < p->free_rects.size(); ++i) d.add(p->free_rects[i]);
}

uint64_t one_call(int32_t lo, int32_t hi, int32_t count, int32_t area, uint32_t seed,
                  int32_t method) {
    std::vector<pack_item> items = make_items(lo, hi, count, seed);
    rect_packer* p = rectpack_create(area, area, 0);
    rectpack_setmethod(p, method);
    int32_t n = count;
    digest d;
    d.add(rectpack_pack(p, items.data(), &n));
    for (const pack_item& it : items) d.add(it.x), d.add(it.y), d.add(it.packed);
    add_state(d, p);
    rectpack_delete(p);
    return d.h;
}

// The churn of rectpack_bench, shortened: fill to 80 %, then return a random
// block and pack a new one (random, or the returned block's size).
uint64_t churn(int32_t method, bool same_size, int cycles) {
    constexpr int32_t area = 4096;
    std::mt19937 rng(4242);
    auto side = [](std::mt19937& r) { return rectpack_workloads::draw(r, 8, 64); };
    rect_packer* p = rectpack_create(area, area, 0);
    rectpack_setmethod(p, method);
    std::vector<rect> placed;
    int64_t filled = 0;
    digest d;
    auto pack_one = [&](int32_t w, int32_t h) {
        pack_item it{0, 0, 0, 0, w, h};
        int32_t n = 1;
        d.add(rectpack_pack(p, &it, &n));
        d.add(it.x), d.add(it.y), d.add(it.packed);
        if (it.packed != 1) return false;
        placed.push_back(rect{it.x, it.y, it.w, it.h});
        filled += int64_t{it.w} * it.h;
        return true;
    };
    const int64_t target = int64_t{area} * area * 8 / 10;
    for (int misses = 0; filled < target && misses < 1000;) {
        const int32_t w = side(rng), h = side(rng);
        misses = pack_one(w, h) ? 0 : misses + 1;
    }
    for (int cycle = 0; cycle < cycles; ++cycle) {
        int32_t w = side(rng), h = side(rng);
        if (!placed.empty()) {
            const auto k = static_cast<size_t>(
                rectpack_workloads::draw(rng, 0, static_cast<int32_t>(placed.size() - 1)));
            rect b = placed[k];
            filled -= int64_t{b.w} * b.h;
            if (same_size) w = b.w, h = b.h;
            d.add(rectpack_removeblock(p, &b));
            d.add(b);
            placed[k] = placed.back();
            placed.pop_back();
        }
        pack_one(w, h);
    }
    add_state(d, p);
    rectpack_delete(p);
    return d.h;
}

}  // namespace

int main() {
    const char* methods[] = {"tight", "vertical", "horizontal", "grid"};
    for (const char* kernel : {"avx2", "sse2", "scalar"}) {
        if (!rp::use_scan_kernel(kernel)) continue;
        for (const item_case& c : item_cases)
            for (int32_t m = 0; m <= 3; ++m)
                std::printf("%-6s %-10s %-18s %016llx\n", kernel, methods[m], c.name,
                            static_cast<unsigned long long>(
                                one_call(c.lo, c.hi, c.count, c.area, 12345, m)));
        std::printf(
            "%-6s %-10s %-18s %016llx\n", kernel, "grid", "grid_2048",
            static_cast<unsigned long long>(one_call(8, 64, 1000, 2048, 777, TARVO_PACK_GRID)));
        for (bool same_size : {false, true})
            for (int32_t m : {TARVO_PACK_VERTICAL, TARVO_PACK_HORIZONTAL})
                std::printf("%-6s %-10s %-18s %016llx\n", kernel, methods[m],
                            same_size ? "churn/same_size" : "churn/random",
                            static_cast<unsigned long long>(churn(m, same_size, 20000)));
    }
    rp::use_scan_kernel("best");
    return 0;
}

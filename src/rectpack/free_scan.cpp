// The free-list scans of the position search, the carving and the merging.
// They return exactly what a walk over the list in order returns; the
// columns of rect_list let the vector sets (x86/) test 4 or 8 entries per
// compare, and only the entries that pass go through the ordered walk. This
// file holds the portable set, which every processor runs, and the choice.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/invariant.h"
#include "rectpack/rectpack.h"
#include "rectpack/scan_kernels.h"

namespace tarvo::rectpack {
namespace {

int32_t position_scalar(const rect_list& list, const position_query& q) noexcept {
    const int32_t *xs = list.xs(), *ys = list.ys(), *ws = list.ws(), *hs = list.hs();
    int32_t best_x = q.best_x;
    int32_t result = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (visit_position(xs[i], ys[i], ws[i], hs[i], static_cast<int32_t>(i), q, best_x, result))
            break;
    return result;
}

size_t overlaps_scalar(const rect_list& list, const rect& u, uint32_t* hits, bool) noexcept {
    size_t count = 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (overlaps(list[i], u)) hits[count++] = static_cast<uint32_t>(i);
    return count;
}

void prune_scalar(piece_list& pieces) noexcept {
    const int32_t *xs = pieces.xs(), *ys = pieces.ys(), *rs = pieces.rs(), *bs = pieces.bs();
    for (size_t i = pieces.size(); i-- > 0;) {
        for (size_t j = pieces.size(); j-- > 0;) {
            if (j != i && xs[j] <= xs[i] && rs[j] >= rs[i] && ys[j] <= ys[i] && bs[j] >= bs[i]) {
                pieces.swap_remove(i);
                break;
            }
        }
    }
}

int32_t neighbour_scalar(const int32_t* xs, const int32_t* ys, const int32_t* ws, const int32_t* hs,
                         size_t n, const rect& m) noexcept {
    const int32_t mr = right(m), mb = bottom(m);
    for (size_t i = 0; i < n; ++i) {
        const int32_t fx = xs[i], fy = ys[i], fw = ws[i], fh = hs[i];
        const bool side = (fx == mr || wrap_add(fx, fw) == m.x) && fy == m.y && fh == m.h;
        const bool stack = (fy == mb || wrap_add(fy, fh) == m.y) && fx == m.x && fw == m.w;
        if (side || stack) return static_cast<int32_t>(i);
    }
    return -1;
}

// The bounds of one group of eight entries: smallest x and y, largest
// wrapped right and bottom edge, largest w, h and min(w, h), and the bands
// they reach.
inline void bounds_one(const int32_t* xs, const int32_t* ys, const int32_t* ws, const int32_t* hs,
                       int band_shift, int32_t* out, size_t stride) noexcept {
    int32_t min_x = INT32_MAX, min_y = INT32_MAX, max_r = INT32_MIN, max_b = INT32_MIN;
    int32_t max_w = INT32_MIN, max_h = INT32_MIN, max_short = INT32_MIN;
    uint32_t bands = 0;
    for (size_t k = 0; k < group; ++k) {
        bands |= band_mask(ys[k], wrap_add(ys[k], hs[k]), band_shift);
        min_x = std::min(min_x, xs[k]);
        min_y = std::min(min_y, ys[k]);
        max_r = std::max(max_r, wrap_add(xs[k], ws[k]));
        max_b = std::max(max_b, wrap_add(ys[k], hs[k]));
        max_w = std::max(max_w, ws[k]);
        max_h = std::max(max_h, hs[k]);
        max_short = std::max(max_short, std::min(ws[k], hs[k]));
    }
    const int32_t values[] = {min_x, min_y, max_r,     max_b,
                              max_w, max_h, max_short, static_cast<int32_t>(bands)};
    for (size_t k = 0; k < 8; ++k) out[k * stride] = values[k];
}
size_t equal_scalar(const rect* rects, size_t n, const rect& b) noexcept {
    for (size_t i = 0; i < n; ++i)
        if (equal(rects[i], b)) return i;
    return n;
}

constexpr kernels scalar_kernels = {
    position_scalar, overlaps_scalar, neighbour_scalar, prune_scalar, bounds_of_groups<bounds_one>,
    equal_scalar,    "scalar"};

// The scalar set, or the processor's vector set of that name; null when
// there is none by that name.
const kernels* kernels_named(std::string_view name) noexcept {
    if (name == "scalar") return &scalar_kernels;
    if (const kernels* set = vector_kernels(name)) return set;
    return name == "best" ? &scalar_kernels : nullptr;
}

// The active set is chosen once, on first use, and from then on is only
// read; the test hook may replace it. What this relies on:
// - every set is a constant table (scalar_kernels here, sse2_kernels and
//   avx2_kernels in x86/) made of function addresses and a name: constant
//   initialisation puts them in place before any code runs, so the choice
//   may happen during another file's static initialisation;
// - a function-local static is initialised once, however many threads get
//   there first (C++11), so the processor is asked once;
// - the hook swaps one pointer atomically, and every set gives the same
//   results as every other, so a pack that runs while it swaps still packs
//   right, whichever set each of its scans uses.
const kernels* best_kernels() noexcept {
    static const kernels* const best = kernels_named("best");
    return best;
}

std::atomic<const kernels*> chosen{nullptr};

const kernels& active() noexcept {
    const kernels* set = chosen.load(std::memory_order_acquire);
    return set != nullptr ? *set : *best_kernels();
}

}  // namespace

int32_t scan_position(const rect_list& list, const position_query& q) noexcept {
    const int32_t found = active().position(list, q);
    TARVO_INVARIANT(found >= -1 && found < static_cast<int64_t>(list.size()));
    return found;
}

size_t scan_overlaps(const rect_list& list, const rect& region, uint32_t* hits,
                     bool by_groups) noexcept {
    const size_t count = active().overlaps(list, region, hits, by_groups);
    // In increasing order, each an entry that overlaps.
    for (size_t k = 0; k < count; ++k)
        TARVO_INVARIANT(hits[k] < list.size() && (k == 0 || hits[k - 1] < hits[k]) &&
                        overlaps(list[hits[k]], region));
    return count;
}

int32_t scan_neighbour(const rect_list& list, const rect& m) noexcept {
    return active().neighbour(list.xs(), list.ys(), list.ws(), list.hs(), list.size(), m);
}

void group_bounds(const int32_t* xs, const int32_t* ys, const int32_t* ws, const int32_t* hs,
                  int band_shift, const uint32_t* groups, size_t count, int32_t* out,
                  size_t stride) noexcept {
    active().bounds(xs, ys, ws, hs, band_shift, groups, count, out, stride);
}

void prune_pieces(piece_list& pieces) noexcept {
    // A cut's two pieces or a few tight ones cost less than a vector's setup.
    if (pieces.size() <= 4)
        prune_scalar(pieces);
    else
        active().prune(pieces);
}

size_t find_equal(const rect* rects, size_t n, const rect& b) noexcept {
    return active().equal(rects, n, b);
}

const char* scan_kernel_name() noexcept { return active().name; }

bool use_scan_kernel(const char* name) noexcept {
    const kernels* set = kernels_named(name ? name : "");
    if (set == nullptr) return false;
    chosen.store(set, std::memory_order_release);
    return true;
}

}  // namespace tarvo::rectpack

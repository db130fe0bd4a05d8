// The unit-grid method: each item goes to the first position, row by row
// and left to right within a row, where all of its cells are free.
//
// The cells are one bit each, row after row without padding, so any grid of
// a positive 32-bit cell count takes at most 256 MiB; a second bit array
// marks the words whose 64 cells are all taken. The search finds the same
// first position as trying every position in turn, but steps only over
// positions that a taken cell rules out:
// - within a row it jumps from one run of w free cells to the next, a word
//   of starts at a time;
// - a candidate's rows below are checked bottom row first (a block in the
//   way usually reaches down there), and a taken cell in row k moves the
//   candidate past it to row k's next run of w free cells;
// - the search starts no earlier than the bound that earlier, no larger
//   items of the call prove (start_bounds).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include "core/invariant.h"
#include "rectpack/rectpack.h"

namespace tarvo::rectpack {
namespace {

constexpr uint64_t all_ones = ~uint64_t{0};

struct free_deleter {
    void operator()(uint64_t* p) const noexcept { std::free(p); }
};
using bit_storage = std::unique_ptr<uint64_t, free_deleter>;

class bit_grid {
public:
    // False when the storage cannot be had. Cells start free (calloc hands
    // out zeroed pages without touching them first).
    bool allocate(int64_t cells) noexcept {
        words_ = (cells + 63) / 64;
        summary_words_ = (words_ + 63) / 64;
        // One word more: a run search looks one word ahead.
        bits_.reset(static_cast<uint64_t*>(std::calloc(static_cast<size_t>(words_ + 1), 8)));
        full_.reset(static_cast<uint64_t*>(std::calloc(static_cast<size_t>(summary_words_), 8)));
        return bits_ && full_;
    }

    // The first free cell in [from, to), or to.
    int64_t next_free(int64_t from, int64_t to) const noexcept {
        const uint64_t* bits = bits_.get();
        int64_t p = from;
        while (p < to) {
            const int64_t word = p >> 6;
            const uint64_t free_bits = ~bits[word] & (all_ones << (p & 63));
            if (free_bits != 0)
                return std::min<int64_t>(to, (word << 6) + __builtin_ctzll(free_bits));
            p = next_open_word(word + 1, (to + 63) >> 6) << 6;
        }
        return to;
    }

    // The first taken cell in [from, to), or to.
    int64_t next_taken(int64_t from, int64_t to) const noexcept {
        const uint64_t* bits = bits_.get();
        int64_t p = from;
        while (p < to) {
            const int64_t word = p >> 6;
            const uint64_t taken = bits[word] & (all_ones << (p & 63));
            if (taken != 0) return std::min<int64_t>(to, (word << 6) + __builtin_ctzll(taken));
            p = (word + 1) << 6;
        }
        return to;
    }

    // The first start p in [from, last] of w free cells [p, p + w), w >= 1,
    // or last + 1. Up to 64 cells it works a word of starts at a time: with z the
    // free cells of this word and the next, the starts of runs of length 2k
    // are those of length k that also start k cells later.
    int64_t next_run(int64_t from, int64_t last, int64_t w) const noexcept {
        if (w > 64) return next_long_run(from, last, w);
        const uint64_t* bits = bits_.get();
        int64_t word = from >> 6;
        const int64_t last_word = last >> 6;
        while (word <= last_word) {
            uint64_t lo = ~bits[word];
            if (lo == 0) {
                word = next_open_word(word + 1, last_word + 1);
                continue;
            }
            uint64_t hi = ~bits[word + 1];
            int64_t len = 1;
            while (2 * len <= w) {
                and_shifted(lo, hi, len);
                len *= 2;
            }
            if (len < w) and_shifted(lo, hi, w - len);
            const int64_t base = word << 6;
            if (from > base) lo &= all_ones << (from - base);
            if (last - base < 63) lo &= (uint64_t{2} << (last - base)) - 1;
            if (lo != 0) return base + __builtin_ctzll(lo);
            ++word;
        }
        return last + 1;
    }

    // The last taken cell in [from, to), or -1.
    int64_t last_taken(int64_t from, int64_t to) const noexcept {
        const uint64_t* bits = bits_.get();
        int64_t end = to;  // cells [from, end) still to look at
        while (end > from) {
            const int64_t word = (end - 1) >> 6;
            uint64_t taken = bits[word];
            const int64_t word_start = word << 6;
            const int64_t hi = end - word_start;  // cells of this word below end
            if (hi < 64) taken &= (uint64_t{1} << hi) - 1;
            if (from > word_start) taken &= all_ones << (from - word_start);
            if (taken != 0) return word_start + 63 - __builtin_clzll(taken);
            end = word_start;
        }
        return -1;
    }

    void take(int64_t from, int64_t to) noexcept {
        uint64_t* bits = bits_.get();
        for (int64_t p = from; p < to;) {
            const int64_t word = p >> 6;
            const int64_t lo = p & 63;
            const int64_t hi = std::min<int64_t>(64, to - (word << 6));
            uint64_t m = all_ones << lo;
            if (hi < 64) m &= (uint64_t{1} << hi) - 1;
            bits[word] |= m;
            if (bits[word] == all_ones) full_.get()[word >> 6] |= uint64_t{1} << (word & 63);
            p = (word + 1) << 6;
        }
    }

private:
    // next_run for w > 64: free cell, then the first taken one after it.
    int64_t next_long_run(int64_t from, int64_t last, int64_t w) const noexcept {
        while (from <= last) {
            const int64_t start = next_free(from, last + 1);
            if (start > last) break;
            const int64_t stop = next_taken(start, start + w);
            if (stop == start + w) return start;
            from = stop + 1;
        }
        return last + 1;
    }

    // (lo, hi) &= (lo, hi) >> s, as one 128-bit value, for 0 < s < 64.
    static void and_shifted(uint64_t& lo, uint64_t& hi, int64_t s) noexcept {
        lo &= (lo >> s) | (hi << (64 - s));
        hi &= hi >> s;
    }

    // The first word at or after w (before limit) that has a free cell, or
    // limit.
    int64_t next_open_word(int64_t w, int64_t limit) const noexcept {
        const uint64_t* full = full_.get();
        while (w < limit) {
            const int64_t s = w >> 6;
            const uint64_t open = ~full[s] & (all_ones << (w & 63));
            if (open != 0) return std::min<int64_t>(limit, (s << 6) + __builtin_ctzll(open));
            w = (s + 1) << 6;
        }
        return limit;
    }

    bit_storage bits_;
    bit_storage full_;
    int64_t words_ = 0;
    int64_t summary_words_ = 0;
};

// Where the w x h item (both positive, within the grid) first fits at or
// after cell index from: the cell index of its top-left corner, or -1.
int64_t first_fit(const bit_grid& grid, int64_t width, int64_t height, int64_t w, int64_t h,
                  int64_t from) noexcept {
    const int64_t last_x = width - w;
    for (int64_t y = from / width; y + h <= height; ++y) {
        const int64_t top = y * width;
        int64_t x = y == from / width ? from % width : 0;
        while (x <= last_x) {
            x = grid.next_run(top + x, top + last_x, w) - top;
            if (x > last_x) break;
            // The bottom row first, then the rows between.
            int64_t blocked_row = -1, blocked = -1;
            for (int64_t j = 1; j < h; ++j) {
                const int64_t k = j == 1 ? h - 1 : j - 1;
                const int64_t c = grid.last_taken(top + k * width + x, top + k * width + x + w);
                if (c >= 0) {
                    blocked_row = k;
                    blocked = c - top - k * width;
                    break;
                }
            }
            if (blocked_row < 0) return top + x;
            // No start up to the taken cell works, nor any start where that
            // row has no run of w free cells.
            const int64_t row = top + blocked_row * width;
            x = grid.next_run(row + blocked + 1, row + last_x, w) - row;
        }
    }
    return -1;
}

// Cells are only ever taken during a call, so when a w' x h' item first fit
// at cell p, no item at least w' wide and h' tall fits anywhere before p,
// then or later. bound(w, h) is the largest such p over the items placed so
// far with w' <= w and h' <= h, and a search starts there: it finds the same
// position, sooner. The maxima are kept in a two-dimensional Fenwick tree
// over sides 1..side_limit; items with a longer side are not recorded, and
// queries with a longer side use the limit (every recorded item is within).
class start_bounds {
public:
    static constexpr int64_t side_limit = 256;

    bool allocate() noexcept {
        table_.reset(static_cast<int32_t*>(std::calloc(stride * stride, sizeof(int32_t))));
        return table_ != nullptr;
    }

    int64_t bound(int64_t w, int64_t h) const noexcept {
        if (!table_) return 0;
        const int32_t* t = table_.get();
        int32_t best = 0;
        for (int64_t a = std::min(w, side_limit); a > 0; a &= a - 1)
            for (int64_t b = std::min(h, side_limit); b > 0; b &= b - 1)
                best = std::max(best, t[index(a, b)]);
        return best;
    }

    // Cell indices fit in 32 bits: the grid has at most 2^31 - 1 cells.
    void record(int64_t w, int64_t h, int64_t at) noexcept {
        if (!table_ || w > side_limit || h > side_limit) return;
        int32_t* t = table_.get();
        const auto value = static_cast<int32_t>(at);
        for (int64_t a = w; a <= side_limit; a += a & -a)
            for (int64_t b = h; b <= side_limit; b += b & -b)
                t[index(a, b)] = std::max(t[index(a, b)], value);
    }

private:
    static constexpr size_t stride = side_limit + 1;
    static size_t index(int64_t w, int64_t h) noexcept {
        return static_cast<size_t>(w) * stride + static_cast<size_t>(h);
    }

    std::unique_ptr<int32_t, void (*)(void*)> table_{nullptr, std::free};
};

}  // namespace

int32_t pack_grid(int32_t width, int32_t height, pack_item* items, int32_t count) noexcept {
    if (count <= 0) return 1;
    // A grid needs a positive cell count that a signed 32-bit number holds;
    // with anything else no item is placed.
    if (width <= 0 || height <= 0) return 0;
    const int64_t cells = int64_t{width} * int64_t{height};
    if (cells > std::numeric_limits<int32_t>::max()) return 0;
    bit_grid grid;
    if (!grid.allocate(cells)) return 0;
    // Without the table the search only starts earlier.
    start_bounds bounds;
    bounds.allocate();

    for (int32_t k = 0; k < count; ++k) {
        pack_item& item = items[k];
        const int64_t w = item.w, h = item.h;
        int64_t x = 0, y = 0;
        if (w > 0 && h > 0) {
            // Wider or taller than the grid: it fits nowhere.
            if (w > width || h > height) return 0;
            const int64_t at = first_fit(grid, width, height, w, h, bounds.bound(w, h));
            if (at < 0) return 0;
            bounds.record(w, h, at);
            y = at / width;
            x = at % width;
            TARVO_INVARIANT(x + w <= width && y + h <= height);
            for (int64_t k2 = 0; k2 < h; ++k2) {
                const int64_t from = at + k2 * width;
                // The search found a position whose cells are all free.
                TARVO_INVARIANT(grid.last_taken(from, from + w) < 0);
                grid.take(from, from + w);
            }
        }
        // An item without cells fits at the first position, (0, 0).
        item.x = static_cast<int32_t>(x);
        item.y = static_cast<int32_t>(y);
        item.packed = 1;
    }
    return 1;
}

}  // namespace tarvo::rectpack

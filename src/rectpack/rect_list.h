// The free-rectangle list of a packer, kept as columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/invariant.h"
#include "tarvo/tarvo.h"

namespace tarvo::rectpack {

// The free rectangles, in list order, kept as four coordinate columns so
// that the position search and the overlap scan compare many entries at
// once. Storage is padded to whole scan blocks; a clear keeps it.
//
// Each group of eight entries also keeps bounds over its entries (smallest
// x and y, largest wrapped right and bottom edge, largest w, h and shorter
// side min(w, h), and which of 32 horizontal bands of the area its entries
// reach), so that the scans can pass over a group none of whose entries can
// qualify. Every write marks its group, and the scans bring the marked
// groups' bounds up to date first (refresh), so a carving that touches a
// group several times pays for it once. Bounds may be wider than the entries (slots past the last
// entry count too), never narrower.
//
// A list of 19 entries, and the bounds of its three groups:
//
//   slot   0  1  ...  7 | 8  9  ... 15 | 16 17 18 19 ... 23 | 24 ... 63
//   xs     x  x  ...  x | x  x  ...  x |  x  x  x  .  ...  . |  .  ...  .
//   ys, ws and hs alike; '.': slots past the last entry (stale values)
//          '-- group 0 -' '-- group 1 -' '----- group 2 -----' '- groups 3..7
//
//   bounds: eight columns of capacity / 8 values, value g for group g
//     group_min_x      smallest x  of the group's eight slots
//     group_min_y      smallest y
//     group_max_right  largest x + w (wrapped)
//     group_max_bottom largest y + h (wrapped)
//     group_max_w      largest w
//     group_max_h      largest h
//     group_max_short  largest min(w, h)
//     group_bands      bit k set when a slot's rows reach band k
//
// The bands split the area's height into 32 rows of 1 << band_shift units
// each (rows above the area count to band 0, rows below to band 31). Where a
// group's entries lie far apart, its box covers most of the area but its
// bands do not, and a region between them shares no band with it:
//
//   band  0 +------------------------------------------+
//   band  1 |  [a]          [b]                        |  a, b, c: entries
//   band  2 |                                          |  of one group
//     ...   |                                          |
//   band 20 |                ####                      |  ####: the region
//     ...   |                                          |  a carving cuts
//   band 30 |                            [c]           |
//   band 31 +------------------------------------------+
//
//   the group's box: from a's left edge and top to c's right edge and bottom,
//   which meets the region; its bands: 1 and 30, the region's: 20, none in
//   common, so the overlap scan passes over the group without reading it.
class rect_list {
public:
    // Entries are scanned in blocks of this many; capacity is a multiple.
    static constexpr size_t block = 64;
    // Entries per group of bounds.
    static constexpr size_t group = 8;

    rect_list() = default;
    rect_list(const rect_list&) = delete;
    rect_list& operator=(const rect_list&) = delete;

    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    size_t capacity() const noexcept { return capacity_; }

    rect operator[](size_t i) const noexcept { return rect{x_[i], y_[i], w_[i], h_[i]}; }
    std::vector<rect> to_vector() const;

    // May throw std::bad_alloc; the list is unchanged then.
    void reserve(size_t n);
    // Throws only when it has to grow (see reserve).
    void push_back(const rect& r);
    // Callers have reserved room.
    void push_back_unchecked(const rect& r) noexcept {
        TARVO_INVARIANT(size_ < capacity_);
        x_[size_] = r.x;
        y_[size_] = r.y;
        w_[size_] = r.w;
        h_[size_] = r.h;
        // A carving appends several entries to the last group or two; their
        // bounds are computed once, at the next scan.
        mark(size_ / group);
        ++size_;
    }
    // The last entry moves into slot i.
    void swap_remove(size_t i) noexcept {
        TARVO_INVARIANT(i < size_);
        const size_t last = size_ - 1;
        size_ = last;
        if (i == last) return;
        x_[i] = x_[last];
        y_[i] = y_[last];
        w_[i] = w_[last];
        h_[i] = h_[last];
        // The group that lost its last entry keeps bounds that still hold.
        mark(i / group);
    }
    // The entries after i move up one place, keeping their order.
    void erase_ordered(size_t i) noexcept;
    void clear() noexcept { size_ = 0; }
    // Moves entry i's x; the position search passes over an entry whose x
    // is INT32_MAX, which is how a rejected choice is set aside.
    void set_x(size_t i, int32_t x) noexcept {
        TARVO_INVARIANT(i < size_);
        x_[i] = x;
        mark(i / group);
    }
    // Gives the storage back.
    void release() noexcept;
    // The height of a band is 1 << shift units; a reset picks the shift
    // that spreads the area's height over the 32 bands. Any shift gives
    // correct bounds, so it is set only while the list is empty.
    void set_band_shift(int shift) noexcept {
        band_shift_ = shift < 0 ? 0 : shift > 31 ? 31 : shift;
    }
    int band_shift() const noexcept { return band_shift_; }

    const int32_t* xs() const noexcept { return x_; }
    const int32_t* ys() const noexcept { return y_; }
    const int32_t* ws() const noexcept { return w_; }
    const int32_t* hs() const noexcept { return h_; }
    // Brings the bounds of marked groups up to date.
    void refresh() const noexcept;
    // The bounds, one entry per group, true after refresh for every group
    // that holds an entry; later groups hold stale values that the scans
    // mask.
    const int32_t* group_min_x() const noexcept { return bounds_; }
    const int32_t* group_min_y() const noexcept { return bounds_ + groups_; }
    const int32_t* group_max_right() const noexcept { return bounds_ + 2 * groups_; }
    const int32_t* group_max_bottom() const noexcept { return bounds_ + 3 * groups_; }
    const int32_t* group_max_w() const noexcept { return bounds_ + 4 * groups_; }
    const int32_t* group_max_h() const noexcept { return bounds_ + 5 * groups_; }
    // Wide entries and tall ones in one group pass the two bounds above;
    // an item needs one entry that is both.
    const int32_t* group_max_short() const noexcept { return bounds_ + 6 * groups_; }
    // Bit k set when an entry may reach band k (see band_mask); the bounding
    // box of a group's entries spans most of the area's height where the
    // bands it reaches do not.
    const int32_t* group_bands() const noexcept { return bounds_ + 7 * groups_; }

private:
    void update_group(size_t g) const noexcept;
    bool bounds_hold(size_t g) const noexcept;
    void mark(size_t g) noexcept {
        if (marked_[g] != 0) return;
        // Each group is listed once, so the list never outgrows the groups.
        TARVO_INVARIANT(g < groups_ && marked_count_ < groups_);
        marked_[g] = 1;
        marked_list_[marked_count_++] = static_cast<uint32_t>(g);
    }

    std::vector<int32_t> storage_;
    // Eight columns of capacity_ / group entries.
    int32_t* bounds_ = nullptr;
    size_t groups_ = 0;
    // Groups whose bounds are out of date, each listed once.
    mutable std::vector<uint8_t> marked_;
    mutable std::vector<uint32_t> marked_list_;
    mutable size_t marked_count_ = 0;
    int32_t* x_ = nullptr;
    int32_t* y_ = nullptr;
    int32_t* w_ = nullptr;
    int32_t* h_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    int band_shift_ = 0;
};

// The bands 0..31 that the rows from y up to the wrapped bottom b reach,
// band k holding the rows k << shift up to ((k + 1) << shift) - 1, with rows
// above and below the area in the first and last band. A span that is empty
// or wraps (b <= y) gets every band, so two spans that the signed, wrapped
// overlap test lets meet always share a band.
inline uint32_t band_mask(int32_t y, int32_t b, int shift) noexcept {
    if (b <= y) return ~uint32_t{0};
    auto band = [shift](int32_t v) {
        const int32_t k = v >> shift;
        return k < 0 ? 0 : k > 31 ? 31 : k;
    };
    return (~uint32_t{0} << band(y)) & (~uint32_t{0} >> (31 - band(b - 1)));
}

// The pieces that one carving makes, with their right and bottom edges kept
// beside them for the containment scan of the pruning. Storage is padded to
// whole scan blocks like rect_list's.
class piece_list {
public:
    size_t size() const noexcept { return size_; }
    // Pieces that fit before the next growth.
    size_t capacity() const noexcept { return x_.size(); }
    void clear() noexcept {
        size_ = 0;
        ordered_ = false;
    }
    // The edges wrap as the sizes did, so the sizes come back exactly.
    rect operator[](size_t k) const noexcept {
        const size_t i = ordered_ ? order_[k] : k;
        return rect{
            x_[i], y_[i],
            static_cast<int32_t>(static_cast<uint32_t>(r_[i]) - static_cast<uint32_t>(x_[i])),
            static_cast<int32_t>(static_cast<uint32_t>(b_[i]) - static_cast<uint32_t>(y_[i]))};
    }
    // May throw std::bad_alloc when it has to grow.
    void push_back(const rect& r) {
        if (size_ == x_.size()) grow();
        x_[size_] = r.x;
        y_[size_] = r.y;
        r_[size_] = static_cast<int32_t>(static_cast<uint32_t>(r.x) + static_cast<uint32_t>(r.w));
        b_[size_] = static_cast<int32_t>(static_cast<uint32_t>(r.y) + static_cast<uint32_t>(r.h));
        ++size_;
    }
    // Room for k more pieces; may throw std::bad_alloc.
    void make_room(size_t k) {
        while (size_ + k > x_.size()) grow();
        TARVO_INVARIANT(y_.size() == x_.size() && r_.size() == x_.size() && b_.size() == x_.size());
    }
    // Writes the piece with corners (x, y) and (r, b) after the last one
    // and keeps it only if keep holds, so that the carving does not branch
    // on which pieces exist; callers have made room.
    void append_if(int32_t x, int32_t y, int32_t r, int32_t b, bool keep) noexcept {
        TARVO_INVARIANT(size_ < x_.size());
        x_[size_] = x;
        y_[size_] = y;
        r_[size_] = r;
        b_[size_] = b;
        size_ += keep ? 1 : 0;
    }
    // The last entry moves into slot i.
    void swap_remove(size_t i) noexcept {
        TARVO_INVARIANT(i < size_ && !ordered_);
        const size_t last = size_ - 1;
        x_[i] = x_[last];
        y_[i] = y_[last];
        r_[i] = r_[last];
        b_[i] = b_[last];
        size_ = last;
    }

    // Keeps only the pieces at the m indices of order, in that order, as
    // the pieces that operator[] gives until the next clear; m <= 32, and
    // nothing is appended or removed after it.
    void keep(const uint8_t* order, size_t m) noexcept {
        TARVO_INVARIANT(m <= sizeof order_ && m <= size_ && !ordered_);
        for (size_t k = 0; k < m; ++k) {
            TARVO_INVARIANT(order[k] < size_);
            order_[k] = order[k];
        }
        size_ = m;
        ordered_ = true;
    }

    const int32_t* xs() const noexcept { return x_.data(); }
    const int32_t* ys() const noexcept { return y_.data(); }
    const int32_t* rs() const noexcept { return r_.data(); }
    const int32_t* bs() const noexcept { return b_.data(); }

private:
    void grow();

    std::vector<int32_t> x_, y_, r_, b_;
    size_t size_ = 0;
    bool ordered_ = false;
    uint8_t order_[32] = {};
};

}  // namespace tarvo::rectpack

// Rectangle packing inside the library: the rect relations, the free list,
// the packer object behind a handle, the slot pool, and the operations that
// the rectpack_ exports run. Tests and benchmarks include this header to
// look inside a packer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tarvo/tarvo.h"

namespace tarvo::rectpack {

enum : int32_t {
    method_tight = TARVO_PACK_TIGHT,
    method_vertical = TARVO_PACK_VERTICAL,
    method_horizontal = TARVO_PACK_HORIZONTAL,
    method_grid = TARVO_PACK_GRID,
};

// Sizes come from the host unchecked, so every edge is a 32-bit sum that
// must wrap instead of being undefined.
inline int32_t wrap_add(int32_t a, int32_t b) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t right(const rect& r) noexcept { return wrap_add(r.x, r.w); }
inline int32_t bottom(const rect& r) noexcept { return wrap_add(r.y, r.h); }

inline bool equal(const rect& a, const rect& b) noexcept {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}
inline bool contains(const rect& a, const rect& b) noexcept {
    return a.x <= b.x && right(a) >= right(b) && a.y <= b.y && bottom(a) >= bottom(b);
}
inline bool overlaps(const rect& a, const rect& b) noexcept {
    return right(b) > a.x && b.x < right(a) && bottom(b) > a.y && b.y < bottom(a);
}

// The free rectangles, in list order, kept as four coordinate columns so
// that the position search and the overlap scan compare many entries at
// once. Storage is padded to whole scan blocks; a clear keeps it.
class rect_list {
public:
    // Entries are scanned in blocks of this many; capacity is a multiple.
    static constexpr size_t block = 32;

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
    void push_back_unchecked(const rect& r) noexcept;
    // The last entry moves into slot i.
    void swap_remove(size_t i) noexcept;
    // The entries after i move up one place, keeping their order.
    void erase_ordered(size_t i) noexcept;
    void clear() noexcept { size_ = 0; }
    // Moves entry i's x; the position search passes over an entry whose x
    // is INT32_MAX, which is how a rejected choice is set aside.
    void set_x(size_t i, int32_t x) noexcept { x_[i] = x; }
    // Gives the storage back.
    void release() noexcept;

    const int32_t* xs() const noexcept { return x_; }
    const int32_t* ys() const noexcept { return y_; }
    const int32_t* ws() const noexcept { return w_; }
    const int32_t* hs() const noexcept { return h_; }

private:
    std::vector<int32_t> storage_;
    int32_t* x_ = nullptr;
    int32_t* y_ = nullptr;
    int32_t* w_ = nullptr;
    int32_t* h_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace tarvo::rectpack

// The object behind a handle. The first nine fields are the packer's state;
// the fields after them are bookkeeping and scratch lists that only keep
// their storage from one placement to the next.
struct rect_packer {
    int32_t method = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t spacing = 0;
    int32_t pack_width = 0;
    int32_t pack_height = 0;
    rect search_start{0, 0, 0, 0};
    std::vector<rect> used_rects;
    tarvo::rectpack::rect_list free_rects;

    // True while the part inside the area of every free rectangle is known
    // to overlap no placed block, so that a block that lies inside both the
    // area and its free rectangle needs no look at used_rects. Set by a
    // reset; cleared by carving or merging that cannot show it still holds
    // (a switch of method, negative spacing, an empty block, a wrapped edge).
    bool free_list_sound = true;

    std::vector<rect> pieces;
    // Free rectangles the search passed over for the item being placed,
    // with their x.
    std::vector<std::pair<uint32_t, int32_t>> set_aside_x;
    std::vector<uint32_t> hits;
};

namespace tarvo::rectpack {

// ---- the pool of packer slots -------------------------------------------

// One process-wide store: 4096-byte pages, newest first, each starting with
// the address of the page taken before it; slots carved in address order;
// released slots reused last in, first out.
inline constexpr size_t pool_page_size = 4096;
inline constexpr size_t pool_slot_size = sizeof(rect_packer);
// The first slot of a page: the first 8-byte aligned address after the link.
inline constexpr size_t pool_first_slot = 8;

// A look at the pool for tests; taken under the pool's lock.
struct pool_state {
    void* newest_page;
    void* cursor;
    void* limit;
    void* free_list;
};
pool_state inspect_pool() noexcept;

// Null when no page can be had. Both take the pool's lock.
void* pool_take() noexcept;
void pool_give(void* slot) noexcept;

// ---- packer operations --------------------------------------------------

// Null when memory runs out.
rect_packer* create_packer(int32_t width, int32_t height, int32_t spacing) noexcept;
void delete_packer(rect_packer* packer) noexcept;

// Empties both lists (keeping their storage), stores the sizes, and leaves
// the single free rectangle (0, 0, width, height). May throw std::bad_alloc
// only when the free list had no storage yet.
void reset_packer(rect_packer& packer, int32_t width, int32_t height, int32_t spacing);

// rectpack_pack: 1 when every item to place was placed, else 0.
int32_t pack_items(rect_packer& packer, pack_item* items, int32_t count);
// rectpack_removeblock for a block found in used_rects: 1 when something
// merged; the block becomes the free rectangle that resulted. A block that
// this packer does not hold as placed gives 0 and changes nothing.
int32_t remove_block(rect_packer& packer, rect& block);

// Index into free_rects of the free rectangle for a w x h item, or -1.
int32_t find_position(const rect_packer& packer, int32_t w, int32_t h) noexcept;
// Carves the reserved region out of free_rects. False when the method
// cannot carve (logged); free_rects is then unchanged.
bool split_space(rect_packer& packer, const rect& region);
// One merge of block with a free neighbour; false when none qualifies.
bool merge_recrusive(rect_packer& packer, rect& block) noexcept;

// The unit-grid method over the items of one call.
int32_t pack_grid(int32_t width, int32_t height, pack_item* items, int32_t count) noexcept;

// ---- scans over the free list -------------------------------------------

struct position_query {
    int32_t w, h;        // the item
    int32_t pw, ph;      // the item with spacing
    int32_t pack_width;  // used extent before this placement
    int32_t pack_height;
    int32_t width;       // the area's width, for the edge rule
    int32_t best_x;      // the search's starting bound
};

// The scans walk the columns in list order with vector compares where the
// processor has them; each returns exactly what the entry-by-entry walk in
// list order returns. Reading may run up to the next multiple of
// rect_list::block, which the list's capacity covers.
int32_t scan_position(const rect_list& list, const position_query& q) noexcept;
// Writes, in increasing order, the index of every entry that overlaps
// region; returns their number. hits has room for list.size() entries.
size_t scan_overlaps(const rect_list& list, const rect& region, uint32_t* hits) noexcept;
// The first entry that shares a whole edge with m (right, below, left or
// above), or -1.
int32_t scan_neighbour(const rect_list& list, const rect& m) noexcept;
// The index of the first of n rects equal to b, or n.
size_t find_equal(const rect* rects, size_t n, const rect& b) noexcept;
// Which instruction set the scans use: "avx2", "sse2" or "scalar".
const char* scan_kernel_name() noexcept;
// For tests and benchmarks, while no other thread packs: selects the scans
// by name ("scalar", "sse2", "avx2", or "best" for the default); false when
// the processor lacks the set.
bool use_scan_kernel(const char* name) noexcept;

}  // namespace tarvo::rectpack

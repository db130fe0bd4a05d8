// Rectangle packing inside the library: the packer object behind a handle,
// the slot pool, and the operations that the rectpack_ exports run. Tests
// and benchmarks include this header to look inside a packer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "rectpack/free_scan.h"
#include "rectpack/rect_list.h"
#include "rectpack/rect_relations.h"
#include "tarvo/tarvo.h"

namespace tarvo::rectpack {

enum : int32_t {
    method_tight = TARVO_PACK_TIGHT,
    method_vertical = TARVO_PACK_VERTICAL,
    method_horizontal = TARVO_PACK_HORIZONTAL,
    method_grid = TARVO_PACK_GRID,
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

    tarvo::rectpack::piece_list pieces;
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

}  // namespace tarvo::rectpack

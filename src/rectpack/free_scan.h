// The scans over a free-rectangle list: the position search, the overlap
// scan of the carving and the neighbour scan of the merging, with one kernel
// per instruction set chosen at load.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rectpack/rect_list.h"
#include "tarvo/tarvo.h"

namespace tarvo::rectpack {

struct position_query {
    int32_t w, h;        // the item
    int32_t pw, ph;      // the item with spacing
    int32_t pack_width;  // used extent before this placement
    int32_t pack_height;
    int32_t width;   // the area's width, for the edge rule
    int32_t best_x;  // the search's starting bound
    // Test the groups' bounds first: pays on tight packing's lists, whose
    // entries differ widely within a group, not on a guillotine tiling.
    bool by_groups;
};

// The scans walk the columns in list order with vector compares where the
// processor has them; each returns exactly what the entry-by-entry walk in
// list order returns. Reading may run up to the next multiple of
// rect_list::block, which the list's capacity covers.
int32_t scan_position(const rect_list& list, const position_query& q) noexcept;
// Writes, in increasing order, the index of every entry that overlaps
// region; returns their number. hits has room for list.size() + 1 entries
// (the scan may write one past the last hit).
// by_groups first tests the groups' bounds, which pays where groups of
// entries lie apart (the overlapping lists of tight packing) and not where
// every group spans the area.
size_t scan_overlaps(const rect_list& list, const rect& region, uint32_t* hits,
                     bool by_groups = true) noexcept;
// For each of the count groups listed, g: the bounds of the eight entries
// from xs, ys, ws, hs + g * rect_list::group into out[g], out[g + stride],
// ... out[g + 7 * stride]: smallest x and y, largest wrapped right and
// bottom edge, largest w, h and min(w, h), and the union of their band_mask
// values (as int32_t).
void group_bounds(const int32_t* xs, const int32_t* ys, const int32_t* ws, const int32_t* hs,
                  int band_shift, const uint32_t* groups, size_t count, int32_t* out,
                  size_t stride) noexcept;
// From the last piece to the first: drops the piece if another piece still
// in the list contains it, moving the last piece into its slot. Of two equal
// pieces the later one goes.
void prune_pieces(piece_list& pieces) noexcept;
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

// What every kernel set of the free-list scans shares: the table of one
// set's functions, the entry visit of the position search, the bounds loop,
// and the processor's vector sets. free_scan.cpp holds the portable set and
// picks the active one; a processor's vector sets live in its own folder
// (x86/), each built from that folder's template of the scans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rectpack/free_scan.h"
#include "rectpack/rect_list.h"
#include "rectpack/rect_relations.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define TARVO_SCAN_X86 1
#endif

namespace tarvo::rectpack {

// Entries per group of the free list, as every set's scans step.
inline constexpr size_t group = rect_list::group;

// One set of scans, all giving identical results.
struct kernels {
    int32_t (*position)(const rect_list&, const position_query&);
    size_t (*overlaps)(const rect_list&, const rect&, uint32_t*, bool);
    int32_t (*neighbour)(const int32_t*, const int32_t*, const int32_t*, const int32_t*, size_t,
                         const rect&);
    void (*prune)(piece_list&);
    void (*bounds)(const int32_t*, const int32_t*, const int32_t*, const int32_t*, int,
                   const uint32_t*, size_t, int32_t*, size_t);
    size_t (*equal)(const rect*, size_t, const rect&);
    const char* name;
};

// The processor's vector set called name ("best": the fastest one the
// processor runs), or null when it has none by that name.
#if TARVO_SCAN_X86
const kernels* vector_kernels(std::string_view name) noexcept;  // x86/dispatch.cpp
#else
inline const kernels* vector_kernels(std::string_view) noexcept { return nullptr; }
#endif

// One entry of the position search, in list order. True when the search
// ends here; result and best_x carry the search's state.
//
//                pack_width
//   +-------------+ . . . . . . . . . .
//   |  used so    |   +---+
//   |  far        |   | a |
//   +-------------+   +---+ . . . . . .  pack_height
//   .   +---+                +---+
//   .   | b |                | c |
//   .   +---+                +---+
//
// Free rectangles a (beside the used extent) and b (below it) take the item
// with its spacing (tw x th = pw x ph); c, at or past the extent in x and in
// y ("bare"), takes it without (w x h).
//
// f is taken when it starts left of the best so far (fx < best_x) and holds
// the item (tw <= fw, th <= fh); later entries then need a smaller x. The
// search ends at an f that the item fills across its shorter side:
//
//   +--+             tw == fw, fw <= fh: a column filled across, and f
//   |it|             stops short of the area's right edge (bare) or
//   +--+   f         reaches no further than it (spaced)
//   |  |
//   +--+             th == fh, fh <= fw: a row filled top to bottom
//                      +--+-------+
//                      |it|  f    |
//                      +--+-------+
inline bool visit_position(int32_t fx, int32_t fy, int32_t fw, int32_t fh, int32_t index,
                           const position_query& q, int32_t& best_x, int32_t& result) noexcept {
    // A free rectangle at or past the used extent in both directions takes
    // the item without its spacing.
    const bool bare = fx >= q.pack_width && fy >= q.pack_height;
    const int32_t tw = bare ? q.w : q.pw;
    const int32_t th = bare ? q.h : q.ph;
    const int32_t r = wrap_add(fx, fw);
    const bool edge = bare ? r < q.width : r <= q.width;
    if (fx >= best_x) return false;
    if (tw > fw || th > fh) return false;
    result = index;
    if (tw == fw && fw <= fh && edge) return true;
    if (th == fh && fh <= fw) return true;
    best_x = fx;
    return false;
}

// The bounds of each listed group, by a function that writes one group's
// (see group_bounds).
template <void (*one)(const int32_t*, const int32_t*, const int32_t*, const int32_t*, int, int32_t*,
                      size_t) noexcept>
void bounds_of_groups(const int32_t* xs, const int32_t* ys, const int32_t* ws, const int32_t* hs,
                      int band_shift, const uint32_t* groups, size_t count, int32_t* out,
                      size_t stride) noexcept {
    for (size_t k = 0; k < count; ++k) {
        const size_t g = groups[k], base = g * group;
        one(xs + base, ys + base, ws + base, hs + base, band_shift, out + g, stride);
    }
}

}  // namespace tarvo::rectpack

// Rectangle packer objects, the placement by free rectangles, the return of
// blocks, and the rectpack_ exports.
#include "rectpack/rectpack.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/boundary.h"
#include "core/invariant.h"
#include "core/log.h"
#include "tarvo/tarvo.h"

namespace tarvo::rectpack {

// ---- packer state -------------------------------------------------------

void reset_packer(rect_packer& p, int32_t width, int32_t height, int32_t spacing) {
    // Room for the one free rectangle first, so that a failure changes
    // nothing.
    p.free_rects.reserve(1);
    p.used_rects.clear();
    p.free_rects.clear();
    p.width = width;
    p.height = height;
    p.spacing = spacing;
    p.pack_width = 0;
    p.pack_height = 0;
    p.search_start = rect{wrap_add(width, 1), wrap_add(height, 1), 0, 0};
    // The overlap scan's bands: 32 of them over the area's height.
    int shift = 0;
    while (shift < 31 && (int64_t{height} - 1) >> shift >= 32) ++shift;
    p.free_rects.set_band_shift(shift);
    p.free_rects.push_back_unchecked(rect{0, 0, width, height});
    p.free_list_sound = true;
}

// ---- the check on every placement ---------------------------------------
//
// The free list is carved exactly as the rules say, but after a switch of
// method (or with negative spacing, empty blocks, wrapping sizes) its pieces
// can reach over placed blocks or past the area. So a chosen free rectangle
// is taken only if the block at its corner lies inside the area and overlaps
// no placed block; otherwise the search runs again without it. While
// free_list_sound holds, a block that lies inside its free rectangle cannot
// overlap a placed block, and the look at used_rects is skipped.

namespace {

bool fits_int32(int64_t v) noexcept { return v >= INT32_MIN && v <= INT32_MAX; }

// Right and bottom edges that the 32-bit sums give exactly.
bool exact_edges(const rect& r) noexcept {
    return fits_int32(int64_t{r.x} + r.w) && fits_int32(int64_t{r.y} + r.h);
}

// Both corners, (x, y) and (x + w, y + h), within [0, width] x [0, height].
bool inside_area(const rect& b, int32_t width, int32_t height) noexcept {
    const int64_t r = int64_t{b.x} + b.w, bt = int64_t{b.y} + b.h;
    return b.x >= 0 && b.x <= width && r >= 0 && r <= width && b.y >= 0 && b.y <= height &&
           bt >= 0 && bt <= height;
}

// Half-open extents, exact.
struct extent {
    int64_t lo, hi;
    bool empty() const noexcept { return lo >= hi; }
};
extent x_extent(const rect& r) noexcept { return {r.x, int64_t{r.x} + r.w}; }
extent y_extent(const rect& r) noexcept { return {r.y, int64_t{r.y} + r.h}; }
extent meet(extent a, extent b) noexcept { return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)}; }
bool within(extent inner, extent outer) noexcept {
    return inner.empty() || (outer.lo <= inner.lo && inner.hi <= outer.hi);
}

// A new piece of free rectangle g keeps the free list sound when its edges
// are exact and its part inside the area lies inside g and outside the
// region just reserved.
bool piece_keeps_sound(const rect& piece, const rect& g, const rect& region, int32_t width,
                       int32_t height) noexcept {
    if (!exact_edges(piece)) return false;
    const extent px = meet(x_extent(piece), extent{0, width});
    const extent py = meet(y_extent(piece), extent{0, height});
    if (px.empty() || py.empty()) return true;
    if (!within(px, x_extent(g)) || !within(py, y_extent(g))) return false;
    return meet(px, x_extent(region)).empty() || meet(py, y_extent(region)).empty();
}

bool overlaps_placed(const std::vector<rect>& used, const rect& b) noexcept {
    for (const rect& u : used)
        if (overlaps(u, b)) return true;
    return false;
}

bool block_acceptable(const rect_packer& p, const rect& f, const rect& block) noexcept {
    if (!inside_area(block, p.width, p.height)) return false;
    if (p.free_list_sound && block.w > 0 && block.h > 0 && within(x_extent(block), x_extent(f)) &&
        within(y_extent(block), y_extent(f))) {
        // What a sound free list promises, and what skipping the look at
        // the placed blocks rests on.
        TARVO_INVARIANT(!overlaps_placed(p.used_rects, block));
        return true;
    }
    return !overlaps_placed(p.used_rects, block);
}

// Free rectangles set aside for one item; their x comes back on every exit.
class set_aside {
public:
    explicit set_aside(rect_packer& p) : p_(p) { p_.set_aside_x.clear(); }
    ~set_aside() {
        for (const auto& e : p_.set_aside_x) p_.free_rects.set_x(e.first, e.second);
        p_.set_aside_x.clear();
    }
    set_aside(const set_aside&) = delete;
    set_aside& operator=(const set_aside&) = delete;

    void add(size_t i) {
        p_.set_aside_x.emplace_back(static_cast<uint32_t>(i), p_.free_rects[i].x);
        p_.free_rects.set_x(i, INT32_MAX);
    }

private:
    rect_packer& p_;
};

}  // namespace

// ---- placement ----------------------------------------------------------

int32_t find_position(const rect_packer& p, int32_t w, int32_t h) noexcept {
    position_query q;
    q.w = w;
    q.h = h;
    q.pw = wrap_add(w, p.spacing);
    q.ph = wrap_add(h, p.spacing);
    q.pack_width = p.pack_width;
    q.pack_height = p.pack_height;
    q.width = p.width;
    q.best_x = p.search_start.x;
    q.by_groups = p.method == method_tight;
    return scan_position(p.free_rects, q);
}

namespace {

// The pieces of g that region u leaves over, appended to out in the order
// right, left, below, above (tight), or right, below (the two cuts).
//
// Tight: the four largest rectangles of g outside u, each as tall or as
// wide as g, so they overlap one another, as maximal free rectangles do.
// u may reach past g; a piece of no width or height is left out.
//
//   g.x    u.x      ur        gr
//    +------+--------+---------+ g.y        right  x ur..gr,   y g.y..gb
//    |      :        :         |            left   x g.x..u.x, y g.y..gb
//    |......+--------+.........| u.y        below  x g.x..gr,  y ub..gb
//    |      |   u    |         |            above  x g.x..gr,  y g.y..u.y
//    |......+--------+.........| ub
//    |      :        :         |            (ur, ub: u's right and bottom
//    +------+--------+---------+ gb          edges; gr, gb: g's)
void split_tight(const rect& u, const rect& g, piece_list& out) {
    // Which of the four pieces exist follows no pattern a branch could
    // learn.
    // Each piece's far edges are edges of g or u (its x or y plus its
    // extent wraps back to them exactly).
    out.make_room(4);
    const int32_t ur = right(u), ub = bottom(u), gr = right(g), gb = bottom(g);
    out.append_if(ur, g.y, gr, gb, wrap_sub(gr, ur) > 0);
    out.append_if(g.x, g.y, u.x, gb, wrap_sub(u.x, g.x) > 0);
    out.append_if(g.x, ub, gr, gb, wrap_sub(gb, ub) > 0);
    out.append_if(g.x, g.y, gr, u.y, wrap_sub(u.y, g.y) > 0);
}

// Cut along the region's right edge through the whole free rectangle; u
// sits in g's top-left corner, and the two pieces do not overlap.
//
//   g.x    ur         gr
//    +------+----------+ u.y        right  x ur..gr,          y u.y, g.h tall
//    |  u   |          |            below  x g.x, u.w wide,   y ub..gb
//    +------+  right   | ub
//    |below |          |
//    +------+----------+ gb
void split_vertical(const rect& u, const rect& g, piece_list& out) {
    int32_t d = wrap_sub(right(g), right(u));
    if (d > 0) out.push_back(rect{right(u), u.y, d, g.h});
    d = wrap_sub(bottom(g), bottom(u));
    if (d > 0) out.push_back(rect{g.x, bottom(u), u.w, d});
}

// Cut along the region's bottom edge through the whole free rectangle; u
// sits in g's top-left corner, and the two pieces do not overlap.
//
//   g.x    ur         gr
//    +------+----------+ u.y        right  x ur..gr,          y u.y, u.h tall
//    |  u   |  right   |            below  x g.x, g.w wide,   y ub..gb
//    +------+----------+ ub
//    |      below      |
//    +-----------------+ gb
void split_horizontal(const rect& u, const rect& g, piece_list& out) {
    int32_t d = wrap_sub(right(g), right(u));
    if (d > 0) out.push_back(rect{right(u), u.y, d, u.h});
    d = wrap_sub(bottom(g), bottom(u));
    if (d > 0) out.push_back(rect{g.x, bottom(u), g.w, d});
}

}  // namespace

bool split_space(rect_packer& p, const rect& region) {
    rect_list& list = p.free_rects;
    if (p.hits.size() <= list.size()) p.hits.resize(list.capacity() + 1);
    // A guillotine list tiles the area, so the bounds of a group of its
    // entries seldom exclude a region.
    const size_t hit_count = scan_overlaps(list, region, p.hits.data(), p.method == method_tight);
    TARVO_INVARIANT(hit_count <= list.size());
    if (hit_count == 0) return true;

    void (*split)(const rect&, const rect&, piece_list&) = nullptr;
    switch (p.method) {
        case method_tight: split = split_tight; break;
        case method_vertical: split = split_vertical; break;
        case method_horizontal: split = split_horizontal; break;
        default: TARVO_LOG_ERR("split_space", "rect pack mode note support"); return false;
    }

    // The rectangles the region overlaps, from the last one to the first,
    // as a walk from the end of the list meets them.
    piece_list& pieces = p.pieces;
    pieces.clear();
    // Tight pieces lie inside their free rectangle and outside the region
    // whenever the edges are exact, which a sound list and the checks after
    // the carving guarantee; only the cuts need a look at each piece.
    bool sound = p.free_list_sound;
    const bool check_pieces = p.method != method_tight;
    for (size_t k = hit_count; k-- > 0;) {
        const size_t first = pieces.size();
        const rect g = list[p.hits[k]];
        split(region, g, pieces);
        for (size_t n = first; sound && check_pieces && n < pieces.size(); ++n)
            sound = piece_keeps_sound(pieces[n], g, region, p.width, p.height);
        // Unchecked, tight pieces of a sound list keep it sound.
        for (size_t n = first; sound && !check_pieces && n < pieces.size(); ++n)
            TARVO_INVARIANT(piece_keeps_sound(pieces[n], g, region, p.width, p.height));
    }
    // Older free rectangles are not consulted.
    prune_pieces(pieces);

    // Everything that can fail is done; now change the list.
    list.reserve(list.size() - hit_count + pieces.size());
    for (size_t k = hit_count; k-- > 0;) list.swap_remove(p.hits[k]);
    for (size_t n = 0; n < pieces.size(); ++n) list.push_back_unchecked(pieces[n]);
    p.free_list_sound = sound;
    return true;
}

namespace {

// False when the method refuses carving; the item stays unplaced then.
bool place(rect_packer& p, pack_item& item) {
    int32_t index;
    rect f, block;
    {
        set_aside rejected(p);
        for (;;) {
            index = find_position(p, item.w, item.h);
            if (index < 0) return false;
            TARVO_INVARIANT(static_cast<size_t>(index) < p.free_rects.size());
            f = p.free_rects[static_cast<size_t>(index)];
            block = rect{f.x, f.y, item.w, item.h};
            if (block_acceptable(p, f, block)) break;
            rejected.add(static_cast<size_t>(index));
        }
    }
    const rect region{f.x, f.y, wrap_add(item.w, p.spacing), wrap_add(item.h, p.spacing)};

    if (p.used_rects.size() == p.used_rects.capacity())
        p.used_rects.reserve(std::max<size_t>(16, p.used_rects.capacity() * 2));
    if (!split_space(p, region)) return false;
    // The reserved region must cover the block, and the block must take
    // room, for the free list to stay clear of it. A size plus spacing that
    // passes 32 bits wraps the region to nothing, which carves nothing.
    p.free_list_sound = p.free_list_sound && p.spacing >= 0 && block.w > 0 && block.h > 0 &&
                        fits_int32(int64_t{item.w} + p.spacing) &&
                        fits_int32(int64_t{item.h} + p.spacing) && exact_edges(region);

    p.pack_width = std::max(p.pack_width, right(block));
    p.pack_height = std::max(p.pack_height, bottom(block));
    p.used_rects.push_back(block);
    item.x = f.x;
    item.y = f.y;
    item.packed = 1;
    return true;
}

}  // namespace

int32_t pack_items(rect_packer& p, pack_item* items, int32_t count) {
    if (count <= 0) return 1;
    if (p.method == method_grid) return pack_grid(p.width, p.height, items, count);
    int32_t result = 1;
    for (int32_t k = 0; k < count; ++k) {
        pack_item& item = items[k];
        if (item.packed == 1) continue;
        if (!place(p, item)) result = 0;
    }
    return result;
}

// ---- return of blocks ---------------------------------------------------

bool merge_recrusive(rect_packer& p, rect& m) noexcept {
    if (p.method == method_tight) {
        TARVO_LOG_ERR("merge_recrusive", "tight packing mode does't support reuse the block");
        return false;
    }
    const int32_t index = scan_neighbour(p.free_rects, m);
    if (index < 0) return false;
    const rect f = p.free_rects[static_cast<size_t>(index)];
    int64_t exact_size;
    if (f.x == right(m) && f.y == m.y && f.h == m.h) {
        exact_size = int64_t{m.w} + f.w;
        m = rect{m.x, m.y, wrap_add(m.w, f.w), m.h};
    } else if (f.y == bottom(m) && f.x == m.x && f.w == m.w) {
        exact_size = int64_t{m.h} + f.h;
        m = rect{m.x, m.y, m.w, wrap_add(m.h, f.h)};
    } else if (right(f) == m.x && f.y == m.y && f.h == m.h) {
        exact_size = int64_t{f.w} + m.w;
        m = rect{f.x, f.y, wrap_add(f.w, m.w), f.h};
    } else {
        exact_size = int64_t{f.h} + m.h;
        m = rect{f.x, f.y, m.w, wrap_add(f.h, m.h)};
    }
    // A union of exact edges is the union of the two areas, which overlaps
    // no placed block when neither part did.
    if (!fits_int32(exact_size) || !exact_edges(m)) p.free_list_sound = false;
    p.free_rects.erase_ordered(static_cast<size_t>(index));
    return true;
}

int32_t remove_block(rect_packer& p, rect& block) {
    auto& used = p.used_rects;
    const size_t found = find_equal(used.data(), used.size(), block);
    // Only a block this packer placed and still holds goes back: anything
    // else would open placed space to later blocks.
    if (found == used.size()) return 0;
    p.free_rects.reserve(p.free_rects.size() + 1);
    used.erase(used.begin() + static_cast<std::ptrdiff_t>(found));

    rect m = block;
    int32_t result = 0;
    if (merge_recrusive(p, m)) {
        result = 1;
        for (int32_t c = 0; c <= 1000;) {
            ++c;
            if (!merge_recrusive(p, m)) break;
        }
    }
    p.free_rects.push_back_unchecked(m);
    block = m;
    return result;
}

}  // namespace tarvo::rectpack

// ---- exports ------------------------------------------------------------

namespace rp = tarvo::rectpack;

// A null pointer argument is answered like a null handle: -1, nothing read
// or written.

rect_packer* rectpack_create(int32_t width, int32_t height, int32_t spacing) {
    return tarvo::guarded(static_cast<rect_packer*>(nullptr),
                          [&] { return rp::create_packer(width, height, spacing); });
}

int32_t rectpack_delete(rect_packer* packer) {
    if (packer == nullptr) return -1;
    return tarvo::guarded(0, [&] {
        rp::delete_packer(packer);
        return 1;
    });
}

int32_t rectpack_reset(rect_packer* packer, int32_t width, int32_t height, int32_t spacing) {
    if (packer == nullptr) return -1;
    // Only a packer whose free list never had storage can fail here; create
    // gives every packer that storage and a reset keeps it.
    return tarvo::guarded(0, [&] {
        rp::reset_packer(*packer, width, height, spacing);
        return 1;
    });
}

int32_t rectpack_clear(rect_packer* packer) {
    if (packer == nullptr) return -1;
    return tarvo::guarded(0, [&] {
        rp::reset_packer(*packer, packer->width, packer->height, packer->spacing);
        return 1;
    });
}

int32_t rectpack_setmethod(rect_packer* packer, int32_t method) {
    if (packer == nullptr) return -1;
    packer->method = method;
    return 1;
}

int64_t rectpack_getcount(rect_packer* packer) {
    if (packer == nullptr) return 0;
    return static_cast<int64_t>(packer->used_rects.size());
}

int32_t rectpack_getpacksize(rect_packer* packer, int32_t* width_out, int32_t* height_out) {
    if (packer == nullptr || width_out == nullptr || height_out == nullptr) return -1;
    *width_out = packer->pack_width;
    *height_out = packer->pack_height;
    return 1;
}

int32_t rectpack_pack(rect_packer* packer, pack_item* items, int32_t* count) {
    if (packer == nullptr || count == nullptr) return -1;
    if (items == nullptr && *count > 0) return -1;
    // Out of memory midway: the item being placed and those after it stay
    // unplaced, and the packer holds every placement made so far.
    return tarvo::guarded(0, [&] { return rp::pack_items(*packer, items, *count); });
}

int32_t rectpack_removeblock(rect_packer* packer, rect* block) {
    if (packer == nullptr || block == nullptr) return -1;
    return tarvo::guarded(0, [&] { return rp::remove_block(*packer, *block); });
}

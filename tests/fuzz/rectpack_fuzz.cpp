// Packing: arbitrary sequences of create, setmethod (any value), pack (any
// sizes, spacing and counts), removeblock (placed, foreign, returned twice),
// reset, clear, getcount, getpacksize, delete, null handles and null
// records, on up to three packers at once.
//
// Four kinds of check:
// - always: the count and the pack size follow from the blocks placed and
//   returned, unplaced items keep every field, null handles change nothing,
//   and a deleted packer's slot is the next one handed out;
// - always, step by step: results, items, returned rects and the free list
//   equal the yardstick's, with its check that keeps blocks inside the area
//   and apart (the grid method is the plain grid scan there);
// - while a packer has used one method since its last reset and the rules
//   alone have kept every block inside the area and apart, the same steps
//   equal the rules alone: the mend may change nothing there;
// - whenever the sizes are sane (no wrapping sums, no negative spacing), every
//   placed block lies inside the area and overlaps no other placed block.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "rectpack/rectpack.h"
#include "rectpack/reference.h"
#include "tarvo/tarvo.h"

namespace {

namespace rp = tarvo::rectpack;
using reference_packer = rp::reference::packer;

// Any size up to 2^20 can be added to a coordinate of the same range plus a spacing of at most
// 2^10 and stay near 2^21, far below the int32 limit, so a sane packer's sums cannot wrap.
constexpr int32_t sane_limit = 1 << 20;
constexpr int32_t sane_spacing = 1 << 10;
// The grid method allocates a cell per unit and the yardstick scans every
// cell for every item: larger grids are left alone.
constexpr int64_t grid_limit = 4096;

// Compares the raw bytes, so a change in any single field counts as a difference.
bool same(const rect& a, const rect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(const pack_item& a, const pack_item& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The sums are made in 64 bits so that a far corner near INT32_MAX cannot wrap to a small number
// and pass. A negative size counts as zero, and a far edge equal to the area's edge is inside: x =
// 120 with w = 8 fits a width of 128.
bool inside(const rect& r, int32_t width, int32_t height) {
    return r.x >= 0 && r.y >= 0 && int64_t{r.x} + std::max(r.w, 0) <= width &&
           int64_t{r.y} + std::max(r.h, 0) <= height;
}
bool takes_space(const rect& r) { return r.w > 0 && r.h > 0; }
bool apart(const rect& a, const rect& b) {
    // A block without area can share no unit with another, so overlaps() is only asked about pairs
    // in which both sides have a positive width and height.
    return !takes_space(a) || !takes_space(b) || !rp::overlaps(a, b);
}

// One live packer together with its two models and the bookkeeping its answers are judged by. The
// library and the exact model must be driven in step: a call made on one and not the other would
// make the next free list comparison fail.
struct slot {
    // Null marks an empty slot. The main loop turns the next operation on such a slot into a
    // create, so the other steps may use the handle and both models without testing them.
    rect_packer* handle = nullptr;
    // The yardstick with its check, and the placement rules alone.
    std::unique_ptr<reference_packer> exact, rules;
    // The packer's placed blocks in placement order, from what the exports
    // reported, and the pack size they make.
    std::vector<rect> placed;
    // Running maxima: returning a block does not lower them, only reset_state does. The packer's
    // own pack size is held to the same behaviour by check_counts.
    int32_t pack_width = 0, pack_height = 0;
    // Blocks already given back, kept so that remove_block can offer them a second time.
    std::vector<rect> returned;
    // -2: no method used since the last reset; -1: more than one.
    int64_t method_used = -2;
    // Once false, this stays false until reset_state. The rules model is no longer stepped through
    // ordinary packs and removals from then on, so its state falls behind and could not be
    // compared again.
    bool rules_hold = true;
    // Sticky in the same way: one block of an extreme size ends the geometric checks until the
    // next reset, since later positions may depend on it.
    bool sane = true;

    // Brings the bookkeeping and both models to the state of an empty packer. It has to follow
    // each create, reset and clear of the handle, before the next check. The current method is not
    // part of this state; only the record of which methods were used is.
    void reset_state(int32_t w, int32_t h, int32_t s) {
        placed.clear();
        returned.clear();
        pack_width = pack_height = 0;
        method_used = -2;
        rules_hold = true;
        sane =
            w >= 0 && w <= sane_limit && h >= 0 && h <= sane_limit && s >= 0 && s <= sane_spacing;
        if (rules) rules->reset(w, h, s);
        if (exact) exact->reset(w, h, s);
    }
    // Keeps the first method used and falls to -1 at the first different one. Methods 1, 1, 3
    // leave 1, 1, -1, and a later 1 does not bring the comparison back.
    void use_method(int32_t m) {
        if (method_used == -2)
            method_used = m;
        else if (method_used != m)
            method_used = -1;
    }
    // A packer with no method used yet (-2) is comparable too, so the first pack after a reset is
    // held against the rules.
    bool comparable() const { return rules_hold && method_used != -1; }

    // Whether the rules' blocks from index first on have both corners in
    // the area and overlap no block placed before them.
    void check_rules_blocks(size_t first) {
        // The caller passes the length the list had before its pack, so only the new blocks are
        // examined; earlier ones went through here after their own pack.
        const auto& used = rules->used_rects;
        for (size_t i = first; i < used.size() && rules_hold; ++i) {
            const rect& b = used[i];
            // Sizes may be negative, which puts the second corner left of or above the first, so
            // both corners are tested against both edges. The 64-bit sums keep a huge size from
            // wrapping back into the area.
            const int64_t r = int64_t{b.x} + b.w, bt = int64_t{b.y} + b.h;
            if (b.x < 0 || b.x > rules->width || r < 0 || r > rules->width || b.y < 0 ||
                b.y > rules->height || bt < 0 || bt > rules->height)
                rules_hold = false;
            // With j below i each new block meets every block before it once, including those of
            // the same pack. Both loops stop as soon as rules_hold falls.
            for (size_t j = 0; j < i && rules_hold; ++j)
                if (rp::overlaps(used[j], b)) rules_hold = false;
        }
    }

    void check_free_list() const {
        // The lists must agree in order as well as in content. The sizes are compared first, which
        // also keeps std::equal from reading past the end of the yardstick's list.
        const std::vector<rect> got = handle->free_rects.to_vector();
        FUZZ_CHECK(got.size() == exact->free_rects.size() &&
                       std::equal(got.begin(), got.end(), exact->free_rects.begin(),
                                  [](const rect& a, const rect& b) { return same(a, b); }),
                   "the free list (%zu entries) is not the yardstick's (%zu)", got.size(),
                   exact->free_rects.size());
    }

    // A block the packer reports as placed.
    void add_placed(const rect& r) {
        // The size test comes before the geometry, so the block that ends the sane state is itself
        // no longer checked for position.
        if (r.w < 0 || r.w > sane_limit || r.h < 0 || r.h > sane_limit) sane = false;
        if (sane) {
            FUZZ_CHECK(inside(r, handle->width, handle->height),
                       "block (%d, %d, %d, %d) outside the %d x %d area", r.x, r.y, r.w, r.h,
                       handle->width, handle->height);
            // The new block joins the list only after this loop; otherwise it would be compared
            // with itself and reported as an overlap.
            for (const rect& o : placed) {
                FUZZ_CHECK(apart(r, o), "block (%d, %d, %d, %d) over block (%d, %d, %d, %d)", r.x,
                           r.y, r.w, r.h, o.x, o.y, o.w, o.h);
            }
        }
        placed.push_back(r);
        // Blocks of any size reach this point, also after sane has fallen, so the corner is summed
        // with wrap_add: plain signed addition would be undefined on overflow.
        pack_width = std::max(pack_width, rp::wrap_add(r.x, r.w));
        pack_height = std::max(pack_height, rp::wrap_add(r.y, r.h));
    }

    void check_counts() const {
        FUZZ_CHECK(rectpack_getcount(handle) == static_cast<int64_t>(placed.size()),
                   "count %lld, %zu blocks placed and not returned",
                   static_cast<long long>(rectpack_getcount(handle)), placed.size());
        // The expected pack size starts at 0 and only grows, so a value of -7 left behind shows an
        // output that was not written.
        int32_t w = -7, h = -7;
        FUZZ_CHECK(rectpack_getpacksize(handle, &w, &h) == 1, "getpacksize");
        FUZZ_CHECK(w == pack_width && h == pack_height, "pack size (%d, %d), expected (%d, %d)", w,
                   h, pack_width, pack_height);
    }
};

// Of 256 selector values, 160 give a small size, 80 one up to the packer's longer side, and 16 any
// int32, negative ones included. The scale is raised to at least 0 because a negative area would
// otherwise hand the provider a range whose minimum exceeds its maximum.
int32_t pick_size(FuzzedDataProvider& fdp, int32_t scale) {
    const uint8_t how = fdp.ConsumeIntegral<uint8_t>();
    if (how < 160) return fdp.ConsumeIntegralInRange<int32_t>(0, 40);
    if (how < 240) return fdp.ConsumeIntegralInRange<int32_t>(0, std::max(scale, 0));
    return fdp.ConsumeIntegral<int32_t>();
}

// Seven in eight areas are small, so that blocks compete for room. They may still be too large for
// the grid method: 64 x 64 is exactly the limit of 4096 cells, while 128 x 128 is 16384 and makes
// pack() send a count of 0.
void pick_area(FuzzedDataProvider& fdp, int32_t& w, int32_t& h, int32_t& s) {
    const uint8_t how = fdp.ConsumeIntegral<uint8_t>();
    if (how < 224) {
        w = fdp.ConsumeIntegralInRange<int32_t>(0, 128);
        h = fdp.ConsumeIntegralInRange<int32_t>(0, 128);
        s = fdp.ConsumeIntegralInRange<int32_t>(0, 8);
    } else {
        w = fdp.ConsumeIntegral<int32_t>();
        h = fdp.ConsumeIntegral<int32_t>();
        s = fdp.ConsumeIntegral<int32_t>();
    }
}

int32_t pick_method(FuzzedDataProvider& fdp) {
    const uint8_t how = fdp.ConsumeIntegral<uint8_t>();
    // 240 is a multiple of 4, so the methods 0 to 3 are equally likely here, with 60 selector
    // values each.
    if (how < 240) return how % 4;
    return fdp.ConsumeIntegral<int32_t>();
}

// The handle the next create is expected to return, or null when nothing is expected. It is only
// compared, not dereferenced, since the packer behind it is gone.
rect_packer* last_deleted = nullptr;

// TARVO_FUZZ_TRACE=1 prints each step, to read a failing input as a story.
bool tracing = false;
// The do/while makes the macro a single statement, so it can stand in an unbraced if. Its
// arguments are evaluated only while tracing is on, so they must have no side effects.
#define TRACE(...)                                                                                 \
    do {                                                                                           \
        if (tracing) std::fprintf(stderr, __VA_ARGS__);                                            \
    } while (0)

void create(slot& s, FuzzedDataProvider& fdp) {
    int32_t w, h, sp;
    pick_area(fdp, w, h, sp);
    rect_packer* const expected = last_deleted;
    s.handle = rectpack_create(w, h, sp);
    TRACE("%p = create(%d, %d, %d)\n", static_cast<void*>(s.handle), w, h, sp);
    FUZZ_CHECK(s.handle != nullptr, "create");
    FUZZ_CHECK(expected == nullptr || s.handle == expected, "the slot just released is not reused");
    // The expectation holds for one create only. Of several deletes in a row just the last is
    // remembered, so the create after this one is not checked for reuse.
    last_deleted = nullptr;
    FUZZ_CHECK(s.handle->method == 0, "a new packer's method is %d", s.handle->method);
    s.rules = std::make_unique<reference_packer>(w, h, sp);
    // Turns this copy into the placement rules alone; the exact copy below keeps its check.
    s.rules->checked = false;
    s.exact = std::make_unique<reference_packer>(w, h, sp);
    // Needed although both models are new: the slot may have held an earlier packer whose placed
    // blocks, maxima and flags are still in it.
    s.reset_state(w, h, sp);
}

void destroy(slot& s) {
    TRACE("delete(%p)\n", static_cast<void*>(s.handle));
    FUZZ_CHECK(rectpack_delete(s.handle) == 1, "delete");
    // The address must be saved before the handle is cleared, or create could not check that the
    // slot is reused.
    last_deleted = s.handle;
    s.handle = nullptr;
    s.rules.reset();
    s.exact.reset();
}

// Runs one pack on the models first, each on its own copy of the items, then on the library, and
// compares afterwards. Items the library placed are entered in the slot's list, from which the
// count and pack size are then predicted.
void pack(slot& s, FuzzedDataProvider& fdp) {
    const int32_t method = s.handle->method;
    const size_t n = fdp.ConsumeIntegralInRange<size_t>(0, 16);
    std::vector<pack_item> items(n);
    const int32_t scale = std::max(s.handle->width, s.handle->height);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t packed_how = fdp.ConsumeIntegral<uint8_t>();
        // Braced initialisation evaluates its parts from left to right, so the input bytes are
        // consumed in a fixed order and a saved input replays the same way. The tag differs per
        // item, which exposes items that were swapped.
        items[i] = pack_item{static_cast<int32_t>(0x7A900 + i),
                             packed_how < 200   ? 0
                             : packed_how < 240 ? 1
                                                : fdp.ConsumeIntegral<int32_t>(),
                             -5,
                             -6,
                             pick_size(fdp, scale),
                             pick_size(fdp, scale)};
    }
    int32_t count = static_cast<int32_t>(n);
    const uint8_t count_how = fdp.ConsumeIntegral<uint8_t>();
    // Some packs get a count of zero or below, others only a prefix of the items. The items beyond
    // the count must then come back unchanged.
    if (count_how >= 240)
        count = fdp.ConsumeIntegralInRange<int32_t>(INT32_MIN, 0);
    else if (count_how >= 200 && count > 0)
        count = fdp.ConsumeIntegralInRange<int32_t>(0, count);

    const bool grid = method == rp::method_grid;
    // The sides are tested on their own because two negative ones have a positive product: -10 x
    // -10 gives 100 and would pass the limit. The product itself is taken in 64 bits.
    if (grid && count > 0 &&
        (s.handle->width <= 0 || s.handle->height <= 0 ||
         int64_t{s.handle->width} * s.handle->height > grid_limit)) {
        count = 0;
    }

    // The yardstick's grid scan walks every unit of an item, even of one with
    // no width: items far larger than any grid it sees are left to the
    // library alone.
    bool yardstick = true;
    // Widened before std::abs because INT32_MIN has no positive counterpart in 32 bits. Only items
    // within the count matter, and only under the grid method.
    for (int32_t i = 0; grid && i < count; ++i) {
        if (std::abs(int64_t{items[i].w}) > grid_limit ||
            std::abs(int64_t{items[i].h}) > grid_limit)
            yardstick = false;
    }
    const std::vector<pack_item> before = items;
    std::vector<pack_item> by_rules = items;
    // Decided before use_method records this pack, so the state seen is that of the earlier steps.
    // A non-grid pack is compared if no method was used yet or the same one was. A grid pack
    // depends on the item sizes alone, whatever the packer's past.
    const bool compare =
        grid ? yardstick : s.comparable() && (s.method_used == -2 || s.method_used == method);
    // Neither a grid pack nor one with a count of zero or below counts as using a method, so
    // switching to the grid and back keeps the comparison alive.
    if (!grid && count > 0) s.use_method(method);
    int32_t rules_result = 1;
    if (compare) {
        const size_t first = s.rules->used_rects.size();
        rules_result = s.rules->pack(by_rules.data(), count);
        if (!grid) s.check_rules_blocks(first);
    }
    std::vector<pack_item> by_exact = items;
    const int32_t exact_result = yardstick ? s.exact->pack(by_exact.data(), count) : 0;
    // The library receives the address of a copy, so a write to the count can be detected against
    // the original.
    int32_t count_arg = count;
    const int32_t result = rectpack_pack(s.handle, items.data(), &count_arg);
    TRACE("pack(%p, method %d, count %d) = %d\n", static_cast<void*>(s.handle), method, count,
          result);
    for (size_t i = 0; i < n && tracing; ++i) {
        TRACE("  item %zu: %d x %d packed %d -> (%d, %d) packed %d\n", i, before[i].w, before[i].h,
              before[i].packed, items[i].x, items[i].y, items[i].packed);
    }
    FUZZ_CHECK(count_arg == count, "the count was written");

    bool all_placed = true;
    for (size_t i = 0; i < n; ++i) {
        const pack_item& a = items[i];
        const pack_item& b = before[i];
        // A negative count makes this false for every item. all_placed then stays true, and the
        // expected result is 1, as for an empty pack.
        const bool in_call = static_cast<int32_t>(i) < count;
        // Unplaced items keep x = -5, y = -6: a placed one always differs.
        if (!in_call || same(a, b)) {
            FUZZ_CHECK(same(a, b), "item %zu changed", i);
            // An unchanged item that came in with packed = 1 counts as done, since these methods
            // skip it. The grid method does not skip such items, so there an unchanged one was
            // left out.
            if (in_call && (grid || b.packed != 1)) all_placed = false;
            continue;
        }
        FUZZ_CHECK(a.packed == 1 && a.tag == b.tag && a.w == b.w && a.h == b.h,
                   "item %zu written wrongly", i);
        FUZZ_CHECK(grid || b.packed != 1, "item %zu was packed already", i);
        // Grid placements are not recorded, so check_counts below demands that a grid pack leave
        // the count and the pack size as they were.
        if (!grid) s.add_placed(rect{a.x, a.y, a.w, a.h});
    }
    FUZZ_CHECK(result == (all_placed ? 1 : 0), "method %d: result %d, %s", method, result,
               all_placed ? "every item placed" : "an item left out");

    FUZZ_CHECK(!yardstick || result == exact_result, "method %d: result %d, the yardstick gives %d",
               method, result, exact_result);
    for (size_t i = 0; i < n && yardstick; ++i) {
        FUZZ_CHECK(same(items[i], by_exact[i]),
                   "method %d, item %zu (%d x %d): at (%d, %d) packed %d, the yardstick gives (%d, "
                   "%d) packed %d",
                   method, i, items[i].w, items[i].h, items[i].x, items[i].y, items[i].packed,
                   by_exact[i].x, by_exact[i].y, by_exact[i].packed);
    }
    // Checked also when the yardstick was skipped for oversized grid items: its list has not moved
    // then, so the library's must not have moved either.
    s.check_free_list();
    // rules_hold is read again here because check_rules_blocks may just have cleared it. In a pack
    // where the rules alone leave the area or overlap, the library may differ from them.
    if (compare && (grid || s.rules_hold)) {
        FUZZ_CHECK(result == rules_result, "method %d: result %d, the rules give %d", method,
                   result, rules_result);
        for (size_t i = 0; i < n; ++i) {
            FUZZ_CHECK(same(items[i], by_rules[i]),
                       "method %d, item %zu (%d x %d): at (%d, %d) packed %d, the rules give (%d, "
                       "%d) packed %d",
                       method, i, items[i].w, items[i].h, items[i].x, items[i].y, items[i].packed,
                       by_rules[i].x, by_rules[i].y, by_rules[i].packed);
        }
    }
    s.check_counts();
}

// Offers one rect to the library and the models. The result depends on whether the rect equals a
// block now placed, not on how it was picked.
void remove_block(slot& s, FuzzedDataProvider& fdp) {
    rect block;
    const uint8_t how = fdp.ConsumeIntegral<uint8_t>();
    // An empty list passes the choice on: a selector of 100 with nothing placed takes a returned
    // block if there is one, and an arbitrary rect otherwise.
    if (how < 160 && !s.placed.empty()) {
        block = s.placed[fdp.ConsumeIntegralInRange<size_t>(0, s.placed.size() - 1)];
    } else if (how < 200 && !s.returned.empty()) {
        block = s.returned[fdp.ConsumeIntegralInRange<size_t>(0, s.returned.size() - 1)];
    } else {
        block =
            rect{pick_size(fdp, 64), pick_size(fdp, 64), pick_size(fdp, 64), pick_size(fdp, 64)};
    }
    // A returned or arbitrary rect may happen to equal a placed one and then counts as placed.
    // Among equal blocks, the first is the one taken off the list.
    const auto found = std::find_if(s.placed.begin(), s.placed.end(),
                                    [&](const rect& r) { return same(r, block); });
    const bool is_placed = found != s.placed.end();
    const int32_t method = s.handle->method;
    // Recorded before comparable() is asked, so a return under a second method already switches
    // the comparison off. A foreign rect changes nothing and does not count as use.
    if (is_placed) s.use_method(method);

    rect by_rules = block;
    int32_t rules_result = 0;
    const bool compare = s.comparable() && is_placed;
    if (compare) rules_result = s.rules->remove(by_rules);

    rect by_exact = block;
    const int32_t exact_result = s.exact->remove(by_exact);
    rect got = block;
    const int32_t result = rectpack_removeblock(s.handle, &got);
    TRACE("removeblock(%p, (%d, %d, %d, %d)) = %d, (%d, %d, %d, %d)\n",
          static_cast<void*>(s.handle), block.x, block.y, block.w, block.h, result, got.x, got.y,
          got.w, got.h);
    FUZZ_CHECK(result == exact_result && same(got, by_exact),
               "method %d, returning (%d, %d, %d, %d): %d and (%d, %d, %d, %d), the yardstick "
               "gives %d and (%d, %d, %d, %d)",
               method, block.x, block.y, block.w, block.h, result, got.x, got.y, got.w, got.h,
               exact_result, by_exact.x, by_exact.y, by_exact.w, by_exact.h);
    s.check_free_list();
    if (!is_placed) {
        // Covers blocks returned twice as well: no merge is reported and the caller's rect keeps
        // its values.
        FUZZ_CHECK(result == 0 && same(got, block), "a foreign block: %d, rect changed", result);
    } else {
        FUZZ_CHECK(result == 0 || result == 1, "removeblock result %d", result);
        if (method == rp::method_tight) FUZZ_CHECK(result == 0, "a merge under tight packing");
        // The iterator is still valid because nothing has touched the list since the search. The
        // original block goes into returned, not got, which the call may have rewritten.
        s.placed.erase(found);
        s.returned.push_back(block);
        if (compare) {
            FUZZ_CHECK(result == rules_result && same(got, by_rules),
                       "method %d, returning (%d, %d, %d, %d): %d and (%d, %d, %d, %d), the rules "
                       "give %d and (%d, %d, %d, %d)",
                       method, block.x, block.y, block.w, block.h, result, got.x, got.y, got.w,
                       got.h, rules_result, by_rules.x, by_rules.y, by_rules.w, by_rules.h);
        }
    }
    s.check_counts();
}

// Each call must report -1, apart from getcount, which answers 0. The distinct starting values of
// the records show any write through them.
void null_handle_calls() {
    int32_t w = 11, h = 12, count = 1;
    pack_item item{1, 0, 2, 3, 4, 5};
    const pack_item item_before = item;
    rect block{1, 2, 3, 4};
    FUZZ_CHECK(rectpack_delete(nullptr) == -1, "delete(NULL)");
    FUZZ_CHECK(rectpack_reset(nullptr, 1, 1, 0) == -1, "reset(NULL)");
    FUZZ_CHECK(rectpack_clear(nullptr) == -1, "clear(NULL)");
    FUZZ_CHECK(rectpack_setmethod(nullptr, 1) == -1, "setmethod(NULL)");
    FUZZ_CHECK(rectpack_getcount(nullptr) == 0, "getcount(NULL)");
    FUZZ_CHECK(rectpack_getpacksize(nullptr, &w, &h) == -1 && w == 11 && h == 12,
               "getpacksize(NULL)");
    FUZZ_CHECK(rectpack_pack(nullptr, &item, &count) == -1 && same(item, item_before) && count == 1,
               "pack(NULL)");
    FUZZ_CHECK(rectpack_removeblock(nullptr, &block) == -1 && same(block, rect{1, 2, 3, 4}),
               "removeblock(NULL)");
}

// Null record pointers on a live packer: refused, nothing read or written.
void null_record_calls(slot& s) {
    int32_t w = 11, h = 12, count = 1;
    // The record that was passed must stay unwritten too, so the call may not fill one value
    // before it finds the other pointer null.
    FUZZ_CHECK(rectpack_getpacksize(s.handle, nullptr, &h) == -1 && h == 12,
               "getpacksize with no width record");
    FUZZ_CHECK(rectpack_getpacksize(s.handle, &w, nullptr) == -1 && w == 11,
               "getpacksize with no height record");
    // A null item array is refused only when the count asks for items; with a count of 0, further
    // down, the same null array is accepted and the pack succeeds.
    FUZZ_CHECK(rectpack_pack(s.handle, nullptr, &count) == -1 && count == 1, "pack of no items");
    pack_item item{1, 0, 2, 3, 4, 5};
    const pack_item item_before = item;
    FUZZ_CHECK(rectpack_pack(s.handle, &item, nullptr) == -1 && same(item, item_before),
               "pack with no count");
    count = 0;
    FUZZ_CHECK(rectpack_pack(s.handle, nullptr, &count) == 1, "pack of no items, count 0");
    FUZZ_CHECK(rectpack_removeblock(s.handle, nullptr) == -1, "removeblock of no block");
    // The refused calls must also have left the packer alone, so its count, pack size and free
    // list are compared once more.
    s.check_counts();
    s.check_free_list();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cpp_set_logger(nullptr, 0);
    // Only the presence of the variable is tested, so any value turns tracing on, 0 included.
    tracing = std::getenv("TARVO_FUZZ_TRACE") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    FuzzedDataProvider fdp(input, size);
    slot slots[3];
    // The packers of the previous input were deleted at its end. Clearing the pointer makes the
    // reuse check start with this input's own first delete.
    last_deleted = nullptr;
    for (int step = 0; step < 64 && fdp.remaining_bytes() > 0; ++step) {
        const uint8_t op = fdp.ConsumeIntegral<uint8_t>();
        // The high four bits choose the slot and the low four the action: 0x25 packs on slot 2,
        // and 0x4A resets the packer in slot 1.
        slot& s = slots[(op >> 4) % 3];
        // An empty slot ignores the action and gets a packer, so the cases below can rely on a
        // live handle. Action 0 on a live one deletes and creates at once, which exercises the
        // reuse of the slot just released.
        if (s.handle == nullptr || (op & 15) == 0) {
            if (s.handle != nullptr) destroy(s);
            create(s, fdp);
            continue;
        }
        switch (op & 15) {
            case 1: {
                const int32_t m = pick_method(fdp);
                TRACE("setmethod(%p, %d)\n", static_cast<void*>(s.handle), m);
                FUZZ_CHECK(rectpack_setmethod(s.handle, m) == 1 && s.handle->method == m,
                           "setmethod");
                // The models have to follow at once, as they choose their placement by their own
                // method field. Setting a method is not yet using it: method_used changes only
                // with a pack or a return.
                s.rules->method = m;
                s.exact->method = m;
                break;
            }
            case 2:
            case 3:
            case 4:
            case 5:
            case 6: pack(s, fdp); break;
            case 7:
            case 8:
            case 9: remove_block(s, fdp); break;
            case 10: {
                int32_t w, h, sp;
                pick_area(fdp, w, h, sp);
                // Saved to show that a reset keeps the method; only the area, the spacing and the
                // contents start anew.
                const int32_t m = s.handle->method;
                TRACE("reset(%p, %d, %d, %d)\n", static_cast<void*>(s.handle), w, h, sp);
                FUZZ_CHECK(rectpack_reset(s.handle, w, h, sp) == 1 && s.handle->method == m,
                           "reset");
                s.reset_state(w, h, sp);
                s.check_counts();
                break;
            }
            case 11:
                TRACE("clear(%p)\n", static_cast<void*>(s.handle));
                FUZZ_CHECK(rectpack_clear(s.handle) == 1, "clear");
                // Clear takes no dimensions, so the rules model supplies those of the last create
                // or reset. They are passed by value and survive the model's own reset.
                s.reset_state(s.rules->width, s.rules->height, s.rules->spacing);
                s.check_counts();
                break;
            case 12: s.check_counts(); break;
            case 13: destroy(s); break;
            case 14: null_handle_calls(); break;
            default: null_record_calls(s); break;
        }
    }
    // Deletes what is still live, so that no packer is carried into the next input.
    for (slot& s : slots)
        if (s.handle != nullptr) destroy(s);
    return 0;
}

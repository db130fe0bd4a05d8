// Inputs the host may send that have no placement of their own: unknown
// methods, blocks the packer does not hold, grids that cannot exist, and
// sizes whose edges overflow 32 bits.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "rectpack/helpers.h"
#include "rectpack/reference.h"
#include "support/log_capture.h"

using namespace rectpack_test;
namespace rp = tarvo::rectpack;

namespace {

TEST(UnknownMethod, RefusesCarvingLogsAndLeavesTheItemsUnplaced) {
    for (int32_t method : {7, -1, 4, INT32_MIN}) {
        SCOPED_TRACE("method " + std::to_string(method));
        tarvo_test::log_capture logs;
        packer_handle p(64, 64, 0, method);
        auto items = items_of({{16, 16}, {8, 8}});
        const auto before = items;
        EXPECT_EQ(pack(p.get(), items), 0);
        EXPECT_EQ(items[0], before[0]);
        EXPECT_EQ(items[1], before[1]);
        EXPECT_EQ(rectpack_getcount(p.get()), 0);
        int32_t w = -1, h = -1;
        rectpack_getpacksize(p.get(), &w, &h);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(free_rects(p.get()), (std::vector<rect>{{0, 0, 64, 64}}));
        // One record per item that reached the carving.
        const auto records = logs.records();
        ASSERT_EQ(records.size(), 2u);
        for (const auto& r : records)
            expect_error_record(r, "rect pack mode note support", "split_space");

        // A known method afterwards carries on from the untouched space.
        rectpack_setmethod(p.get(), TARVO_PACK_VERTICAL);
        EXPECT_EQ(pack(p.get(), items), 1);
        EXPECT_EQ(items[0], (pack_item{100, 1, 0, 0, 16, 16}));
        EXPECT_EQ(items[1], (pack_item{101, 1, 0, 16, 8, 8}));
    }
}

TEST(UnknownMethod, StillMergesReturnedBlocks) {
    packer_handle p(64, 64, 0, TARVO_PACK_VERTICAL);
    auto items = items_of({{32, 32}, {32, 32}});
    ASSERT_EQ(pack(p.get(), items), 1);
    rectpack_setmethod(p.get(), 9);
    rect b{32, 0, 32, 32};
    EXPECT_EQ(rectpack_removeblock(p.get(), &b), 1);
    EXPECT_EQ(b, (rect{32, 0, 32, 64}));
}

TEST(ForeignBlock, IsRefusedAndChangesNothing) {
    struct foreign_case {
        const char* name;
        int32_t method;
        std::vector<std::pair<int32_t, int32_t>> sizes;  // packed first
        std::vector<rect> returned_first;                // given back first, accepted
        rect block;                                      // then this one, refused
    };
    const foreign_case cases[] = {
        {"never_placed", TARVO_PACK_VERTICAL, {{10, 10}}, {}, {40, 40, 5, 5}},
        {"never_placed_tight", TARVO_PACK_TIGHT, {{10, 10}}, {}, {0, 0, 10, 11}},
        {"already_returned",
         TARVO_PACK_HORIZONTAL,
         {{10, 10}, {10, 10}},
         {{10, 0, 10, 10}},
         {10, 0, 10, 10}},
        {"placed_by_the_grid", TARVO_PACK_GRID, {{10, 10}}, {}, {0, 0, 10, 10}},
        {"empty_packer", TARVO_PACK_VERTICAL, {}, {}, {0, 0, 64, 64}},
    };
    for (const foreign_case& c : cases) {
        SCOPED_TRACE(c.name);
        tarvo_test::log_capture logs;
        packer_handle p(64, 64, 0, c.method);
        auto items = items_from(c.sizes);
        if (!items.empty()) {
            ASSERT_EQ(pack(p.get(), items), 1);
        }
        for (rect r : c.returned_first) ASSERT_EQ(rectpack_removeblock(p.get(), &r), 1);
        logs.clear();

        const auto used = p->used_rects;
        const auto free_before = free_rects(p.get());
        rect b = c.block;
        EXPECT_EQ(rectpack_removeblock(p.get(), &b), 0);
        EXPECT_EQ(b, c.block);
        EXPECT_EQ(p->used_rects, used);
        EXPECT_EQ(free_rects(p.get()), free_before);
        EXPECT_TRUE(logs.records().empty());
    }
}

// The rules alone can put a block past the area or over another block: after
// a switch of method (the cuts assume the region starts at the corner of
// the free rectangle they cut), after an empty block (a piece as wide as
// the region, wider than the area, is then tried without spacing), and with
// negative spacing (the region is smaller than the block). The packer then
// passes over that free rectangle.
TEST(PlacementCheck, NoBlockLandsOutsideTheAreaOrOverAnother) {
    struct step {
        int32_t method;
        int32_t w, h;
        rect rules;    // where the rules alone put it, on their own earlier steps
        bool placed;   // whether the packer places it
        int32_t x, y;  // and where
    };
    struct check_case {
        const char* name;
        int32_t width, height, spacing;
        std::vector<step> steps;
    };
    const check_case cases[] = {
        {"tight_then_vertical",
         100,
         100,
         0,
         {{0, 50, 50, {0, 0, 50, 50}, true, 0, 0},
          {1, 60, 10, {0, 50, 60, 10}, true, 0, 50},
          {1, 40, 90, {60, 50, 40, 90}, false, 0, 0},
          {1, 40, 40, {0, 60, 40, 40}, true, 50, 60}}},
        {"empty_block_then_one_too_wide",
         4,
         108,
         8,
         {{1, 0, 5, {0, 0, 0, 5}, true, 0, 0},
          {1, 5, 5, {0, 13, 5, 5}, false, 0, 0},
          {1, 3, 5, {0, 26, 3, 5}, true, 0, 13}}},
        {"negative_spacing",
         100,
         100,
         -2,
         {{0, 10, 10, {0, 0, 10, 10}, true, 0, 0}, {0, 10, 10, {0, 8, 10, 10}, false, 0, 0}}},
        // Size plus spacing passes 32 bits: the region wraps and carves nothing.
        {"size_plus_spacing_wraps",
         100,
         100,
         INT32_MAX - 5,
         {{0, 10, 10, {0, 0, 10, 10}, true, 0, 0}, {0, 9, 9, {0, 0, 9, 9}, false, 0, 0}}},
    };
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.name);
        packer_handle p(c.width, c.height, c.spacing);
        rp::reference::packer rules(c.width, c.height, c.spacing);
        rules.checked = false;
        for (size_t k = 0; k < c.steps.size(); ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            const step& s = c.steps[k];
            rectpack_setmethod(p.get(), s.method);
            rules.method = s.method;
            auto items = items_of({{s.w, s.h}});
            auto rule_items = items;
            ASSERT_EQ(rules.pack(rule_items.data(), 1), 1);
            EXPECT_EQ((rect{rule_items[0].x, rule_items[0].y, s.w, s.h}), s.rules);
            EXPECT_EQ(pack(p.get(), items), s.placed ? 1 : 0);
            if (s.placed)
                EXPECT_EQ(items[0], (pack_item{100, 1, s.x, s.y, s.w, s.h}));
            else
                EXPECT_EQ(items[0], (pack_item{100, 0, -1, -1, s.w, s.h}));
        }
    }
}

TEST(GridLimits, AGridThatCannotExistPlacesNothing) {
    const std::pair<int32_t, int32_t> sizes[] = {
        {65536, 65536},   // 2^32 cells
        {46341, 46341},   // just over 2^31 - 1
        {INT32_MAX, 2},   // over by a factor of two
        {-4, -4},         // a positive product of negative sides
        {INT32_MIN, -1},  // the product overflows
        {0, 10},          // no cells
        {10, 0},         {-1, 5},
    };
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.first) + " x " + std::to_string(s.second));
        packer_handle p(s.first, s.second, 0, TARVO_PACK_GRID);
        auto items = items_of({{0, 0}, {1, 1}});
        const auto before = items;
        EXPECT_EQ(pack(p.get(), items), 0);
        EXPECT_EQ(items[0], before[0]);
        EXPECT_EQ(items[1], before[1]);
    }
}

TEST(GridLimits, TheLargestSingleRowGridWorks) {
    packer_handle p(INT32_MAX, 1, 0, TARVO_PACK_GRID);
    auto items = items_of({{1, 1}, {5, 1}, {INT32_MAX, 1}});
    EXPECT_EQ(pack(p.get(), items), 0);
    EXPECT_EQ(items[0], (pack_item{100, 1, 0, 0, 1, 1}));
    EXPECT_EQ(items[1], (pack_item{101, 1, 1, 0, 5, 1}));
    EXPECT_EQ(items[2], (pack_item{102, 0, -1, -1, INT32_MAX, 1}));
}

// Sizes at the ends of the 32-bit range: every edge sum wraps. The packer
// must agree with the plain transcription (which wraps the same way) and,
// under the sanitizers, never overflow a signed sum.
TEST(ExtremeSizes, EdgesWrapWithoutOverflow) {
    const int32_t areas[][3] = {
        {INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MAX - 1, INT32_MAX - 1, 1},
        {INT32_MAX - 1, 100, INT32_MIN},
        {INT32_MIN, INT32_MIN, INT32_MIN},
        {100, 100, INT32_MAX},
        {100, 100, -50},
        {-100, -100, 0},
        {1000, INT32_MAX - 1, 0},
    };
    const std::vector<std::pair<int32_t, int32_t>> sizes = {
        {INT32_MAX, 1}, {1, INT32_MAX}, {INT32_MIN, 5}, {5, INT32_MIN},
        {-1, -1},       {0, 0},         {10, 10},       {INT32_MAX - 1, INT32_MAX - 1},
        {40, 60},       {2, 3},
    };
    tarvo_test::log_capture quiet;  // tight packing logs every return
    for (int32_t method : {0, 1, 2}) {
        for (const auto& a : areas) {
            SCOPED_TRACE("method " + std::to_string(method) + " area " + std::to_string(a[0]) +
                         " x " + std::to_string(a[1]) + " spacing " + std::to_string(a[2]));
            packer_handle p(a[0], a[1], a[2], method);
            rp::reference::packer ref(a[0], a[1], a[2]);
            ref.method = method;
            auto items = items_from(sizes);
            auto ref_items = items;
            EXPECT_EQ(pack(p.get(), items),
                      ref.pack(ref_items.data(), static_cast<int32_t>(ref_items.size())));
            EXPECT_EQ(p->search_start, ref.search_start);
            ASSERT_EQ(items.size(), ref_items.size());
            for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i], ref_items[i]);
            EXPECT_EQ(free_rects(p.get()), ref.free_rects);
            EXPECT_EQ(p->used_rects, ref.used_rects);
            EXPECT_EQ(p->pack_width, ref.pack_width);
            EXPECT_EQ(p->pack_height, ref.pack_height);
            // Give everything back, merging across wrapped edges.
            const std::vector<rect> placed = ref.used_rects;
            for (const rect& r : placed) {
                rect mine = r, theirs = r;
                EXPECT_EQ(rectpack_removeblock(p.get(), &mine), ref.remove(theirs));
                EXPECT_EQ(mine, theirs);
            }
            EXPECT_EQ(free_rects(p.get()), ref.free_rects);
        }
    }
}

}  // namespace

// Layouts that the placement rules must reproduce exactly: positions, the
// pack result, and the free rectangles in list order.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rectpack/helpers.h"
#include "support/log_capture.h"

using namespace rectpack_test;

namespace {

using spot = std::optional<std::pair<int32_t, int32_t>>;
// An item marked so must come back with every field equal to what was sent in, so a packer that
// touches an item it could not place fails the comparison.
constexpr std::nullopt_t unplaced = std::nullopt;
spot at(int32_t x, int32_t y) { return std::make_pair(x, y); }

// One row is one pack call on a fresh packer. `where` runs parallel to `sizes`, one entry an item,
// and `free_after` is compared in list order. `pack_w`, `pack_h` and `count` are what the packer
// reports afterwards.
struct layout_case {
    const char* name;
    // The method is the raw number: 0 is tight, 1 vertical, 2 horizontal and 3 the grid.
    int32_t width, height, spacing, method;
    std::vector<std::pair<int32_t, int32_t>> sizes;
    int32_t result;
    std::vector<spot> where;
    std::vector<rect> free_after;
    int32_t pack_w, pack_h;
    int64_t count;
};

// Four 32 x 32 blocks cover the 64 x 64 area exactly, so the 8 x 8 one finds no room and the pack
// result is 0 under all four methods.
const std::vector<std::pair<int32_t, int32_t>> four_quarters_and_one = {
    {32, 32}, {32, 32}, {32, 32}, {32, 32}, {8, 8}};
const std::vector<spot> quarters = {at(0, 0), at(32, 0), at(0, 32), at(32, 32), unplaced};

// Spacing widens the region cut out, not the reported extent: with spacing 2, three 10 x 10 blocks
// stand at y = 0, 12 and 24, and the pack height is 24 + 10 = 34. A 64-wide block would need 66
// with spacing; the first one is placed because spacing is dropped past the used extent, the
// second is refused because x = 0 lies within the used width. Grid rows leave the free list whole
// and the pack size and count at 0, even where items were placed.
const layout_case layout_cases[] = {
    {"quarters_tight", 64, 64, 0, 0, four_quarters_and_one, 0, quarters, {}, 64, 64, 4},
    {"quarters_vertical", 64, 64, 0, 1, four_quarters_and_one, 0, quarters, {}, 64, 64, 4},
    {"quarters_horizontal", 64, 64, 0, 2, four_quarters_and_one, 0, quarters, {}, 64, 64, 4},
    {"quarters_grid", 64, 64, 0, 3, four_quarters_and_one, 0, quarters, {{0, 0, 64, 64}}, 0, 0, 0},
    {"tight_spacing_leftmost_wins",
     64,
     64,
     2,
     0,
     {{10, 10}, {10, 10}, {10, 10}},
     1,
     {at(0, 0), at(0, 12), at(0, 24)},
     {{12, 0, 52, 64}, {12, 12, 52, 52}, {12, 24, 52, 40}, {0, 36, 64, 28}},
     10,
     34,
     3},
    {"tight_first_block_without_spacing",
     64,
     64,
     2,
     0,
     {{64, 10}, {64, 10}},
     0,
     {at(0, 0), unplaced},
     {{0, 12, 64, 52}},
     64,
     10,
     1},
    {"tight_new_pieces_may_repeat_old_ones",
     64,
     64,
     0,
     0,
     {{16, 16}, {48, 16}, {16, 48}},
     1,
     {at(0, 0), at(16, 0), at(0, 16)},
     {{16, 16, 48, 48}, {16, 16, 48, 48}},
     64,
     64,
     3},
    {"vertical_two_halves",
     64,
     64,
     0,
     1,
     {{32, 32}, {32, 32}},
     1,
     {at(0, 0), at(32, 0)},
     {{0, 32, 32, 32}, {32, 32, 32, 32}},
     64,
     32,
     2},
    {"horizontal_two_halves",
     64,
     64,
     0,
     2,
     {{32, 32}, {32, 32}},
     1,
     {at(0, 0), at(32, 0)},
     {{0, 32, 64, 32}},
     64,
     32,
     2},
    {"grid_empty_items_take_no_cells",
     4,
     4,
     0,
     3,
     {{0, 3}, {2, 0}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {1, 1}},
     0,
     {at(0, 0), at(0, 0), at(0, 0), at(2, 0), at(0, 2), at(2, 2), unplaced},
     {{0, 0, 4, 4}},
     0,
     0,
     0},
    {"grid_stops_at_first_misfit",
     4,
     4,
     0,
     3,
     {{5, 1}, {1, 1}},
     0,
     {unplaced, unplaced},
     {{0, 0, 4, 4}},
     0,
     0,
     0},
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const layout_case& c, std::ostream* os) { *os << c.name; }

class Layout : public ::testing::TestWithParam<layout_case> {};

// Packs a row's items in one call, then compares the result, each item, the free list, the used
// extent and the count. The checks are EXPECTs where possible, so one run shows all the
// differences of a layout together.
TEST_P(Layout, ReproducesPositionsAndFreeList) {
    const layout_case& c = GetParam();
    packer_handle p(c.width, c.height, c.spacing, c.method);
    std::vector<pack_item> items = items_from(c.sizes);
    // Packing writes into the items, so this copy keeps the tags and the original fields that the
    // expected items are built from.
    const std::vector<pack_item> before = items;

    EXPECT_EQ(pack(p.get(), items), c.result);

    // This has to stop the test on a mismatch, because the loop indexes `where` by item number and
    // a shorter table would be read past its end.
    ASSERT_EQ(c.where.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        pack_item want = before[i];
        // Only the packed flag and the position may change; tag, width and height carry over from
        // the copy, so a packer that altered those would fail too.
        if (c.where[i])
            want = pack_item{want.tag, 1, c.where[i]->first, c.where[i]->second, want.w, want.h};
        EXPECT_EQ(items[i], want);
    }
    // Order matters as well as content: the position search keeps the first of several entries
    // with equal x, so a reordered list can change later placements.
    EXPECT_EQ(free_rects(p.get()), c.free_after);
    // Starting from -1 shows that the call really wrote the values, since the grid rows expect 0
    // for both.
    int32_t w = -1, h = -1;
    EXPECT_EQ(rectpack_getpacksize(p.get(), &w, &h), 1);
    EXPECT_EQ(w, c.pack_w);
    EXPECT_EQ(h, c.pack_h);
    EXPECT_EQ(rectpack_getcount(p.get()), c.count);
}

// The row's name becomes part of the test name, so it must be unique within the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(cases, Layout, ::testing::ValuesIn(layout_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The position search on hand-made free lists: which entry it picks and
// where it stops early.
struct search_case {
    const char* name;
    int32_t spacing;
    int32_t pack_w, pack_h;  // the used extent so far
    // The order is part of the case, since the answer is an index into this list and ties go to
    // the earlier entry.
    std::vector<rect> free_list;
    int32_t w, h;
    // The index of the chosen entry in `free_list`, or -1 when nothing fits.
    int32_t expected;
};

// The width is 64 throughout. A 54-wide block at x = 10 ends at 64, the edge, so a bare test goes
// on to the entry at x = 0; at x = 5 it ends at 59 and the search stops. With `pack_h` 5 the same
// entry at y = 0 is tested with spacing, and the edge no longer matters. For spacing 4, a 10 x 10
// block needs 14 and misses a 12 x 12 entry, unless that entry lies past the extent both ways, as
// (20, 20) does past (10, 10).
const search_case search_cases[] = {
    // Smallest x wins; y plays no part; the first of equal x stays.
    {"leftmost_first_of_equals",
     0,
     0,
     0,
     {{20, 0, 30, 30}, {5, 40, 30, 20}, {5, 0, 30, 30}, {30, 5, 30, 30}},
     10,
     10,
     1},
    // Filling the width on the shorter side ends the search, unless a block
    // tested without spacing would reach the area's right edge.
    {"bare_width_fill_at_the_edge_goes_on", 0, 0, 0, {{10, 0, 54, 60}, {0, 0, 54, 60}}, 54, 10, 1},
    {"bare_width_fill_inside_stops", 0, 0, 0, {{5, 0, 54, 60}, {0, 0, 54, 60}}, 54, 10, 0},
    {"spaced_width_fill_at_the_edge_stops", 0, 0, 5, {{10, 0, 54, 60}, {0, 0, 54, 60}}, 54, 10, 0},
    {"width_fill_on_the_longer_side_goes_on",
     0,
     0,
     5,
     {{10, 0, 54, 40}, {0, 0, 54, 40}},
     54,
     10,
     1},
    // Filling the height on the shorter side ends it whatever the edge.
    {"height_fill_stops", 0, 0, 0, {{10, 0, 54, 20}, {0, 0, 54, 20}}, 30, 20, 0},
    {"height_fill_on_the_longer_side_goes_on",
     0,
     0,
     0,
     {{10, 0, 20, 30}, {0, 0, 20, 30}},
     10,
     30,
     1},
    // Spacing counts except past the used extent in both directions.
    {"spaced_too_big", 4, 10, 10, {{0, 20, 12, 12}}, 10, 10, -1},
    {"bare_past_the_extent_fits", 4, 10, 10, {{20, 20, 12, 12}}, 10, 10, 0},
    {"bare_needs_both_directions", 4, 10, 30, {{20, 20, 12, 12}}, 10, 10, -1},
    // The search starts from x = width + 1.
    {"nothing_right_of_the_area", 0, 0, 0, {{65, 0, 10, 10}}, 5, 5, -1},
    {"nothing_fits", 0, 0, 0, {{0, 0, 8, 8}, {8, 0, 4, 64}}, 9, 9, -1},
};

void PrintTo(const search_case& c, std::ostream* os) { *os << c.name; }

class PositionSearch : public ::testing::TestWithParam<search_case> {};

// Sets the packer's fields by hand and calls the search directly, so a case can describe lists and
// extents that are awkward to reach by packing.
TEST_P(PositionSearch, PicksTheExpectedFreeRectangle) {
    const search_case& c = GetParam();
    packer_handle p(64, 64, c.spacing);
    // A new packer already holds the whole area as one free rectangle at x = 0. Left in place it
    // would shift every index and could win the search itself.
    p->free_rects.clear();
    for (const rect& r : c.free_list) p->free_rects.push_back(r);
    p->pack_width = c.pack_w;
    p->pack_height = c.pack_h;
    EXPECT_EQ(tarvo::rectpack::find_position(*p.get(), c.w, c.h), c.expected);
}

INSTANTIATE_TEST_SUITE_P(cases, PositionSearch, ::testing::ValuesIn(search_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Returning blocks: each step's result, the rect written back, the free
// list and the count afterwards.
struct removal_step {
    rect block;
    int32_t result;
    // The call writes the block back through its argument, grown by whatever merged with it.
    rect written;
    std::vector<rect> free_after;
    int64_t count;
};

// The free list starts as the two lower quarters. Returning the right half's block joins it with
// the quarter below into 32 x 64. The second return merges twice: with the quarter below it first,
// which makes it 32 x 64, and only then does it share a whole edge with the tall piece on its
// right.
TEST(Removal, VerticalHalvesMergeBackIntoTheWholeArea) {
    packer_handle p(64, 64, 0, TARVO_PACK_VERTICAL);
    auto items = items_of({{32, 32}, {32, 32}});
    ASSERT_EQ(pack(p.get(), items), 1);
    // The steps share one packer and must run in this order, as the second relies on the tall
    // piece that the first leaves.
    const removal_step steps[] = {
        {{32, 0, 32, 32}, 1, {32, 0, 32, 64}, {{0, 32, 32, 32}, {32, 0, 32, 64}}, 1},
        {{0, 0, 32, 32}, 1, {0, 0, 64, 64}, {{0, 0, 64, 64}}, 0},
    };
    for (const removal_step& s : steps) {
        SCOPED_TRACE(::testing::PrintToString(s.block));
        rect b = s.block;
        EXPECT_EQ(rectpack_removeblock(p.get(), &b), s.result);
        EXPECT_EQ(b, s.written);
        EXPECT_EQ(free_rects(p.get()), s.free_after);
        EXPECT_EQ(rectpack_getcount(p.get()), s.count);
    }
}

// A result of 0 here does not mean the block was refused: the count drops to 0 and the block joins
// the end of the free list, only without merging. The two older entries overlap in the lower right
// quarter, as tight packing keeps overlapping pieces.
TEST(Removal, TightPackingGivesTheBlockBackUnmergedAndLogsOnce) {
    tarvo_test::log_capture logs;
    packer_handle p(64, 64, 0, TARVO_PACK_TIGHT);
    auto items = items_of({{32, 32}});
    ASSERT_EQ(pack(p.get(), items), 1);
    rect b{0, 0, 32, 32};
    EXPECT_EQ(rectpack_removeblock(p.get(), &b), 0);
    EXPECT_EQ(b, (rect{0, 0, 32, 32}));
    EXPECT_EQ(rectpack_getcount(p.get()), 0);
    EXPECT_EQ(free_rects(p.get()),
              (std::vector<rect>{{32, 0, 32, 64}, {0, 32, 64, 32}, {0, 0, 32, 32}}));

    const auto records = logs.records();
    // The test must end here on a wrong count, as the next check reads the first record.
    ASSERT_EQ(records.size(), 1u);
    expect_error_record(records[0], "tight packing mode does't support reuse the block",
                        "merge_recrusive");
}

TEST(Removal, KeepsThePackSizeAndLowersTheCount) {
    packer_handle p(64, 64, 0, TARVO_PACK_HORIZONTAL);
    auto items = items_of({{32, 32}, {32, 32}, {32, 32}, {32, 32}});
    ASSERT_EQ(pack(p.get(), items), 1);
    EXPECT_EQ(rectpack_getcount(p.get()), 4);
    // The rect has to equal a held block in position and size; one that differs in either is
    // refused and the count stays.
    rect b{32, 32, 32, 32};
    rectpack_removeblock(p.get(), &b);
    EXPECT_EQ(rectpack_getcount(p.get()), 3);
    int32_t w = 0, h = 0;
    rectpack_getpacksize(p.get(), &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
}

// Each merge adds one cell to the width, so 1,002 merges turn the unit block into one 1,003 wide.
// The next cell starts at x = 1003 and still adjoins it, so only the cap ends the merging. What
// remains is 1,100 - 1,002 = 98 cells and the merged block at the end.
TEST(Removal, MergingStopsAfterOneThousandAndTwoMerges) {
    // A row of 1,100 unit free cells to the right of one placed unit block:
    // each merge takes the next cell, until the cap.
    packer_handle p(2000, 1, 0, TARVO_PACK_VERTICAL);
    // The block is entered by hand because the packer takes back only blocks it holds.
    p->used_rects.assign(1, rect{0, 0, 1, 1});
    p->free_rects.clear();
    for (int32_t x = 1; x <= 1100; ++x) p->free_rects.push_back(rect{x, 0, 1, 1});

    rect b{0, 0, 1, 1};
    EXPECT_EQ(rectpack_removeblock(p.get(), &b), 1);
    EXPECT_EQ(b, (rect{0, 0, 1003, 1}));
    const auto left = free_rects(p.get());
    ASSERT_EQ(left.size(), 1100u - 1002u + 1u);
    EXPECT_EQ(left.front(), (rect{1003, 0, 1, 1}));
    EXPECT_EQ(left.back(), b);
}

TEST(Removal, MergeTestsRunRightBelowLeftAboveOnTheFirstNeighbour) {
    // Each row: the free list, the block returned, the merged block and the
    // free list left (one merge only: nothing else adjoins afterwards).
    struct merge_case {
        std::vector<rect> free_before;
        rect block;
        rect merged;
        std::vector<rect> free_after;
    };
    // In the first row the entry starts at x = 20, where the block ends (10 + 10), and has the
    // same y and height, so the width grows to 10 + 5 = 15. In the last row the 9-high entry fails
    // on height, and after the merge with the one above the block is 20 high, so the 10-high entry
    // no longer matches either.
    const merge_case cases[] = {
        // right neighbour
        {{{20, 10, 5, 10}}, {10, 10, 10, 10}, {10, 10, 15, 10}, {}},
        // below
        {{{10, 20, 10, 7}}, {10, 10, 10, 10}, {10, 10, 10, 17}, {}},
        // left
        {{{4, 10, 6, 10}}, {10, 10, 10, 10}, {4, 10, 16, 10}, {}},
        // above
        {{{10, 1, 10, 9}}, {10, 10, 10, 10}, {10, 1, 10, 19}, {}},
        // only whole shared edges count; the first qualifying entry (above)
        // wins over a later one (right), which then no longer adjoins whole;
        // the others keep their order
        {{{20, 10, 5, 9}, {0, 0, 3, 3}, {10, 0, 10, 10}, {20, 10, 5, 10}},
         {10, 10, 10, 10},
         {10, 0, 10, 20},
         {{20, 10, 5, 9}, {0, 0, 3, 3}, {20, 10, 5, 10}}},
    };
    for (const merge_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.free_before));
        packer_handle p(100, 100, 0, TARVO_PACK_VERTICAL);
        p->used_rects.assign(1, c.block);
        p->free_rects.clear();
        for (const rect& r : c.free_before) p->free_rects.push_back(r);
        rect b = c.block;
        EXPECT_EQ(rectpack_removeblock(p.get(), &b), 1);
        EXPECT_EQ(b, c.merged);
        auto want = c.free_after;
        // The merged block goes to the end of the free list, behind the entries that took no part.
        want.push_back(c.merged);
        EXPECT_EQ(free_rects(p.get()), want);
    }
}

// The first item arrives marked as placed at (50, 50). Methods 0 to 2 skip it, neither counting it
// nor reserving its space, and still return 1 once the other item is placed. The grid ignores the
// mark and places both afresh, side by side.
TEST(Skipping, AnItemMarkedPackedIsLeftAloneExceptByTheGrid) {
    for (int32_t method = 0; method <= 3; ++method) {
        SCOPED_TRACE("method " + std::to_string(method));
        packer_handle p(64, 64, 0, method);
        std::vector<pack_item> items = {{7, 1, 50, 50, 8, 8}, {8, 0, -1, -1, 8, 8}};
        EXPECT_EQ(pack(p.get(), items), 1);
        if (method == TARVO_PACK_GRID) {
            EXPECT_EQ(items[0], (pack_item{7, 1, 0, 0, 8, 8}));
            EXPECT_EQ(items[1], (pack_item{8, 1, 8, 0, 8, 8}));
        } else {
            EXPECT_EQ(items[0], (pack_item{7, 1, 50, 50, 8, 8}));
            EXPECT_EQ(items[1], (pack_item{8, 1, 0, 0, 8, 8}));
            EXPECT_EQ(rectpack_getcount(p.get()), 1);
        }
    }
}

}  // namespace

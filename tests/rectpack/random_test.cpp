// Random pack and return sequences: placed blocks never overlap, and the
// packer's every result, position and free list matches the plain
// transcription of the rules, whichever scan kernel runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "rectpack/helpers.h"
#include "rectpack/reference.h"
#include "support/log_capture.h"

using namespace rectpack_test;
namespace rp = tarvo::rectpack;

namespace {

// Both ends are included. The standard leaves the distribution's algorithm to the library, so a
// seed repeats its sequence only with the same standard library.
int32_t uniform(std::mt19937& rng, int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
}

// Builds unplaced items tagged 0 to n - 1, with both sides drawn from the same range. A `lo` of 0
// or less lets in empty and negative sizes. The braces fix the order of the draws, width before
// height, so a seed gives the same items each time.
std::vector<pack_item> random_items(std::mt19937& rng, int32_t n, int32_t lo, int32_t hi) {
    std::vector<pack_item> items;
    for (int32_t i = 0; i < n; ++i)
        items.push_back(pack_item{i, 0, -1, -1, uniform(rng, lo, hi), uniform(rng, lo, hi)});
    return items;
}

// The sums are made in 64 bits so that a far edge cannot wrap and pass for a small one. A block
// may touch the border: x + w equal to the width is inside.
bool inside(const rect& r, int32_t width, int32_t height) {
    return r.x >= 0 && r.y >= 0 && int64_t{r.x} + r.w <= width && int64_t{r.y} + r.h <= height;
}

// The kernels this processor can run, the default first.
std::vector<std::string> kernels() {
    // The name is read before the loop below switches kernels, so the first entry is the one that
    // was active on entry.
    std::vector<std::string> names = {rp::scan_kernel_name()};
    // A failed switch means the processor cannot run that kernel, and it is left out. The name
    // test comes first so that the default is not listed twice.
    for (const char* k : {"scalar", "sse2", "avx2"})
        if (names[0] != k && rp::use_scan_kernel(k)) names.push_back(k);
    // The loop leaves the last kernel that worked switched on, so the choice is put back before
    // returning.
    rp::use_scan_kernel("best");
    return names;
}

// Holds one kernel for a scope. The choice is shared by the whole process, and a fatal assertion
// returns from the middle of a test, so the destructor puts it back on every way out; otherwise
// later tests would run on the wrong kernel.
class kernel_scope {
public:
    // EXPECT is needed here, as the ASSERT macros return from the function and do not compile in a
    // constructor.
    explicit kernel_scope(const std::string& name) {
        EXPECT_TRUE(rp::use_scan_kernel(name.c_str()));
    }
    ~kernel_scope() { rp::use_scan_kernel("best"); }
};

// Mixes packs and returns for each method and seed, and after each pack tests every pair of placed
// blocks. There is no reference here: the checks are properties that must hold whatever the
// placement rules are.
TEST(RandomSequences, PlacedBlocksNeverOverlap) {
    tarvo_test::log_capture quiet;  // tight packing logs every return
    for (int32_t method = 0; method <= 3; ++method) {
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE("method " + std::to_string(method) + " seed " + std::to_string(seed));
            // The factor is far larger than the highest method number, so each pair of seed and
            // method gets a sequence of its own.
            std::mt19937 rng(seed * 7919u + static_cast<uint32_t>(method));
            const int32_t width = uniform(rng, 40, 300), height = uniform(rng, 40, 300);
            // Every third seed packs with a spacing of 3, the others with none.
            packer_handle p(width, height, seed % 3 == 0 ? 3 : 0, method);
            for (int step = 0; step < 60; ++step) {
                // Once blocks are held, about a third of the steps return one instead of packing.
                // The grid is left out because it keeps no record of its blocks and has nothing to
                // take back.
                if (method != TARVO_PACK_GRID && !p->used_rects.empty() &&
                    uniform(rng, 0, 2) == 0) {
                    const size_t k = static_cast<size_t>(
                        uniform(rng, 0, static_cast<int32_t>(p->used_rects.size()) - 1));
                    // A copy is passed because the call writes to its argument and takes the entry
                    // out of the list it came from.
                    rect b = p->used_rects[k];
                    rectpack_removeblock(p.get(), &b);
                    continue;
                }
                // The limit follows the longer side, so some items cannot fit at all: in a 40 x
                // 300 area sides go up to 100.
                auto items = random_items(rng, uniform(rng, 1, 12), 1, std::max(width, height) / 3);
                pack(p.get(), items);
                std::vector<rect> placed;
                if (method == TARVO_PACK_GRID) {
                    // The grid sees only the items of the call.
                    for (const pack_item& it : items)
                        if (it.packed == 1) placed.push_back(rect{it.x, it.y, it.w, it.h});
                } else {
                    // The packer's own list holds blocks from earlier calls too, so new blocks are
                    // also tested against old ones.
                    placed = p->used_rects;
                    for (const pack_item& it : items) {
                        if (it.packed == 1) {
                            ASSERT_TRUE(inside(rect{it.x, it.y, it.w, it.h}, width, height));
                        }
                    }
                }
                for (size_t i = 0; i < placed.size(); ++i) {
                    ASSERT_TRUE(inside(placed[i], width, height)) << placed[i];
                    for (size_t j = i + 1; j < placed.size(); ++j)
                        ASSERT_FALSE(rp::overlaps(placed[i], placed[j]))
                            << placed[i] << " " << placed[j];
                }
                // No free rectangle covers placed space either, and the
                // packer knows it: it never needs to look at every placed
                // block to check a placement.
                if (method != TARVO_PACK_GRID) {
                    ASSERT_TRUE(p->free_list_sound);
                    for (const rect& f : free_rects(p.get())) {
                        for (const rect& u : placed) {
                            ASSERT_FALSE(rp::overlaps(f, u)) << f << " " << u;
                        }
                    }
                }
            }
        }
    }
}

// Everything the host can see, and the free list in order.
void expect_same_state(const rect_packer* p, const rp::reference::packer& ref) {
    // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore ask
    // HasFatalFailure afterwards, or they would go on with two packers that have already parted.
    ASSERT_EQ(p->method, ref.method);
    ASSERT_EQ(p->pack_width, ref.pack_width);
    ASSERT_EQ(p->pack_height, ref.pack_height);
    ASSERT_EQ(p->search_start, ref.search_start);
    ASSERT_EQ(p->used_rects, ref.used_rects);
    ASSERT_EQ(free_rects(p), ref.free_rects);
}

// Drives the packer and the plain transcription with the same calls and compares them after each
// step, so a failure points at the first step where they part, not at a later symptom.
TEST(RandomSequences, MatchThePlainRulesStepByStep) {
    tarvo_test::log_capture quiet;
    for (const std::string& kernel : kernels()) {
        kernel_scope use(kernel);
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE("kernel " + kernel + " seed " + std::to_string(seed));
            // The generator depends on the seed alone, so every kernel goes through the same
            // sequences.
            std::mt19937 rng(seed);
            int32_t width = uniform(rng, 20, 400), height = uniform(rng, 20, 400);
            // Negative spacing is included on purpose: the region cut out is then smaller than the
            // block.
            int32_t spacing = uniform(rng, -2, 4);
            packer_handle p(width, height, spacing);
            rp::reference::packer ref(width, height, spacing);
            int32_t method = uniform(rng, 0, 2);
            rectpack_setmethod(p.get(), method);
            ref.method = method;
            for (int step = 0; step < 120; ++step) {
                // Of twenty values, 0 to 8 pack, 9 to 15 return a block, 16 to 18 switch the
                // method and 19 resets.
                const int32_t op = uniform(rng, 0, 19);
                if (op < 9) {
                    auto items =
                        random_items(rng, uniform(rng, 1, 16), -1, std::max(width, height) / 4);
                    // In one call of four the first item arrives marked as placed, which the grid
                    // ignores and the other methods skip.
                    if (uniform(rng, 0, 3) == 0) items[0].packed = 1;
                    // The copy must be taken before packing, since both packers write their
                    // results into the items they are given.
                    auto ref_items = items;
                    const int32_t n = static_cast<int32_t>(items.size());
                    ASSERT_EQ(pack(p.get(), items), ref.pack(ref_items.data(), n));
                    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(items[i], ref_items[i]);
                } else if (op < 16) {
                    // Mostly placed blocks; now and then one the packer does
                    // not hold.
                    rect b{uniform(rng, 0, width), uniform(rng, 0, height), uniform(rng, 1, 30),
                           uniform(rng, 1, 30)};
                    // Four times in five the random rect is replaced by a block that is held. The
                    // rest go in as drawn and usually match nothing, which tests the refusal.
                    if (!ref.used_rects.empty() && uniform(rng, 0, 4) != 0)
                        b = ref.used_rects[static_cast<size_t>(
                            uniform(rng, 0, static_cast<int32_t>(ref.used_rects.size()) - 1))];
                    // Each side needs its own rect, because both write the merged block back and
                    // the two answers are compared.
                    rect mine = b;
                    ASSERT_EQ(rectpack_removeblock(p.get(), &mine), ref.remove(b));
                    ASSERT_EQ(mine, b);
                } else if (op < 19) {
                    // Switch methods, the unknown and the grid included; the
                    // free list carries over.
                    method = uniform(rng, -1, 4);
                    // The range covers the grid, 3, and an unknown number on either side, -1 and
                    // 4.
                    rectpack_setmethod(p.get(), method);
                    ref.method = method;
                } else {
                    width = uniform(rng, 20, 400);
                    height = uniform(rng, 20, 400);
                    spacing = uniform(rng, -2, 4);
                    rectpack_reset(p.get(), width, height, spacing);
                    ref.reset(width, height, spacing);
                }
                expect_same_state(p.get(), ref);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

// Every block inside the area (both corners in [0, width] x [0, height])
// and no two placed blocks overlapping.
::testing::AssertionResult inside_and_apart(const std::vector<rect>& placed, int32_t width,
                                            int32_t height, size_t first_new = 0) {
    // Only entries from `first_new` on are checked, each against all entries before it. With 5 old
    // blocks and 2 new ones, that is entry 5 against 0 to 4 and entry 6 against 0 to 5. A caller
    // passing `first_new` must have checked the older ones already, and relies on packing to
    // append to the list.
    for (size_t i = first_new; i < placed.size(); ++i) {
        const rect& b = placed[i];
        // The far corner is tested apart from the near one because sides may be zero or negative:
        // a block of width -1 at x = 0 ends at -1 and is outside, while an empty block on the
        // border is inside.
        const int64_t r = int64_t{b.x} + b.w, bt = int64_t{b.y} + b.h;
        if (b.x < 0 || b.x > width || r < 0 || r > width || b.y < 0 || b.y > height || bt < 0 ||
            bt > height)
            return ::testing::AssertionFailure() << b << " outside " << width << " x " << height;
        for (size_t j = 0; j < i; ++j)
            if (rp::overlaps(placed[j], b))
                return ::testing::AssertionFailure() << b << " over " << placed[j];
    }
    return ::testing::AssertionSuccess();
}

// Compares two reference packers, the checked and the unchecked one. Placed blocks and free
// rectangles must agree in order too; the method and `search_start` are not looked at.
bool same_state(const rp::reference::packer& a, const rp::reference::packer& b) {
    return a.pack_width == b.pack_width && a.pack_height == b.pack_height &&
           a.used_rects == b.used_rects && a.free_rects == b.free_rects;
}

// A packer that keeps one method from one reset to the next packs exactly
// as the rules alone do as long as the rules keep every block inside the
// area and apart; where they do not, it goes on as the checked rules do.
TEST(RandomSequences, OneMethodPerResetPacksAsTheRulesWhileTheyStaySound) {
    tarvo_test::log_capture quiet;
    int sound_runs = 0, faulty_runs = 0;
    for (const std::string& kernel : kernels()) {
        kernel_scope use(kernel);
        for (uint32_t seed = 1; seed <= 60; ++seed) {
            SCOPED_TRACE("kernel " + kernel + " seed " + std::to_string(seed));
            std::mt19937 rng(seed * 31u + 5u);
            int32_t width = 0, height = 0, spacing = 0, method = 0;
            packer_handle p(1, 1, 0);
            // Three packers run side by side: the real one, the reference with its placement
            // check, and the reference with the check off. The 1 x 1 areas only serve until the
            // first reset below.
            rp::reference::packer checked(1, 1, 0), rules(1, 1, 0);
            rules.checked = false;
            bool rules_sound = true;
            // Starts a new run on all three packers with one shared set of draws. The method is
            // set here and nowhere else, which keeps the condition the test is about: one method
            // from reset to reset.
            auto reset = [&] {
                // The tally is for the run that ends here, so it must come before the flag is set
                // again. The first call for a seed counts the 1 x 1 start as sound.
                if (rules_sound)
                    ++sound_runs;
                else
                    ++faulty_runs;
                width = uniform(rng, 4, 300);
                height = uniform(rng, 4, 300);
                spacing = uniform(rng, -2, 9);
                method = uniform(rng, 0, 2);
                rectpack_reset(p.get(), width, height, spacing);
                rectpack_setmethod(p.get(), method);
                for (auto* r : {&checked, &rules}) {
                    r->reset(width, height, spacing);
                    r->method = method;
                }
                rules_sound = true;
            };
            reset();
            for (int step = 0; step < 100; ++step) {
                const int32_t op = uniform(rng, 0, 19);
                // Half of the steps pack, 10 to 16 return a block, and 17 to 19 start a new run.
                if (op < 10) {
                    auto items =
                        random_items(rng, uniform(rng, 1, 12), 0, std::max(width, height) / 3);
                    // About one item in sixteen gets a width of 0 or -1, since an empty block is
                    // one way to lead the bare rules into placing a later block outside the area.
                    for (auto& it : items)
                        if (uniform(rng, 0, 15) == 0) it.w = uniform(rng, -1, 0);
                    auto checked_items = items, rule_items = items;
                    const int32_t n = static_cast<int32_t>(items.size());
                    // Taken before the rules pack, so that only the blocks this call adds are
                    // checked.
                    const size_t before = rules.used_rects.size();
                    const int32_t result = pack(p.get(), items);
                    // The real packer must match the checked reference at all times, whether or
                    // not the bare rules are still sound.
                    ASSERT_EQ(result, checked.pack(checked_items.data(), n));
                    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(items[i], checked_items[i]);
                    const int32_t rules_result = rules.pack(rule_items.data(), n);
                    // Once the rules fail, the flag stays down until the next reset: their state
                    // has parted from the checked one, and comparing them again would mean
                    // nothing.
                    if (rules_sound && !inside_and_apart(rules.used_rects, width, height, before))
                        rules_sound = false;
                    if (rules_sound) {
                        ASSERT_EQ(result, rules_result);
                        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(items[i], rule_items[i]);
                        ASSERT_TRUE(same_state(checked, rules));
                    }
                } else if (op < 17) {
                    if (checked.used_rects.empty()) continue;
                    // The block comes from the checked reference, whose list equals the real
                    // packer's, so both hold it. The bare rules may not hold it after a fault,
                    // which is why their answer counts only while they are sound.
                    const rect b = checked.used_rects[static_cast<size_t>(
                        uniform(rng, 0, static_cast<int32_t>(checked.used_rects.size()) - 1))];
                    rect mine = b, theirs = b, rule_block = b;
                    const int32_t result = rectpack_removeblock(p.get(), &mine);
                    ASSERT_EQ(result, checked.remove(theirs));
                    ASSERT_EQ(mine, theirs);
                    const int32_t rules_result = rules.remove(rule_block);
                    if (rules_sound) {
                        ASSERT_EQ(result, rules_result);
                        ASSERT_EQ(rule_block, theirs);
                        ASSERT_TRUE(same_state(checked, rules));
                    }
                } else {
                    reset();
                }
                expect_same_state(p.get(), checked);
                ASSERT_TRUE(inside_and_apart(p->used_rects, width, height));
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
    // Both kinds of run occur, so each half of the claim is exercised.
    EXPECT_GT(sound_runs, 100);
    EXPECT_GT(faulty_runs, 5);
}

// Short runs that switch among the methods (the unknown ones included), with
// empty blocks, negative and large spacing and returns in between: every
// block the packer holds lies inside the area and apart from the others,
// and each call's grid items do too. The rules alone fail here often.
TEST(RandomSequences, SwitchingMethodsKeepsEveryBlockInsideAndApart) {
    tarvo_test::log_capture quiet;
    int rules_faults = 0;
    // Many short runs rather than a few long ones, as it is the first packs after a switch that
    // tend to go wrong.
    const int runs = 4000;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // Each run seeds its own generator, so a failing run can be repeated without the ones
        // before it.
        std::mt19937 rng(static_cast<uint32_t>(run) + 77u);
        const int32_t width = uniform(rng, 1, 160), height = uniform(rng, 1, 160);
        // One run in six draws a spacing from -3 to 12; the others use none.
        const int32_t spacing = uniform(rng, 0, 5) == 0 ? uniform(rng, -3, 12) : 0;
        packer_handle p(width, height, spacing);
        rp::reference::packer rules(width, height, spacing);
        rules.checked = false;
        bool rules_sound = true;
        const int packs = uniform(rng, 2, 8);
        for (int k = 0; k < packs; ++k) {
            // About one pack in thirteen draws from the wider range, which adds the grid and two
            // unknown numbers to the three carving methods.
            const int32_t method =
                uniform(rng, 0, 12) == 0 ? uniform(rng, -1, 4) : uniform(rng, 0, 2);
            rectpack_setmethod(p.get(), method);
            rules.method = method;
            if (!p->used_rects.empty() && uniform(rng, 0, 3) == 0) {
                rect b = p->used_rects[static_cast<size_t>(
                    uniform(rng, 0, static_cast<int32_t>(p->used_rects.size()) - 1))];
                // The bare rules are not told of this return. They serve only to count faults here
                // and are not compared with the packer, so the two may drift apart.
                rectpack_removeblock(p.get(), &b);
            }
            // Sides reach two thirds of the longer side, up to 106 in a 160-wide area, so a few
            // blocks are enough to fill it and bring on the odd cuts.
            auto items = random_items(rng, uniform(rng, 1, 6), 0, std::max(width, height) * 2 / 3);
            auto rule_items = items;
            pack(p.get(), items);
            const size_t before = rules.used_rects.size();
            rules.pack(rule_items.data(), static_cast<int32_t>(rule_items.size()));
            // A run adds at most one fault, because the flag is not raised again within it. The
            // count is therefore a number of runs, and the closing check asks for more than 4000 /
            // 50 = 80 of them.
            if (rules_sound && !inside_and_apart(rules.used_rects, width, height, before)) {
                rules_sound = false;
                ++rules_faults;
            }
            // No starting index is given, so blocks from earlier packs are tested again, along
            // with any returns since.
            ASSERT_TRUE(inside_and_apart(p->used_rects, width, height));
            // The grid keeps the cell rule: an item without cells fits at
            // (0, 0) whatever its other side.
            std::vector<rect> placed;
            // The positions reported in the items are tested apart from the packer's list, and for
            // the grid they are the only record there is.
            for (const pack_item& it : items) {
                if (it.packed != 1) continue;
                if (method == TARVO_PACK_GRID && (it.w <= 0 || it.h <= 0)) continue;
                placed.push_back(rect{it.x, it.y, it.w, it.h});
            }
            ASSERT_TRUE(inside_and_apart(placed, width, height));
        }
    }
    // The sequences reach the fault the check is there for.
    EXPECT_GT(rules_faults, runs / 50);
}

TEST(RandomSequences, PositionSearchMatchesOnArbitraryFreeLists) {
    // Free lists that no packing makes (overlapping, negative, huge), to
    // reach every branch of the search and of the block-wise scans.
    for (const std::string& kernel : kernels()) {
        kernel_scope use(kernel);
        // Seeded afresh for each kernel, so all of them see the same 400 rounds.
        std::mt19937 rng(99);
        for (int round = 0; round < 400; ++round) {
            SCOPED_TRACE("kernel " + kernel + " round " + std::to_string(round));
            const int32_t width = uniform(rng, 1, 64);
            packer_handle p(width, 64, uniform(rng, -3, 3));
            // The spacing is read back from the packer so that both sides share one draw; a second
            // call to the generator would give them different values.
            rp::reference::packer ref(width, 64, p->spacing);
            p->free_rects.clear();
            ref.free_rects.clear();
            // From no entry to 100, so the empty list and lists of many sizes both occur.
            const int32_t n = uniform(rng, 0, 100);
            for (int32_t i = 0; i < n; ++i) {
                rect r{uniform(rng, -5, 70), uniform(rng, -5, 70), uniform(rng, -2, 20),
                       uniform(rng, -2, 20)};
                // About one entry in thirty-one is as wide as 32 bits allow, so for any x above 0
                // its right edge wraps.
                if (uniform(rng, 0, 30) == 0) r.w = INT32_MAX;
                p->free_rects.push_back(r);
                ref.free_rects.push_back(r);
            }
            p->pack_width = ref.pack_width = uniform(rng, 0, 40);
            p->pack_height = ref.pack_height = uniform(rng, 0, 40);
            const int32_t w = uniform(rng, -1, 20), h = uniform(rng, -1, 20);
            ASSERT_EQ(rp::find_position(*p.get(), w, h), ref.find_position(w, h));

            // The carving of a random region and one merge, on the same list.
            const rect u{uniform(rng, -5, 60), uniform(rng, -5, 60), uniform(rng, -2, 30),
                         uniform(rng, -2, 30)};
            // Only the three carving methods are drawn, because both calls below are required to
            // succeed and an unknown method is refused.
            p->method = ref.method = uniform(rng, 0, 2);
            ASSERT_TRUE(rp::split_space(*p.get(), u));
            ASSERT_TRUE(ref.split_space(u));
            ASSERT_EQ(free_rects(p.get()), ref.free_rects);
            // Tight packing does not merge, so the method is set to vertical for the merge,
            // whatever was used for the carving.
            p->method = ref.method = 1;
            rect m{uniform(rng, -5, 60), uniform(rng, -5, 60), uniform(rng, 1, 20),
                   uniform(rng, 1, 20)};
            // A random rect seldom shares a whole edge with an entry, so half the time it is lined
            // up with one to make merging likely.
            if (!ref.free_rects.empty() && uniform(rng, 0, 1) == 0) {
                // Place m right next to an existing entry.
                const rect f = ref.free_rects[static_cast<size_t>(
                    uniform(rng, 0, static_cast<int32_t>(ref.free_rects.size()) - 1))];
                // In turn m goes left of, above, right of and below the entry f, taking over the
                // length of the shared edge. For f at (20, 10) sized 5 x 10 and an m 7 wide, the
                // first case gives (13, 10) sized 7 x 10. The wrapping helpers are needed because
                // entries may have edges near the ends of the range.
                switch (uniform(rng, 0, 3)) {
                    case 0: m = rect{rp::wrap_sub(f.x, m.w), f.y, m.w, f.h}; break;
                    case 1: m = rect{f.x, rp::wrap_sub(f.y, m.h), f.w, m.h}; break;
                    case 2: m = rect{rp::right(f), f.y, m.w, f.h}; break;
                    default: m = rect{f.x, rp::bottom(f), f.w, m.h}; break;
                }
            }
            rect m2 = m;
            ASSERT_EQ(rp::merge_recrusive(*p.get(), m), ref.merge(m2));
            ASSERT_EQ(m, m2);
            ASSERT_EQ(free_rects(p.get()), ref.free_rects);
        }
    }
}

TEST(RandomGrids, PlaceExactlyWhereTheCellByCellScanDoes) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 300; ++round) {
        // Widths across word boundaries, rows that start mid-word, and now
        // and then a wide grid that exercises the summary of full words.
        const bool wide = round % 10 == 0;
        // One round in ten is wide, at least 600 cells across; the others stay within 150.
        const int32_t width = wide ? uniform(rng, 600, 5000) : uniform(rng, 1, 150);
        const int32_t height = wide ? uniform(rng, 1, 60) : uniform(rng, 1, 150);
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " round " +
                     std::to_string(round));
        // Half the shorter side, but at least 2, so that even a 1 x 1 grid can be sent items that
        // are too large for it.
        const int32_t big = std::max<int32_t>(2, std::min(width, height) / 2);
        auto items = random_items(rng, uniform(rng, 1, 60), -1, big);
        if (round % 10 == 5) {
            // Many items of a few sizes: later searches start from the
            // positions that earlier, smaller items proved.
            items = random_items(rng, uniform(rng, 100, 400), 1, 1);
            for (auto& it : items) {
                // This gives four widths and, below, four heights, so at most sixteen sizes among
                // hundreds of items. In a grid 120 wide the widths are 1, 11, 21 and 31.
                it.w = 1 + uniform(rng, 0, 3) * std::max(1, width / 12);
                it.h = 1 + uniform(rng, 0, 3) * std::max(1, height / 12);
            }
        }
        for (auto& it : items) {
            // A few items are exactly as wide as the grid, or one or two cells wider. The wider
            // ones cannot fit and end the call at that item, which tests that the items after it
            // stay untouched.
            if (uniform(rng, 0, 20) == 0) it.w = width + uniform(rng, 0, 2);
            // In a wide grid the limit above follows the height and is at most 30, so a quarter of
            // the items are widened to reach across many words of a row.
            if (wide && uniform(rng, 0, 3) == 0) it.w = uniform(rng, 1, width / 2);
        }
        auto ref_items = items;
        const int32_t n = static_cast<int32_t>(items.size());
        // A new packer each round, as the reference is a static function that works from the
        // grid's size and the items alone.
        packer_handle p(width, height, 0, TARVO_PACK_GRID);
        ASSERT_EQ(pack(p.get(), items),
                  rp::reference::packer::pack_grid(width, height, ref_items.data(), n));
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(items[i], ref_items[i]) << "item " << i;
    }
}

}  // namespace

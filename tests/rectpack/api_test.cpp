// The rectpack_ exports: results, null handles, resets, and the slot pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rectpack/helpers.h"
#include "support/platform_limits.h"

using namespace rectpack_test;
namespace rp = tarvo::rectpack;

namespace {

TEST(PackerApi, ANewPackerIsEmptyAndHoldsTheWholeAreaFree) {
    packer_handle p(300, 200, 3);
    EXPECT_EQ(rectpack_getcount(p.get()), 0);
    int32_t w = -1, h = -1;
    EXPECT_EQ(rectpack_getpacksize(p.get(), &w, &h), 1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(p->method, 0);
    EXPECT_EQ(p->width, 300);
    EXPECT_EQ(p->height, 200);
    EXPECT_EQ(p->spacing, 3);
    EXPECT_EQ(p->search_start, (rect{301, 201, 0, 0}));
    EXPECT_EQ(free_rects(p.get()), (std::vector<rect>{{0, 0, 300, 200}}));
}

TEST(PackerApi, NullHandlesAnswerMinusOneAndCountZero) {
    int32_t w = 5, h = 6, count = 1;
    pack_item item{1, 0, 0, 0, 1, 1};
    rect b{0, 0, 1, 1};
    EXPECT_EQ(rectpack_delete(nullptr), -1);
    EXPECT_EQ(rectpack_reset(nullptr, 1, 1, 0), -1);
    EXPECT_EQ(rectpack_clear(nullptr), -1);
    EXPECT_EQ(rectpack_setmethod(nullptr, 1), -1);
    EXPECT_EQ(rectpack_getcount(nullptr), 0);
    EXPECT_EQ(rectpack_getpacksize(nullptr, &w, &h), -1);
    EXPECT_EQ(rectpack_pack(nullptr, &item, &count), -1);
    EXPECT_EQ(rectpack_removeblock(nullptr, &b), -1);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(item, (pack_item{1, 0, 0, 0, 1, 1}));
    EXPECT_EQ(b, (rect{0, 0, 1, 1}));
}

TEST(PackerApi, NullArgumentsAnswerMinusOneAndTouchNothing) {
    packer_handle p(64, 64, 0, TARVO_PACK_VERTICAL);
    auto placed = items_of({{10, 10}});
    ASSERT_EQ(pack(p.get(), placed), 1);
    const auto used = p->used_rects;
    const auto free_before = free_rects(p.get());

    int32_t w = 5, h = 6;
    EXPECT_EQ(rectpack_getpacksize(p.get(), nullptr, &h), -1);
    EXPECT_EQ(rectpack_getpacksize(p.get(), &w, nullptr), -1);
    EXPECT_EQ(rectpack_getpacksize(p.get(), nullptr, nullptr), -1);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 6);

    auto items = items_of({{8, 8}});
    EXPECT_EQ(rectpack_pack(p.get(), items.data(), nullptr), -1);
    EXPECT_EQ(items[0], (pack_item{100, 0, -1, -1, 8, 8}));
    for (int32_t count : {1, 1000}) EXPECT_EQ(rectpack_pack(p.get(), nullptr, &count), -1);
    // With nothing to read, a null array is no fault.
    for (int32_t count : {0, -3}) EXPECT_EQ(rectpack_pack(p.get(), nullptr, &count), 1);

    EXPECT_EQ(rectpack_removeblock(p.get(), nullptr), -1);

    EXPECT_EQ(p->used_rects, used);
    EXPECT_EQ(free_rects(p.get()), free_before);
    EXPECT_EQ(p->pack_width, 10);
    EXPECT_EQ(p->pack_height, 10);
}

TEST(PackerApi, ResetKeepsTheMethodAndClearReturnsToTheLastReset) {
    packer_handle p(64, 64, 0);
    EXPECT_EQ(rectpack_setmethod(p.get(), TARVO_PACK_HORIZONTAL), 1);
    auto items = items_of({{10, 10}, {20, 20}});
    ASSERT_EQ(pack(p.get(), items), 1);

    EXPECT_EQ(rectpack_reset(p.get(), 128, 96, 2), 1);
    EXPECT_EQ(p->method, TARVO_PACK_HORIZONTAL);
    EXPECT_EQ(rectpack_getcount(p.get()), 0);
    EXPECT_EQ(free_rects(p.get()), (std::vector<rect>{{0, 0, 128, 96}}));
    EXPECT_EQ(p->search_start, (rect{129, 97, 0, 0}));

    items = items_of({{10, 10}, {20, 20}});
    ASSERT_EQ(pack(p.get(), items), 1);
    const size_t capacity = p->free_rects.capacity();
    EXPECT_EQ(rectpack_clear(p.get()), 1);
    EXPECT_EQ(p->method, TARVO_PACK_HORIZONTAL);
    EXPECT_EQ(p->width, 128);
    EXPECT_EQ(p->height, 96);
    EXPECT_EQ(p->spacing, 2);
    EXPECT_EQ(rectpack_getcount(p.get()), 0);
    EXPECT_EQ(free_rects(p.get()), (std::vector<rect>{{0, 0, 128, 96}}));
    int32_t w = -1, h = -1;
    rectpack_getpacksize(p.get(), &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    // The storage stays for the next page of the atlas.
    EXPECT_EQ(p->free_rects.capacity(), capacity);
}

TEST(PackerApi, ACountOfZeroOrLessChangesNothingInAnyMethod) {
    for (int32_t method : {0, 1, 2, 3, 7}) {
        for (int32_t count : {0, -1, INT32_MIN}) {
            SCOPED_TRACE("method " + std::to_string(method) + " count " + std::to_string(count));
            packer_handle p(64, 64, 0, method);
            auto items = items_of({{8, 8}});
            const auto before = items;
            int32_t n = count;
            EXPECT_EQ(rectpack_pack(p.get(), items.data(), &n), 1);
            EXPECT_EQ(n, count);
            EXPECT_EQ(items[0], before[0]);
            EXPECT_EQ(rectpack_getcount(p.get()), 0);
            EXPECT_EQ(free_rects(p.get()), (std::vector<rect>{{0, 0, 64, 64}}));
        }
    }
}

TEST(PackerApi, SetmethodStoresAnyValue) {
    packer_handle p(64, 64, 0);
    EXPECT_EQ(rectpack_setmethod(p.get(), 7), 1);
    EXPECT_EQ(p->method, 7);
    EXPECT_EQ(rectpack_setmethod(p.get(), -3), 1);
    EXPECT_EQ(p->method, -3);
}

TEST(PackerApi, TheCountIsNeverWritten) {
    packer_handle p(64, 64, 0, TARVO_PACK_VERTICAL);
    auto items = items_of({{8, 8}, {8, 8}, {100, 100}});
    int32_t n = 3;
    EXPECT_EQ(rectpack_pack(p.get(), items.data(), &n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(rectpack_getcount(p.get()), 2);
}

// ---- pool ----

TEST(PackerPool, DeletingThenCreatingReturnsTheSameHandle) {
    rect_packer* a = rectpack_create(10, 10, 0);
    rect_packer* b = rectpack_create(20, 20, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(rectpack_delete(a), 1);
    EXPECT_EQ(rectpack_delete(b), 1);
    // Last released, first reused.
    rect_packer* c = rectpack_create(30, 30, 1);
    rect_packer* d = rectpack_create(40, 40, 1);
    EXPECT_EQ(c, b);
    EXPECT_EQ(d, a);
    // A reused slot holds a fresh packer.
    EXPECT_EQ(c->method, 0);
    EXPECT_EQ(free_rects(c), (std::vector<rect>{{0, 0, 30, 30}}));
    EXPECT_EQ(rectpack_getcount(c), 0);
    rectpack_delete(c);
    rectpack_delete(d);
}

TEST(PackerPool, PackersAcrossPagesKeepTheirOwnStateAndComeBackLastDeletedFirst) {
    // Enough packers to fill several of the pool's pages.
    const size_t n = 3 * rp::pool_page_size / sizeof(rect_packer) + 5;
    std::vector<rect_packer*> held;
    for (size_t i = 0; i < n; ++i) {
        held.push_back(rectpack_create(static_cast<int32_t>(10 + i), 20, 0));
        ASSERT_NE(held.back(), nullptr);
    }
    std::vector<uintptr_t> starts;
    for (rect_packer* p : held) starts.push_back(reinterpret_cast<uintptr_t>(p));
    std::sort(starts.begin(), starts.end());
    for (size_t i = 1; i < n; ++i) EXPECT_GE(starts[i] - starts[i - 1], sizeof(rect_packer));
    for (size_t i = 0; i < n; ++i) {
        pack_item item{static_cast<int32_t>(i), 0, 0, 0, 5, static_cast<int32_t>(1 + i % 7)};
        int32_t one = 1;
        EXPECT_EQ(rectpack_pack(held[i], &item, &one), 1);
    }
    for (size_t i = 0; i < n; ++i) {
        int32_t w = 0, h = 0;
        EXPECT_EQ(rectpack_getcount(held[i]), 1);
        EXPECT_EQ(rectpack_getpacksize(held[i], &w, &h), 1);
        EXPECT_EQ(w, 5);
        EXPECT_EQ(h, static_cast<int32_t>(1 + i % 7));
        EXPECT_EQ(held[i]->width, static_cast<int32_t>(10 + i));
    }
    for (rect_packer* p : held) EXPECT_EQ(rectpack_delete(p), 1);
    // The handle of a packer just deleted is the next one handed out, for
    // every packer deleted.
    for (size_t i = n; i-- > 0;) {
        rect_packer* again = rectpack_create(1, 1, 0);
        EXPECT_EQ(again, held[i]);
        EXPECT_EQ(rectpack_getcount(again), 0);
    }
    for (rect_packer* p : held) rectpack_delete(p);
}

TEST(PackerPool, ConcurrentCreateAndDeleteHandOutEachSlotOnce) {
    TARVO_SKIP_WITHOUT_THREADS();
    constexpr int threads = 8;
    constexpr int rounds = 400;
    std::atomic<bool> go{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            std::vector<rect_packer*> mine;
            for (int r = 0; r < rounds; ++r) {
                rect_packer* p = rectpack_create(64 + t, 64, 0);
                if (p == nullptr) {
                    ++failures;
                    continue;
                }
                // Each packer is used by its own thread while others create
                // and delete theirs.
                rectpack_setmethod(p, t % 3);
                pack_item item{t, 0, 0, 0, 16, 16};
                int32_t n = 1;
                if (rectpack_pack(p, &item, &n) != 1 || rectpack_getcount(p) != 1 ||
                    p->width != 64 + t)
                    ++failures;
                mine.push_back(p);
                if (r % 3 == 2) {
                    rectpack_delete(mine.front());
                    mine.erase(mine.begin());
                }
            }
            for (rect_packer* p : mine) rectpack_delete(p);
        });
    }
    go = true;
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures.load(), 0);

    // Every slot went back: creating as many packers again hands out
    // distinct slots.
    std::set<rect_packer*> seen;
    std::vector<rect_packer*> again;
    for (int i = 0; i < threads * rounds; ++i) {
        again.push_back(rectpack_create(1, 1, 0));
        EXPECT_TRUE(seen.insert(again.back()).second);
    }
    for (rect_packer* p : again) rectpack_delete(p);
}

}  // namespace

/*
 * Checks a growable byte buffer that starts on storage inside its own struct, moves to a heap
 * block once it outgrows 512 bytes, and gives its content away as a mem_block. The tests append
 * through one helper and then look at data, length and capacity directly, because the address in
 * data tells whether bytes were copied or a block changed hands. Blocks received with content are
 * released with cpp_free_memory, while a plain mem_buf needs mem_buff_init before use and
 * mem_buf_free after it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/scoped_mem_buf.h"
#include "tarvo/tarvo.h"

namespace {

using tarvo::scoped_mem_buf;

std::string content(const mem_buf* buf) {
    return std::string(reinterpret_cast<const char*>(buf->data), buf->length);
}

// A failed ASSERT_EQ leaves only this helper, so the calling test still runs on with whatever the
// buffer holds.
void append(mem_buf* buf, const std::string& bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    ASSERT_EQ(mem_addslice(buf, mem_slice_buf(p, bytes.size())), bytes.size());
}

// Inline content lives in the struct itself, so data must point into the same object, also after a
// swap.
bool is_inline(const mem_buf* buf) { return buf->data == buf->inline_storage; }

TEST(MemBuf, InitIsEmptyInline) {
    scoped_mem_buf buf;
    EXPECT_EQ(buf.get()->length, 0u);
    EXPECT_EQ(buf.get()->capacity, 512u);
    EXPECT_TRUE(is_inline(buf.get()));
}

// Capacity doubles until length plus extra fits: 1000 + 24 fills 1024 exactly, while 1000 + 25
// needs 2048.
TEST(MemBuf, GrowthDoublesFrom512) {
    struct growth_case {
        uint64_t start_length;  // bytes appended first
        uint64_t extra;         // then expand by this much
        uint64_t capacity;      // expected capacity afterwards
    };
    const growth_case cases[] = {
        {0, 512, 512},    {512, 1, 1024},  {0, 600, 1024}, {1000, 24, 1024},
        {1000, 25, 2048}, {0, 6000, 8192}, {0, 0, 512},
    };
    for (const auto& c : cases) {
        scoped_mem_buf buf;
        append(buf.get(), std::string(c.start_length, 'x'));
        uint8_t* free_byte = mem_buf_expand(buf.get(), c.extra);
        ASSERT_NE(free_byte, nullptr);
        EXPECT_EQ(free_byte, buf.get()->data + c.start_length);
        EXPECT_EQ(buf.get()->capacity, c.capacity) << c.start_length << " + " << c.extra;
        // Expanding only makes room; the length stays put until bytes are really added.
        EXPECT_EQ(buf.get()->length, c.start_length);
        EXPECT_EQ(is_inline(buf.get()), c.capacity == 512);
        EXPECT_EQ(content(buf.get()), std::string(c.start_length, 'x'));
    }
}

TEST(MemBuf, ReserveAndAddsliceFollowTheGrowthRule) {
    scoped_mem_buf buf;
    append(buf.get(), "abc");
    // Reserve takes a total, not an extra amount: counted on top of the 3 bytes held, 1024 would
    // have needed 2048.
    ASSERT_NE(mem_buf_reserve(buf.get(), 1024), nullptr);
    EXPECT_EQ(buf.get()->capacity, 1024u);
    ASSERT_NE(mem_buf_reserve(buf.get(), 6000), nullptr);
    EXPECT_EQ(buf.get()->capacity, 8192u);
    // A total at or below the capacity changes nothing.
    EXPECT_EQ(mem_buf_reserve(buf.get(), 100), buf.get()->data + 3);
    EXPECT_EQ(buf.get()->capacity, 8192u);
    EXPECT_EQ(content(buf.get()), "abc");
    // An empty slice appends nothing and reports 0.
    EXPECT_EQ(mem_addslice(buf.get(), mem_slice_buf(nullptr, 0)), 0u);
    EXPECT_EQ(buf.get()->length, 3u);
}

TEST(MemBuf, ImpossibleSizesFailAndLeaveTheBufferAlone) {
    scoped_mem_buf buf;
    append(buf.get(), std::string(700, 'q'));
    uint8_t* data = buf.get()->data;
    // Expanding 700 bytes by UINT64_MAX wraps the 64-bit sum to 699, which would seem to fit into
    // 1024. Just above 2^63 no 64-bit power of two is large enough, so plain doubling would never
    // get there.
    const uint64_t huge[] = {UINT64_MAX, (uint64_t{1} << 63) + 1, uint64_t{1} << 63,
                             uint64_t{1} << 62};
    for (uint64_t n : huge) {
        EXPECT_EQ(mem_buf_reserve(buf.get(), n), nullptr) << n;
        EXPECT_EQ(mem_buf_expand(buf.get(), n), nullptr) << n;
        EXPECT_EQ(buf.get()->data, data);
        EXPECT_EQ(buf.get()->capacity, 1024u);
        EXPECT_EQ(content(buf.get()), std::string(700, 'q'));
    }
    // A slice whose end lies before its begin is a huge length, refused.
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // The length comes out as 2^64 - 4, and adding the 700 bytes held wraps to 696, so a check on
    // the sum alone would let it through.
    mem_slice backwards{bytes + 4, bytes};
    EXPECT_EQ(mem_addslice(buf.get(), backwards), 0u);
    EXPECT_EQ(buf.get()->length, 700u);
}

TEST(MemBuf, DetachHandsOverOrCopies) {
    {
        scoped_mem_buf buf;
        mem_block out{reinterpret_cast<uint8_t*>(1), 7, 0xABCDEF01u};
        mem_detach(buf.get(), &out);
        EXPECT_EQ(out.data, nullptr);
        EXPECT_EQ(out.length, 0);
        EXPECT_EQ(out.reserved, 0xABCDEF01u) << "the last four bytes are not written";
    }
    {
        // An empty buffer keeps its heap block.
        scoped_mem_buf buf;
        ASSERT_NE(mem_buf_reserve(buf.get(), 4096), nullptr);
        uint8_t* block = buf.get()->data;
        mem_block out = buf.detach();
        EXPECT_EQ(out.data, nullptr);
        EXPECT_EQ(buf.get()->data, block);
        EXPECT_EQ(buf.get()->capacity, 4096u);
    }
    {
        // Inline bytes are part of the struct and cannot be given away, so the caller gets a heap
        // copy that it must free.
        scoped_mem_buf buf;
        append(buf.get(), std::string(100, 'i'));
        mem_block out = buf.detach();
        ASSERT_NE(out.data, nullptr);
        EXPECT_NE(out.data, buf.get()->inline_storage);
        EXPECT_EQ(out.length, 100);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), 100), std::string(100, 'i'));
        EXPECT_EQ(content(buf.get()), std::string(100, 'i')) << "inline content stays";
        cpp_free_memory(out.data);
    }
    {
        scoped_mem_buf buf;
        append(buf.get(), std::string(5000, 'h'));
        uint8_t* block = buf.get()->data;
        mem_block out = buf.detach();
        EXPECT_EQ(out.data, block) << "a heap block is handed over, not copied";
        EXPECT_EQ(out.length, 5000);
        // After the handover the buffer is back on its inline storage, which leaves the block with
        // a single owner.
        EXPECT_EQ(buf.get()->length, 0u);
        EXPECT_EQ(buf.get()->capacity, 512u);
        EXPECT_TRUE(is_inline(buf.get()));
        cpp_free_memory(out.data);
    }
}

TEST(MemBuf, ContentTooLargeForABlockIsNotHandedOver) {
    scoped_mem_buf buf;
    append(buf.get(), std::string(3000, 'z'));
    // Only the length decides the refusal, so it can be faked safely.
    const uint64_t real_length = buf.get()->length;
    // 2^31 is one more than the signed 32-bit length of a mem_block can hold.
    buf.get()->length = uint64_t{1} << 31;
    mem_block out{reinterpret_cast<uint8_t*>(1), 9, 0};
    mem_detach(buf.get(), &out);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.length, 0);
    EXPECT_FALSE(is_inline(buf.get())) << "the buffer keeps its block";

    // Unlike mem_detach, which clears the record when it refuses, hand_over reports the error and
    // leaves the host's record as it was.
    mem_block host{reinterpret_cast<uint8_t*>(2), 5, 6};
    EXPECT_EQ(tarvo::hand_over(buf, &host), TARVO_ERR_TOO_LARGE);
    EXPECT_EQ(host.data, reinterpret_cast<uint8_t*>(2));
    EXPECT_EQ(host.length, 5);
    EXPECT_EQ(host.reserved, 6u);
    // The true length goes back in before the buffer is destroyed, so it matches its block again.
    buf.get()->length = real_length;
}

TEST(MemBuf, HandOverWritesAllSixteenBytes) {
    scoped_mem_buf buf;
    append(buf.get(), "abc");
    mem_block host;
    // The fill pattern exposes any byte left unwritten; reserved must become 0 here, though
    // mem_detach leaves it alone.
    std::memset(&host, 0xEE, sizeof host);
    ASSERT_EQ(tarvo::hand_over(buf, &host), TARVO_OK);
    EXPECT_EQ(host.length, 3);
    EXPECT_EQ(host.reserved, 0u);
    EXPECT_EQ(std::memcmp(host.data, "abc", 3), 0);
    cpp_free_memory(host.data);

    scoped_mem_buf empty;
    std::memset(&host, 0xEE, sizeof host);
    ASSERT_EQ(tarvo::hand_over(empty, &host), TARVO_OK);
    EXPECT_EQ(host.data, nullptr);
    EXPECT_EQ(host.length, 0);
    EXPECT_EQ(host.reserved, 0u);
}

TEST(MemBuf, SwapCoversAllThreeShapes) {
    {
        // With both inline, the bytes themselves have to trade places, since each data pointer
        // must keep to its own struct.
        scoped_mem_buf a, b;
        append(a.get(), "abc");
        append(b.get(), "defghij");
        a.swap(b);
        EXPECT_EQ(content(a.get()), "defghij");
        EXPECT_EQ(content(b.get()), "abc");
        EXPECT_TRUE(is_inline(a.get()));
        EXPECT_TRUE(is_inline(b.get()));
    }
    {
        // In the mixed case the heap block changes owner by pointer, while the 10 short bytes are
        // copied into the other struct's inline storage.
        scoped_mem_buf a, b;
        append(a.get(), std::string(10, 'a'));
        append(b.get(), std::string(3000, 'b'));
        uint8_t* block = b.get()->data;
        mem_swapbuf(a.get(), b.get());
        EXPECT_EQ(a.get()->data, block);
        EXPECT_EQ(a.get()->length, 3000u);
        EXPECT_EQ(a.get()->capacity, 4096u);
        EXPECT_TRUE(is_inline(b.get()));
        EXPECT_EQ(b.get()->capacity, 512u);
        EXPECT_EQ(content(b.get()), std::string(10, 'a'));
        // And back, with the heap buffer first.
        mem_swapbuf(a.get(), b.get());
        EXPECT_EQ(b.get()->data, block);
        EXPECT_EQ(content(a.get()), std::string(10, 'a'));
        EXPECT_TRUE(is_inline(a.get()));
    }
    {
        // Two heap buffers trade pointers and capacities without copying: 2000 bytes sit in 2048,
        // 9000 in 16384.
        scoped_mem_buf a, b;
        append(a.get(), std::string(2000, 'a'));
        append(b.get(), std::string(9000, 'b'));
        uint8_t* block_a = a.get()->data;
        uint8_t* block_b = b.get()->data;
        mem_swapbuf(a.get(), b.get());
        EXPECT_EQ(a.get()->data, block_b);
        EXPECT_EQ(b.get()->data, block_a);
        EXPECT_EQ(a.get()->capacity, 16384u);
        EXPECT_EQ(b.get()->capacity, 2048u);
    }
    {
        // Swapping a buffer with itself must not overwrite the content halfway through.
        scoped_mem_buf a;
        append(a.get(), "self");
        mem_swapbuf(a.get(), a.get());
        EXPECT_EQ(content(a.get()), "self");
    }
}

TEST(MemBuf, ClearKeepsStorageUntilFree) {
    mem_buf buf;
    mem_buff_init(&buf);
    append(&buf, std::string(3000, 'c'));
    uint8_t* block = buf.data;
    mem_buf_clear(&buf);
    EXPECT_EQ(buf.length, 0u);
    EXPECT_EQ(buf.data, block);
    EXPECT_EQ(buf.capacity, 4096u);
    mem_buf_free(&buf);  // LeakSanitizer would report the block otherwise
    EXPECT_TRUE(is_inline(&buf));
    EXPECT_EQ(buf.capacity, 512u);
    EXPECT_EQ(buf.length, 0u);
}

// A slice only borrows the bytes, with end one past the last; a null pointer with length 0 is a
// valid empty slice.
TEST(MemBuf, SliceHelpers) {
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    mem_slice s = mem_slice_buf(bytes, 5);
    EXPECT_EQ(s.begin, bytes);
    EXPECT_EQ(s.end, bytes + 5);
    EXPECT_EQ(mem_slice_len(s), 5u);
    EXPECT_EQ(mem_slice_len(mem_slice_buf(nullptr, 0)), 0u);
}

}  // namespace

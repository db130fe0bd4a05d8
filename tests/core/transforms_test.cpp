/*
 * Checks the byte transforms against worked results: the sparse XOR on a scoped buffer, the plain
 * XOR on a host array, and zip and unzip into host records. The sparse cases run on zeros, so the
 * changed positions can be read straight off the buffer. Both XORs are also applied twice to show
 * that they undo themselves. Zip and unzip hand over blocks that the caller frees, and on failure
 * the record must stay as untouched_record made it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/scoped_mem_buf.h"
#include "core/transforms.h"
#include "support/untouched.h"
#include "tarvo/tarvo.h"

namespace {

using tarvo::scoped_mem_buf;

// Key in the low byte, then start, then step. The top byte is a nonzero filler, so the expected
// positions also show that it plays no part: key 0x5A, start 0, step 1 gives 0xAB01005A.
uint32_t xor_word(uint8_t key, uint8_t start, uint8_t step) {
    return key | (uint32_t{start} << 8) | (uint32_t{step} << 16) | 0xAB000000u;
}

// Which positions of a buffer of n bytes a word changes.
std::vector<size_t> changed_positions(size_t n, uint32_t word) {
    scoped_mem_buf buf;
    const std::string zeros(n, '\0');
    buf.append(mem_slice_buf(reinterpret_cast<const uint8_t*>(zeros.data()), n));
    EXPECT_EQ(tarvo::sparse_xor(buf.get(), word), 0);
    std::vector<size_t> changed;
    for (size_t i = 0; i < n; ++i) {
        if (buf.data()[i] != 0) changed.push_back(i);
    }
    return changed;
}

// The gap starts at step and grows by one each time. Start 2 and step 5 select 2, 7 and 13, and
// the next, 20, is past a 20-byte buffer. With 255 and 255 the second gap is 256, so a gap kept in
// one byte would wrap.
TEST(SparseXor, SelectsGrowingDistances) {
    struct xor_case {
        size_t n;
        uint32_t word;
        std::vector<size_t> changed;
    };
    const xor_case cases[] = {
        {10, xor_word(0x5A, 0, 1), {0, 1, 3, 6}},
        // Step 0 selects the start twice, so it ends unchanged.
        {10, xor_word(0x01, 0, 0), {1, 3, 6}},
        {100, xor_word(0xFF, 200, 3), {}},
        {10, xor_word(0x00, 0, 1), {}},
        {20, xor_word(0x10, 2, 5), {2, 7, 13}},
        {0, xor_word(0x10, 0, 1), {}},
        {1000, xor_word(0x77, 255, 255), {255, 510, 766}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(changed_positions(c.n, c.word), c.changed) << c.n << " " << c.word;
    }
}

TEST(SparseXor, IsItsOwnInverse) {
    scoped_mem_buf buf;
    std::string text(3000, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
    buf.append(mem_slice_buf(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    tarvo::sparse_xor(buf.get(), xor_word(0xC3, 4, 9));
    // Guards the check below, which a transform that did nothing would pass too.
    EXPECT_NE(std::memcmp(buf.data(), text.data(), text.size()), 0);
    tarvo::sparse_xor(buf.get(), xor_word(0xC3, 4, 9));
    EXPECT_EQ(std::memcmp(buf.data(), text.data(), text.size()), 0);
}

TEST(DecruptBuffer, XorsEveryByteAndIgnoresEmptyLengths) {
    uint8_t bytes[4] = {0x00, 0x0F, 0xF0, 0xFF};
    cpp_decrupt_buffer(bytes, 0xFF, 4);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xFF, 0xF0, 0x0F, 0}));
    cpp_decrupt_buffer(bytes, 0xFF, 4);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0, 0x0F, 0xF0, 0xFF}));
    // A negative length taken as unsigned would become huge, and key 0x55 makes even one touched
    // byte visible.
    for (int32_t length : {0, -5}) {
        cpp_decrupt_buffer(bytes, 0x55, length);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4),
                  (std::vector<uint8_t>{0, 0x0F, 0xF0, 0xFF}));
    }
    cpp_decrupt_buffer(bytes, 0x00, 4);
    EXPECT_EQ(bytes[1], 0x0F);
}

using tarvo_test::is_untouched;
using tarvo_test::untouched_record;

TEST(ZipUnzip, RoundTripHandsOverBlocks) {
    for (size_t n : {size_t{0}, size_t{10}, size_t{512}, size_t{513}, size_t{200000}}) {
        std::string text;
        while (text.size() < n) text += "the same words again and again ";
        text.resize(n);
        mem_block zipped = untouched_record();
        ASSERT_EQ(cpp_zip(text.data(), static_cast<int32_t>(n), 6, &zipped), TARVO_OK);
        EXPECT_EQ(zipped.reserved, 0u);
        // Two header bytes, two for an empty deflate block and four of check value make 8.
        if (n == 0) {
            EXPECT_EQ(zipped.length, 8);
        }
        mem_block unzipped = untouched_record();
        ASSERT_EQ(cpp_unzip(zipped.data, zipped.length, &unzipped), TARVO_OK);
        EXPECT_EQ(unzipped.reserved, 0u);
        ASSERT_EQ(unzipped.length, static_cast<int32_t>(n));
        if (n == 0) {
            EXPECT_EQ(unzipped.data, nullptr);
        } else {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(unzipped.data), n), text);
        }
        cpp_free_memory(zipped.data);
        // For n == 0 data is NULL here, so the free call has to accept that.
        cpp_free_memory(unzipped.data);
    }
}

TEST(ZipUnzip, FailuresLeaveTheHostRecordUntouched) {
    const char text[] = "not a payload at all";
    mem_block out = untouched_record();
    // sizeof counts the terminating zero, so 21 bytes go in, and the leading 'n' already fails as
    // a zlib header.
    EXPECT_EQ(cpp_unzip(text, sizeof text, &out), TARVO_ERR_UNZIP);
    EXPECT_TRUE(is_untouched(out));
    EXPECT_EQ(cpp_zip(text, sizeof text, 10, &out), TARVO_ERR_ZLIB_INIT);
    EXPECT_TRUE(is_untouched(out));
    // Negative lengths are refused before anything is read.
    EXPECT_EQ(cpp_zip(text, -1, 6, &out), TARVO_ERR_ZIP);
    EXPECT_TRUE(is_untouched(out));
    EXPECT_EQ(cpp_unzip(text, -100, &out), TARVO_ERR_UNZIP);
    EXPECT_TRUE(is_untouched(out));
    EXPECT_EQ(cpp_zip(nullptr, 5, 6, &out), TARVO_ERR_ZIP);
    EXPECT_TRUE(is_untouched(out));
}

}  // namespace

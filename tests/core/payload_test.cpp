#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/scoped_mem_buf.h"
#include "support/payload_reference.h"
#include "tarvo/tarvo.h"

namespace {

using bytes = std::vector<uint8_t>;
using tarvo::scoped_mem_buf;

bytes text_like(size_t n, uint32_t seed) {
    static const char* words[] = {"tarvo ", "atlas ", "block ", "page ", "asset ", "zlib ",
                                  "unity ", "\n", "texture ", "game "};
    std::mt19937 rng(seed);
    bytes out;
    while (out.size() < n) {
        const char* w = words[rng() % 10];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(n);
    return out;
}

bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

mem_slice slice_of(const bytes& b) { return mem_slice_buf(b.data(), b.size()); }

bytes content(scoped_mem_buf& buf) { return bytes(buf.data(), buf.data() + buf.size()); }

using tarvo_test::reference_compress;
using tarvo_test::reference_uncompress;
using tarvo_test::uncompress_outcome;

uncompress_outcome library_uncompress(const bytes& prefix, const bytes& in) {
    scoped_mem_buf buf;
    buf.append(slice_of(prefix));
    uint64_t total = 0xDEAD;
    const int32_t result = pb_buf_uncompress(buf.get(), slice_of(in), &total);
    return {result, total, content(buf), buf.get()->capacity};
}

bytes compress(const bytes& in, int level = -1) {
    scoped_mem_buf buf;
    EXPECT_EQ(pb_buf_compress(buf.get(), slice_of(in), level, nullptr), TARVO_OK);
    return content(buf);
}

TEST(Payload, CompressedBytesAreThoseOfThePieceProcedureAtEveryLevel) {
    const size_t sizes[] = {0, 1, 511, 512, 513, 4096, 100000};
    for (int level = -1; level <= 9; ++level) {
        for (size_t n : sizes) {
            for (const bytes& in : {text_like(n, 7), random_bytes(n, 11)}) {
                scoped_mem_buf buf;
                uint64_t total = 0;
                ASSERT_EQ(pb_buf_compress(buf.get(), slice_of(in), level, &total), TARVO_OK);
                const bytes expected = reference_compress(in, level);
                ASSERT_EQ(content(buf), expected) << "level " << level << " size " << n;
                EXPECT_EQ(total, expected.size());
                ASSERT_FALSE(expected.empty());
                EXPECT_EQ(expected[0], 0x78);
            }
        }
    }
}

TEST(Payload, RoundTripsAndAppendsAfterExistingContent) {
    const size_t sizes[] = {0, 511, 512, 513, 100000};
    for (int level : {-1, 0, 1, 9}) {
        for (size_t n : sizes) {
            const bytes in = text_like(n, static_cast<uint32_t>(n));
            const bytes payload = compress(in, level);
            scoped_mem_buf out;
            out.append(slice_of(bytes{'p', 'r', 'e'}));
            uint64_t total = 0;
            ASSERT_EQ(pb_buf_uncompress(out.get(), slice_of(payload), &total), TARVO_OK);
            EXPECT_EQ(total, n);
            bytes expected{'p', 'r', 'e'};
            expected.insert(expected.end(), in.begin(), in.end());
            EXPECT_EQ(content(out), expected) << "level " << level << " size " << n;
        }
    }
}

TEST(Payload, EmptyInputMakesAnEightBytePayload) {
    scoped_mem_buf buf;
    uint64_t total = 0;
    ASSERT_EQ(pb_buf_compress(buf.get(), mem_slice_buf(nullptr, 0), -1, &total), TARVO_OK);
    EXPECT_EQ(buf.size(), 8u);
    EXPECT_EQ(total, 8u);
    scoped_mem_buf out;
    EXPECT_EQ(pb_buf_uncompress(out.get(), buf.slice(), &total), TARVO_OK);
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(total, 0u);
}

TEST(Payload, BadLevelCannotInitialise) {
    for (int level : {10, -2, 100}) {
        scoped_mem_buf buf;
        buf.append(slice_of(bytes{1, 2}));
        uint64_t total = 77;
        const bytes in = text_like(100, 1);
        EXPECT_EQ(pb_buf_compress(buf.get(), slice_of(in), level, &total), TARVO_ERR_ZLIB_INIT);
        EXPECT_EQ(buf.size(), 2u);
        EXPECT_EQ(total, 77u) << "total is not written";
    }
}

// Every outcome of decompression (result, total, appended bytes, final
// capacity) equals the 512-byte procedure's, valid or broken input, with
// output sizes around 512-multiples and buffers that start in any shape.
TEST(Payload, DecompressionMatchesThePieceProcedure) {
    std::vector<bytes> inputs;
    for (size_t n : {0, 1, 100, 511, 512, 513, 1023, 1024, 1025, 4096, 4097, 65536, 300000}) {
        inputs.push_back(compress(text_like(n, static_cast<uint32_t>(n + 3))));
        inputs.push_back(compress(random_bytes(n, static_cast<uint32_t>(n)), 0));
    }
    const bytes big = compress(text_like(200000, 5));
    std::mt19937 rng(99);
    std::vector<bytes> broken;
    for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, big.size() / 3, big.size() - 4,
                       big.size() - 1}) {
        broken.push_back(bytes(big.begin(), big.begin() + static_cast<long>(cut)));
    }
    for (int i = 0; i < 40; ++i) {
        bytes b = big;
        b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        broken.push_back(b);
    }
    bytes trailing = inputs[4];
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
    broken.push_back(trailing);
    broken.push_back({0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3});  // a gzip header
    inputs.insert(inputs.end(), broken.begin(), broken.end());

    const std::vector<bytes> prefixes = {{}, bytes(5, 'x'), bytes(512, 'y'), bytes(700, 'z'),
                                         bytes(1024, 'w')};
    for (size_t i = 0; i < inputs.size(); ++i) {
        for (const bytes& prefix : prefixes) {
            const auto expected = reference_uncompress(prefix, inputs[i]);
            const auto actual = library_uncompress(prefix, inputs[i]);
            ASSERT_EQ(actual.result, expected.result) << "input " << i;
            ASSERT_EQ(actual.total, expected.total) << "input " << i;
            ASSERT_EQ(actual.content, expected.content) << "input " << i;
            ASSERT_EQ(actual.capacity, expected.capacity)
                << "input " << i << " prefix " << prefix.size();
        }
    }
}

TEST(Payload, DecompressionFailures) {
    const bytes payload = compress(text_like(5000, 1));
    struct failure_case {
        const char* what;
        bytes input;
    };
    bytes truncated(payload.begin(), payload.end() - 1);
    bytes bad_check = payload;
    bad_check.back() ^= 1;
    // A zlib header that asks for a preset dictionary (FDICT set).
    bytes with_dictionary = {0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00};
    bytes gzip = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const failure_case cases[] = {
        {"empty", {}}, {"truncated", truncated}, {"bad check value", bad_check},
        {"preset dictionary", with_dictionary}, {"gzip", gzip},
    };
    for (const auto& c : cases) {
        scoped_mem_buf out;
        EXPECT_EQ(pb_buf_uncompress(out.get(), slice_of(c.input), nullptr), TARVO_ERR_UNZIP)
            << c.what;
    }
}

}  // namespace

namespace {

// A buffer that can never grow: its length and capacity are faked at the
// largest capacity there is, so any growth is refused before any byte is
// written (the real block is only 512 bytes).
TEST(Payload, OutputThatCannotGrowIsReportedWithoutWriting) {
    const bytes plain = text_like(3000, 3);
    const bytes payload = compress(plain);
    for (int direction = 0; direction < 2; ++direction) {
        mem_buf buf;
        mem_buff_init(&buf);
        ASSERT_NE(mem_buf_reserve(&buf, 1024), nullptr);
        uint8_t* block = buf.data;
        buf.length = buf.capacity = uint64_t{1} << 63;
        const int32_t result = direction == 0
                                   ? pb_buf_compress(&buf, slice_of(plain), 6, nullptr)
                                   : pb_buf_uncompress(&buf, slice_of(payload), nullptr);
        EXPECT_EQ(result, direction == 0 ? TARVO_ERR_ZIP : TARVO_ERR_UNZIP);
        EXPECT_EQ(buf.data, block);
        EXPECT_EQ(buf.length, uint64_t{1} << 63);
        buf.length = 0;
        buf.capacity = 1024;
        mem_buf_free(&buf);
    }
}

}  // namespace

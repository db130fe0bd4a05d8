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
    static const char* words[] = {"tarvo ", "atlas ", "block ", "page ",    "asset ",
                                  "zlib ",  "unity ", "\n",     "texture ", "game "};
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
    for (size_t cut :
         {size_t{0}, size_t{1}, size_t{2}, big.size() / 3, big.size() - 4, big.size() - 1}) {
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

    const std::vector<bytes> prefixes = {
        {}, bytes(5, 'x'), bytes(512, 'y'), bytes(700, 'z'), bytes(1024, 'w')};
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

bytes from_hex(const char* hex) {
    bytes out;
    for (const char* p = hex; p[0] != '\0' && p[1] != '\0'; p += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    }
    return bytes(out);
}

bytes zlib_level1(const std::string& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    bytes out(size);
    compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
              static_cast<uLong>(text.size()), 1);
    out.resize(size);
    return out;
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Streams that stop short where straight-to-buffer inflation and the
// 512-byte areas part ways: input that runs out inside a call (inflate then
// goes on emitting pending output into larger room), a prefix that shifts
// every later area boundary, and a flipped bit whose failing call has
// already written part of its area.
TEST(Payload, FailureKeepsWhatThe512ByteAreasKeep) {
    struct literal_case {
        const char* what;
        bytes prefix;
        bytes input;
        uint64_t appended;
        uint64_t capacity;
    };
    const literal_case literal[] = {
        {"abcab x 1000, level 1, cut after 40 bytes",
         {},
         from_hex(
             "7801edd4310d00000c0230ad30ff1e50b1af0f020834bd34420776e0062820210949484212929084"),
         3072,
         4096},
        {"a x 5000, level 1, first 23 bytes, 100-byte prefix", bytes(100, 'p'),
         from_hex("7801edd0c1000000000321d6f39718c57e855061c08001"), 1024, 2048},
    };
    const bytes a5000 = zlib_level1(std::string(5000, 'a'));
    ASSERT_EQ(bytes(a5000.begin(), a5000.begin() + 23), literal[1].input);
    ASSERT_EQ(zlib_level1(repeated("abcab", 1000)).size() > 40, true);
    for (const literal_case& c : literal) {
        const auto actual = library_uncompress(c.prefix, c.input);
        EXPECT_EQ(actual.result, TARVO_ERR_UNZIP) << c.what;
        EXPECT_EQ(actual.content.size() - c.prefix.size(), c.appended) << c.what;
        EXPECT_EQ(actual.total, c.appended) << c.what;
        EXPECT_EQ(actual.capacity, c.capacity) << c.what;
        const auto expected = reference_uncompress(c.prefix, c.input);
        EXPECT_EQ(actual.content, expected.content) << c.what;
        EXPECT_EQ(actual.capacity, expected.capacity) << c.what;
    }
    // Every single-bit flip of the stream of "a" x 5000, behind a 5-byte
    // prefix, and every cut of it behind every prefix length that moves the
    // boundaries: result, total, bytes and capacity as the areas give them.
    std::vector<std::pair<bytes, bytes>> broken;
    for (size_t bit = 0; bit < a5000.size() * 8; ++bit) {
        bytes flipped = a5000;
        flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        broken.push_back({bytes(5, 'x'), flipped});
    }
    const bytes abcab = zlib_level1(repeated("abcab", 1000));
    for (size_t prefix : {0, 1, 100, 511, 512}) {
        for (size_t cut = 0; cut < abcab.size(); ++cut) {
            broken.push_back({bytes(prefix, 'y'), bytes(abcab.begin(), abcab.begin() + cut)});
        }
    }
    int differences = 0;
    for (const auto& [prefix, input] : broken) {
        const auto expected = reference_uncompress(prefix, input);
        const auto actual = library_uncompress(prefix, input);
        const bool same = actual.result == expected.result && actual.total == expected.total &&
                          actual.content == expected.content &&
                          actual.capacity == expected.capacity;
        if (!same && ++differences <= 3) {
            ADD_FAILURE() << "prefix " << prefix.size() << ", input of " << input.size()
                          << " bytes: appended " << actual.content.size() - prefix.size()
                          << " (areas: " << expected.content.size() - prefix.size() << ")";
        }
    }
    EXPECT_EQ(differences, 0);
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
        {"empty", {}},
        {"truncated", truncated},
        {"bad check value", bad_check},
        {"preset dictionary", with_dictionary},
        {"gzip", gzip},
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
        const int32_t result = direction == 0 ? pb_buf_compress(&buf, slice_of(plain), 6, nullptr)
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

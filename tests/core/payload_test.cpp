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

namespace {

// Deflate bits as RFC 1951 orders them: fields from their low bit, Huffman
// codes from their high bit.
class bit_writer {
public:
    void put(uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) push((value >> i) & 1);
    }
    void code(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) push((code >> i) & 1);
    }
    // Header, data to the next byte, and the check value of what the stream
    // would decompress to if nothing in it were refused.
    bytes payload(const bytes& output) const {
        bytes out = {0x78, 0x9C};
        out.insert(out.end(), bits_.begin(), bits_.end());
        const uLong check = adler32(1, output.data(), static_cast<uInt>(output.size()));
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(check >> shift));
        return out;
    }

private:
    void push(uint32_t bit) {
        if (used_ % 8 == 0) bits_.push_back(0);
        bits_.back() |= static_cast<uint8_t>(bit << (used_ % 8));
        ++used_;
    }
    bytes bits_;
    int used_ = 0;
};

// A dynamic block whose literal/length code gives literals 0-254 eight bits
// and end-of-block (256) and length 3 (257) nine, then `zeros` zero lengths
// (sym 18), then the distance lengths given (of distance_codes).
void dynamic_header(bit_writer& w, int litlen_codes, int zeros, int distance_codes,
                    const std::vector<int>& distances) {
    w.put(1, 1);  // final block
    w.put(2, 2);  // dynamic codes
    w.put(static_cast<uint32_t>(litlen_codes - 257), 5);
    w.put(static_cast<uint32_t>(distance_codes - 1), 5);
    w.put(18 - 4, 4);
    // Code length code: 0, 8, 9 in two bits (00, 01, 10), 1 and 18 in three
    // (110, 111), in its transmission order 16 17 18 0 8 7 9 6 10 5 11 4 12 3
    // 13 2 14 1.
    for (int length : {0, 0, 3, 2, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}) w.put(length, 3);
    for (int i = 0; i < 255; ++i) w.code(1, 2);  // 8
    w.code(0, 2);                                // literal 255 unused
    w.code(2, 2);                                // 256: 9
    w.code(2, 2);                                // 257: 9
    w.code(7, 3);                                // zeros
    w.put(static_cast<uint32_t>(zeros - 11), 7);
    for (int length : distances) {
        if (length == 0) w.code(0, 2);
        if (length == 1) w.code(6, 3);
    }
}

constexpr uint32_t literal_a = 97;  // eight bits in both codes here
void end_of_dynamic_block(bit_writer& w) { w.code(510, 9); }
void length_3(bit_writer& w) { w.code(511, 9); }

// Streams that a deflate decoder without zlib's own checks accepts, each
// with the output such a decoder gives: refused here as zlib refuses them,
// whichever decompressor the build uses. The first is the well-formed
// stream they are made from.
TEST(Payload, MalformedStreamsAreRefusedAsZlibRefusesThem) {
    struct stream_case {
        const char* what;
        bytes input;
    };
    std::vector<stream_case> cases;
    const bytes a4(4, 'a');
    auto dynamic = [&](const char* what, int codes, int zeros, std::vector<int> distances,
                       int distance_bit, const bytes& output) {
        bit_writer w;
        dynamic_header(w, codes, zeros, 1, distances);
        w.code(literal_a, 8);
        if (distance_bit >= 0) {
            length_3(w);
            w.put(static_cast<uint32_t>(distance_bit), 1);
        }
        end_of_dynamic_block(w);
        cases.push_back({what, w.payload(output)});
    };
    dynamic("well formed", 286, 28, {1}, 0, a4);
    dynamic("287 literal/length codes", 287, 29, {1}, 0, a4);
    // 39 zeros from code 258 also cover the one distance code and ten more.
    dynamic("zero run past the last length", 286, 39, {}, -1, bytes(1, 'a'));
    dynamic("match with no distance code", 286, 28, {0}, 0, a4);
    dynamic("unassigned codeword of a one-code distance code", 286, 28, {1}, 1, a4);
    {
        // Fixed codes: 'a', then length code 286 (as 258) at distance 1.
        bit_writer w;
        w.put(1, 1);
        w.put(1, 2);
        w.code(0x30 + literal_a, 8);
        w.code(0xC0 + 6, 8);
        w.code(0, 5);
        w.code(0, 7);
        cases.push_back({"fixed length code 286", w.payload(bytes(259, 'a'))});
    }
    {
        // Fixed codes: 25801 bytes of 'a', then length 3 at distance code 30
        // (as 24577).
        bit_writer w;
        w.put(1, 1);
        w.put(1, 2);
        w.code(0x30 + literal_a, 8);
        for (int i = 0; i < 100; ++i) {
            w.code(0xC0 + 5, 8);  // 258
            w.code(0, 5);         // distance 1
        }
        w.code(1, 7);  // length 3
        w.code(30, 5);
        w.put(0, 13);
        w.code(0, 7);
        cases.push_back({"fixed distance code 30", w.payload(bytes(25804, 'a'))});
    }
    for (const stream_case& c : cases) {
        const auto expected = reference_uncompress({}, c.input);
        const auto actual = library_uncompress({}, c.input);
        EXPECT_EQ(expected.result, &c == &cases[0] ? TARVO_OK : TARVO_ERR_UNZIP) << c.what;
        EXPECT_EQ(actual.result, expected.result) << c.what;
        EXPECT_EQ(actual.total, expected.total) << c.what;
        EXPECT_EQ(actual.content, expected.content) << c.what;
        EXPECT_EQ(actual.capacity, expected.capacity) << c.what;
    }
    EXPECT_EQ(library_uncompress({}, cases[0].input).content, a4);
}

}  // namespace

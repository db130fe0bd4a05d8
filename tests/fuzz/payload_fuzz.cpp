// The compressed payload on arbitrary bytes: pb_buf_compress and
// pb_buf_uncompress into buffers that already hold up to 2,047 bytes, and
// cpp_zip / cpp_unzip into host records. Every outcome (result, appended
// bytes, total, final capacity) must equal the plain 512-byte procedures, and
// compressed bytes must come back whole.
//
// Input: a prefix length, a level selector, a shape selector and a position,
// then the data. The shape turns the data into what decompression is fed:
// the data itself, or its payload cut short, with one bit flipped, or with
// bytes after its end, so that broken streams of every kind come often.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>

#include "core/scoped_mem_buf.h"
#include "fuzz_check.h"
#include "support/payload_reference.h"
#include "tarvo/tarvo.h"

namespace {

using fuzz::bytes;
using tarvo::scoped_mem_buf;
using tarvo_test::reference_compress_into;
using tarvo_test::reference_uncompress;

// 31 is odd, so the bytes run through all 256 values before repeating (7, 38, 69 and so on), and a
// prefix that was moved or overwritten shows up in a comparison.
bytes prefix_of(size_t n) {
    bytes prefix(n);
    for (size_t i = 0; i < n; ++i) prefix[i] = static_cast<uint8_t>(i * 31 + 7);
    return prefix;
}

bytes content(scoped_mem_buf& buf) { return bytes(buf.data(), buf.data() + buf.size()); }

// reference_compress_into yields bytes but no capacity, so the expected one comes from appending
// the whole content at once. This relies on the final capacity depending on the total size and not
// on how many pieces it arrived in.
uint64_t capacity_after_appending(const bytes& all) {
    scoped_mem_buf buf;
    buf.append(mem_slice_buf(all.data(), all.size()));
    return buf.get()->capacity;
}

bool valid_level(int32_t level) { return level >= -1 && level <= 9; }

// Compresses behind a prefix, compares with the reference procedure, then decompresses the
// reference bytes behind the same prefix and expects the data back. An invalid level is a legal
// input here and ends at the set-up failure.
void check_compress(const bytes& prefix, const fuzz::exact_block& data, int32_t level) {
    scoped_mem_buf buf;
    buf.append(mem_slice_buf(prefix.data(), prefix.size()));
    uint64_t total = 0xDEADBEEF;
    const int32_t result =
        pb_buf_compress(buf.get(), mem_slice_buf(data.data(), data.size()), level, &total);
    bytes expected = prefix;
    const int32_t expected_result =
        reference_compress_into(data.data(), data.size(), level, expected);
    FUZZ_CHECK(result == expected_result, "level %d: result %d, expected %d", level, result,
               expected_result);
    FUZZ_CHECK(content(buf) == expected, "level %d, prefix %zu: compressed bytes differ", level,
               prefix.size());
    FUZZ_CHECK(buf.get()->capacity == capacity_after_appending(expected), "capacity %llu",
               static_cast<unsigned long long>(buf.get()->capacity));
    // The marker in total has to survive, and with no payload there is nothing to round-trip. The
    // content and capacity checks above have already run for this case as well.
    if (result == TARVO_ERR_ZLIB_INIT) {
        FUZZ_CHECK(total == 0xDEADBEEF, "total written after a failed set-up");
        return;
    }
    // total counts what this call appended, not the size of the buffer: an 8-byte payload behind
    // 700 bytes gives 8.
    FUZZ_CHECK(total == expected.size() - prefix.size(), "total %llu",
               static_cast<unsigned long long>(total));

    // Round trip, into a buffer with the same prefix.
    const fuzz::exact_block payload(expected.data() + prefix.size(),
                                    expected.size() - prefix.size());
    scoped_mem_buf back;
    back.append(mem_slice_buf(prefix.data(), prefix.size()));
    uint64_t back_total = 0;
    FUZZ_CHECK(pb_buf_uncompress(back.get(), mem_slice_buf(payload.data(), payload.size()),
                                 &back_total) == TARVO_OK,
               "the payload of level %d does not decompress", level);
    FUZZ_CHECK(back_total == data.size(), "round-trip total %llu of %zu",
               static_cast<unsigned long long>(back_total), data.size());
    bytes whole = prefix;
    whole.insert(whole.end(), data.data(), data.data() + data.size());
    FUZZ_CHECK(content(back) == whole, "level %d: round trip differs", level);
}

// Failures are compared as fully as successes, because pb_buf_uncompress keeps the output made
// before the error; the total, bytes and capacity must then match the reference too.
void check_uncompress(const bytes& prefix, const fuzz::exact_block& in) {
    const auto expected = reference_uncompress(prefix, in.data(), in.size());
    scoped_mem_buf buf;
    buf.append(mem_slice_buf(prefix.data(), prefix.size()));
    uint64_t total = 0xDEADBEEF;
    const int32_t result =
        pb_buf_uncompress(buf.get(), mem_slice_buf(in.data(), in.size()), &total);
    FUZZ_CHECK(result == expected.result, "prefix %zu, input %zu: result %d, expected %d",
               prefix.size(), in.size(), result, expected.result);
    FUZZ_CHECK(total == expected.total, "prefix %zu: total %llu, expected %llu", prefix.size(),
               static_cast<unsigned long long>(total),
               static_cast<unsigned long long>(expected.total));
    FUZZ_CHECK(buf.size() == expected.content.size(),
               "prefix %zu, result %d: %zu bytes appended, expected %zu", prefix.size(), result,
               static_cast<size_t>(buf.size() - prefix.size()),
               expected.content.size() - prefix.size());
    FUZZ_CHECK(content(buf) == expected.content, "prefix %zu: decompressed bytes differ",
               prefix.size());
    FUZZ_CHECK(buf.get()->capacity == expected.capacity, "prefix %zu: capacity %llu, expected %llu",
               prefix.size(), static_cast<unsigned long long>(buf.get()->capacity),
               static_cast<unsigned long long>(expected.capacity));
}

// The record has two legal states after the call: untouched on failure, or holding exactly the
// reference payload with its reserved field zero. The reference starts from an empty vector, as a
// host record has no prefix.
void check_zip(const fuzz::exact_block& data, int32_t level) {
    mem_block out = fuzz::untouched_record();
    const int32_t result = cpp_zip(data.data(), static_cast<int32_t>(data.size()), level, &out);
    bytes expected;
    const int32_t expected_result =
        reference_compress_into(data.data(), data.size(), level, expected);
    FUZZ_CHECK(result == expected_result, "cpp_zip level %d: %d, expected %d", level, result,
               expected_result);
    if (result != TARVO_OK) {
        FUZZ_CHECK(fuzz::is_untouched(out), "cpp_zip wrote its record on failure");
        return;
    }
    FUZZ_CHECK(fuzz::result_holds(out, expected.data(), expected.size()),
               "cpp_zip level %d: the block is not the payload", level);
    // The payload block is exactly its length: unzip reads nothing past it.
    mem_block back = fuzz::untouched_record();
    FUZZ_CHECK(cpp_unzip(out.data, out.length, &back) == TARVO_OK, "cpp_unzip of cpp_zip's block");
    FUZZ_CHECK(fuzz::result_holds(back, data.data(), data.size()), "cpp_zip round trip differs");
    // Many inputs run in one process, so both blocks are released; back.data is NULL when the data
    // was empty.
    cpp_free_memory(back.data);
    cpp_free_memory(out.data);
}

// Unlike pb_buf_uncompress, which leaves partial output in the buffer, cpp_unzip gives the host
// nothing on failure, so the partial content of the reference is then not compared.
void check_unzip(const fuzz::exact_block& in) {
    const auto expected = reference_uncompress({}, in.data(), in.size());
    mem_block out = fuzz::untouched_record();
    const int32_t result = cpp_unzip(in.data(), static_cast<int32_t>(in.size()), &out);
    FUZZ_CHECK(result == expected.result, "cpp_unzip: %d, expected %d", result, expected.result);
    if (result != TARVO_OK) {
        FUZZ_CHECK(fuzz::is_untouched(out), "cpp_unzip wrote its record on failure");
        return;
    }
    FUZZ_CHECK(fuzz::result_holds(out, expected.content.data(), expected.content.size()),
               "cpp_unzip: the block differs");
    cpp_free_memory(out.data);
}

void check_negative_lengths(const fuzz::exact_block& data, int32_t level) {
    // Empty data gives -1 and five bytes give -6, so the length is negative for any size that fits
    // an int32, and the subtraction does not overflow.
    const int32_t length = -1 - static_cast<int32_t>(data.size());
    mem_block out = fuzz::untouched_record();
    // Refused; with a bad level as well, either refusal will do.
    const int32_t zipped = cpp_zip(data.data(), length, level, &out);
    FUZZ_CHECK(zipped == TARVO_ERR_ZIP || (!valid_level(level) && zipped == TARVO_ERR_ZLIB_INIT),
               "cpp_zip of a negative length: %d", zipped);
    FUZZ_CHECK(fuzz::is_untouched(out), "cpp_zip of a negative length wrote its record");
    FUZZ_CHECK(cpp_unzip(data.data(), length, &out) == TARVO_ERR_UNZIP,
               "cpp_unzip of a negative length");
    FUZZ_CHECK(fuzz::is_untouched(out), "cpp_unzip of a negative length wrote its record");
}

// No record or buffer to write: refused before anything is read.
void check_null_outputs(const fuzz::exact_block& data, int32_t level) {
    const int32_t length = static_cast<int32_t>(data.size());
    // level may be out of range here, so the null check has to win over the level check.
    FUZZ_CHECK(cpp_zip(data.data(), length, level, nullptr) == TARVO_ERR_NULL_POINTER,
               "cpp_zip with no record");
    FUZZ_CHECK(cpp_unzip(data.data(), length, nullptr) == TARVO_ERR_NULL_POINTER,
               "cpp_unzip with no record");
    const mem_slice in = mem_slice_buf(data.data(), data.size());
    uint64_t total = 0xDEADBEEF;
    FUZZ_CHECK(pb_buf_compress(nullptr, in, level, &total) == TARVO_ERR_NULL_POINTER &&
                   total == 0xDEADBEEF,
               "pb_buf_compress with no buffer");
    FUZZ_CHECK(
        pb_buf_uncompress(nullptr, in, &total) == TARVO_ERR_NULL_POINTER && total == 0xDEADBEEF,
        "pb_buf_uncompress with no buffer");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cpp_set_logger(nullptr, 0);
    return 0;
}

// Splits one input into settings and data, checks compression on the data as it is, then builds
// fed and checks decompression on that. FuzzedDataProvider takes the integers from the end of the
// input and yields the lowest value of the range once the bytes run out, so short and empty inputs
// still make a complete run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    FuzzedDataProvider fdp(input, size);
    const bytes prefix = prefix_of(fdp.ConsumeIntegralInRange<size_t>(0, 2047));
    const uint8_t level_byte = fdp.ConsumeIntegral<uint8_t>();
    // Mostly the eleven levels; now and then any value, which must be refused.
    const int32_t level = level_byte < 242 ? level_byte % 11 - 1 : fdp.ConsumeIntegral<int32_t>();
    // The low two bits choose how the data becomes decompression input; bits 0x40 and 0x80 switch
    // on the two refusal checks.
    const uint8_t shape = fdp.ConsumeIntegral<uint8_t>();
    const uint32_t position = fdp.ConsumeIntegral<uint32_t>();
    const bytes rest = fdp.ConsumeRemainingBytes<uint8_t>();
    const fuzz::exact_block data(rest.data(), rest.size());

    check_compress(prefix, data, level);
    check_zip(data, level);
    if (shape & 0x80) check_negative_lengths(data, level);
    if (shape & 0x40) check_null_outputs(data, level);

    // What decompression is fed.
    bytes fed;
    if ((shape & 3) == 0) {
        fed = rest;
    } else {
        // A level that cannot be used falls back to -1, because the cases below need a real
        // payload. Even empty data yields 8 bytes, so the modulo in case 2 does not divide by
        // zero.
        reference_compress_into(rest.data(), rest.size(), valid_level(level) ? level : -1, fed);
        switch (shape & 3) {
            // The + 1 lets the cut fall anywhere from 0 to the full size; with 8 bytes, position
            // 17 gives 8 and the payload stays whole.
            case 1: fed.resize(position % (fed.size() + 1)); break;
            case 2:
                // One number picks both byte and bit: with 8 bytes, position 21 flips byte 2 with
                // mask 0x20.
                fed[position / 8 % fed.size()] ^= static_cast<uint8_t>(1u << (position % 8));
                break;
            case 3:
                fed.insert(fed.end(), rest.begin(), rest.begin() + position % (rest.size() + 1));
                break;
        }
    }
    // A vector may have spare capacity past its end, above all after the resize. The copy ends
    // exactly at the last byte, so the address sanitizer notices an overread.
    const fuzz::exact_block in(fed.data(), fed.size());
    check_uncompress(prefix, in);
    check_unzip(in);
    return 0;
}

// Reads from host memory and from files: cpp_read_mem, cpp_read_mem_page,
// cpp_read_file_block and cpp_read_asset_block with arbitrary descriptors,
// flags and XOR words. Memory sources sit in heap blocks of exactly their
// size, so that a read past a source's end is caught; file sources hold the
// same bytes. Each result is checked against a model of the pipeline (cut
// the block, decompress by the 512-byte procedure, apply the sparse XOR),
// and a failed call must leave the host's record as it was.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "support/payload_reference.h"
#include "tarvo/tarvo.h"

namespace {

using fuzz::bytes;

struct expected_read {
    int32_t result;
    bytes content;
};

// The sparse XOR as the XOR word describes it: key, start, and distances
// growing by one from step.
void model_sparse_xor(bytes& b, uint32_t word) {
    const uint8_t key = static_cast<uint8_t>(word);
    if (key == 0) return;
    const int64_t n = static_cast<int32_t>(static_cast<uint32_t>(b.size()));
    int64_t position = (word >> 8) & 0xFF;
    if (position >= n) return;
    int64_t distance = (word >> 16) & 0xFF;
    do {
        b[static_cast<size_t>(position)] ^= key;
        position += distance;
        ++distance;
    } while (position < n);
}

expected_read model_read(const bytes& source, int64_t offset, int64_t length, bool unzip,
                         bool xor_bytes, uint32_t xor_word) {
    if (offset < 0 || length < 0 || offset + length > static_cast<int64_t>(source.size()))
        return {TARVO_ERR_OUT_OF_RANGE, {}};
    bytes block(source.begin() + offset, source.begin() + offset + length);
    if (unzip) {
        auto plain = tarvo_test::reference_uncompress({}, block.data(), block.size());
        if (plain.result != 0) return {plain.result, {}};
        block = std::move(plain.content);
    }
    if (xor_bytes) model_sparse_xor(block, xor_word);
    return {TARVO_OK, std::move(block)};
}

void check_outcome(const char* what, int32_t result, const mem_block& out,
                   const expected_read& expected) {
    FUZZ_CHECK(result == expected.result, "%s: result %d, expected %d", what, result,
               expected.result);
    if (result != TARVO_OK) {
        FUZZ_CHECK(fuzz::is_untouched(out), "%s: the record was written on failure", what);
        return;
    }
    FUZZ_CHECK(fuzz::result_holds(out, expected.content.data(), expected.content.size()),
               "%s: %d bytes delivered, %zu expected, or other bytes", what, out.length,
               expected.content.size());
    cpp_free_memory(out.data);
}

// A directory of this process for the file sources, removed at exit.
std::string work_dir;

void remove_work_dir() {
    std::remove((work_dir + "/sub/source.bin").c_str());
    rmdir((work_dir + "/sub").c_str());
    rmdir(work_dir.c_str());
}

void write_source(const bytes& source) {
    const std::string path = work_dir + "/sub/source.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr, "cannot write %s", path.c_str());
    if (!source.empty())
        FUZZ_CHECK(std::fwrite(source.data(), 1, source.size(), f) == source.size(), "short write");
    std::fclose(f);
}

// A block or page within the source most of the time, at its edges often,
// and now and then any two numbers.
void pick_range(FuzzedDataProvider& fdp, size_t size, int32_t& offset, int32_t& length) {
    const uint8_t how = fdp.ConsumeIntegral<uint8_t>();
    const int32_t n = static_cast<int32_t>(size);
    if (how < 64) {
        offset = 0;
        length = n;
    } else if (how < 160) {
        offset = fdp.ConsumeIntegralInRange<int32_t>(0, n);
        length = fdp.ConsumeIntegralInRange<int32_t>(0, n - offset);
    } else if (how < 224) {
        offset = fdp.ConsumeIntegralInRange<int32_t>(-1, n + 1);
        length = n - offset + fdp.ConsumeIntegralInRange<int32_t>(-1, 1);
    } else {
        offset = fdp.ConsumeIntegral<int32_t>();
        length = fdp.ConsumeIntegral<int32_t>();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cpp_set_logger(nullptr, 0);
    char pattern[] = "/tmp/tarvo-fuzz-reads-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern) != nullptr, "no temporary directory");
    work_dir = pattern;
    FUZZ_CHECK(mkdir((work_dir + "/sub").c_str(), 0700) == 0, "cannot make %s/sub", pattern);
    std::atexit(remove_work_dir);
    return 0;
}

// Input: the export, how the source is made, the range, flags and XOR word,
// then the source's bytes (compressed first when asked, so that
// decompression sees whole, cut and shifted payloads).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    FuzzedDataProvider fdp(input, size);
    const uint8_t which = fdp.ConsumeIntegral<uint8_t>();
    const uint8_t make = fdp.ConsumeIntegral<uint8_t>();
    const uint32_t flags = fdp.ConsumeIntegral<uint32_t>();
    const uint32_t xor_word = fdp.ConsumeIntegral<uint32_t>();
    const uint8_t range_bytes[] = {fdp.ConsumeIntegral<uint8_t>(), fdp.ConsumeIntegral<uint8_t>(),
                                   fdp.ConsumeIntegral<uint8_t>(), fdp.ConsumeIntegral<uint8_t>(),
                                   fdp.ConsumeIntegral<uint8_t>(), fdp.ConsumeIntegral<uint8_t>(),
                                   fdp.ConsumeIntegral<uint8_t>(), fdp.ConsumeIntegral<uint8_t>(),
                                   fdp.ConsumeIntegral<uint8_t>()};
    bytes source = fdp.ConsumeRemainingBytes<uint8_t>();
    if (make & 1) {
        bytes payload;
        tarvo_test::reference_compress_into(source.data(), source.size(), (make >> 1) % 11 - 1,
                                            payload);
        source = std::move(payload);
    }
    FuzzedDataProvider range_fdp(range_bytes, sizeof range_bytes);
    block_desc desc;
    pick_range(range_fdp, source.size(), desc.offset, desc.length);
    desc.flags = flags;
    desc.xor_word = xor_word;
    const bool unzip = (flags & TARVO_READ_UNZIP) != 0;
    const bool xor_bytes = (flags & TARVO_READ_XOR) != 0;

    const fuzz::exact_block block(source.data(), source.size());
    mem_block out = fuzz::untouched_record();
    switch (which % 4) {
        case 0: {
            // A whole memory source; flag bit 1 means nothing here. Now and
            // then a negative length, or no data at all.
            mem_block src{block.data(), static_cast<int32_t>(source.size()), 0};
            expected_read expected = model_read(source, 0, source.size(), unzip, false, 0);
            if (make & 0x40) {
                src.length = -1 - src.length;
                expected = {TARVO_ERR_OUT_OF_RANGE, {}};
            } else if ((make & 0x20) && source.empty()) {
                src.data = nullptr;
            }
            check_outcome("cpp_read_mem", cpp_read_mem(src, static_cast<int32_t>(flags), &out), out,
                          expected);
            break;
        }
        case 1: {
            mem_block src{block.data(), static_cast<int32_t>(source.size()), 0};
            expected_read expected =
                model_read(source, desc.offset, desc.length, unzip, xor_bytes, xor_word);
            if (make & 0x40) {
                src.length = -1 - src.length;
                expected = {TARVO_ERR_OUT_OF_RANGE, {}};
            }
            check_outcome("cpp_read_mem_page", cpp_read_mem_page(src, desc, &out), out, expected);
            break;
        }
        case 2:
        case 3: {
            write_source(source);
            const bool missing = (make & 0x60) == 0x60;
            const bool backslashes = (make & 0x80) != 0;
            expected_read expected =
                missing ? expected_read{TARVO_ERR_OPEN_READ, {}}
                        : model_read(source, desc.offset, desc.length, unzip, xor_bytes, xor_word);
            const std::string name = std::string("sub") + (backslashes ? "\\" : "/") +
                                     (missing ? "missing.bin" : "source.bin");
            int32_t result;
            if (which % 4 == 2) {
                const std::string path = work_dir + (backslashes ? "\\" : "/") + name;
                result = cpp_read_file_block(path.c_str(), desc, &out);
                check_outcome("cpp_read_file_block", result, out, expected);
            } else {
                result = cpp_read_asset_block(work_dir.c_str(), name.c_str(), desc, &out);
                check_outcome("cpp_read_asset_block", result, out, expected);
            }
            break;
        }
    }
    // No record to fill: refused before anything is read.
    if (make & 0x10) {
        const mem_block src{block.data(), static_cast<int32_t>(source.size()), 0};
        const std::string path = work_dir + "/sub/source.bin";
        const int32_t results[] = {
            cpp_read_mem(src, static_cast<int32_t>(flags), nullptr),
            cpp_read_mem_page(src, desc, nullptr),
            cpp_read_file_block(path.c_str(), desc, nullptr),
            cpp_read_asset_block(work_dir.c_str(), "sub/source.bin", desc, nullptr),
        };
        for (int32_t r : results) FUZZ_CHECK(r == TARVO_ERR_NULL_POINTER, "no record: %d", r);
    }
    FUZZ_CHECK(source.empty() || std::memcmp(block.data(), source.data(), source.size()) == 0,
               "the source was changed");
    return 0;
}

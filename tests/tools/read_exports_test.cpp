// The eight cpp_read_ exports: one pipeline of read, decompress, sparse XOR
// and hand-over, and the host record written only on success.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/scoped_mem_buf.h"
#include "core/transforms.h"
#include "support/log_capture.h"
#include "support/payload.h"
#include "support/temp_dir.h"
#include "support/untouched.h"
#include "tarvo/tarvo.h"

namespace {

using tarvo::scoped_mem_buf;
using tarvo_test::compressed;
using tarvo_test::log_capture;
using tarvo_test::temp_dir;
using tarvo_test::write_file;

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string sparse_xored(const std::string& bytes, uint32_t word) {
    scoped_mem_buf buf;
    buf.append(mem_slice_buf(bytes_of(bytes), bytes.size()));
    tarvo::sparse_xor(buf.get(), word);
    return std::string(reinterpret_cast<const char*>(buf.data()), buf.size());
}

using tarvo_test::is_untouched;
using tarvo_test::untouched_record;

// Takes the result's bytes and releases them as the host does.
std::string take(mem_block& block) {
    EXPECT_EQ(block.reserved, 0u);
    EXPECT_GE(block.length, 0);
    std::string bytes;
    if (block.length > 0) bytes.assign(reinterpret_cast<char*>(block.data), block.length);
    if (block.length == 0) {
        EXPECT_EQ(block.data, nullptr);
    }
    cpp_free_memory(block.data);
    block = untouched_record();
    return bytes;
}

const std::string text =
    "The quick brown fox jumps over the lazy dog; the lazy dog does not mind at all.";
constexpr uint32_t xor_word = 0x00030257u;  // key 0x57, start 2, step 3

struct fixture_files {
    temp_dir dir;
    std::string root;
    std::string plain_name = "plain.txt";
    std::string zip_name = "zip.bin";
    std::string empty_name = "empty.bin";
    // Junk, then the compressed form of the scrambled text, then junk: the
    // block layout of a package.
    std::string packed_name = "pack.bin";
    std::string packed_block;
    int32_t block_offset = 17;

    fixture_files() {
        root = dir.path().generic_string();
        write_file(path(plain_name), text);
        write_file(path(zip_name), compressed(text));
        write_file(path(empty_name), "");
        packed_block = compressed(sparse_xored(text, xor_word));
        write_file(path(packed_name), std::string(block_offset, '#') + packed_block + "trailer");
    }
    std::string path(const std::string& name) const { return root + "/" + name; }
    block_desc desc(uint32_t flags) const {
        return block_desc{block_offset, static_cast<int32_t>(packed_block.size()), flags, xor_word};
    }
};

TEST(ReadExports, WholeReadsDecompressByBitZeroAndIgnoreBitOne) {
    fixture_files f;
    const std::string zip = compressed(text);
    const mem_block zip_source{const_cast<uint8_t*>(bytes_of(zip)),
                               static_cast<int32_t>(zip.size()), 0};
    using whole_read = std::function<int32_t(const std::string& name, int32_t flags, mem_block*)>;
    const std::vector<std::pair<const char*, whole_read>> reads = {
        {"cpp_read_file", [&](const std::string& n, int32_t fl,
                              mem_block* o) { return cpp_read_file(f.path(n).c_str(), fl, o); }},
        {"cpp_read_asset",
         [&](const std::string& n, int32_t fl, mem_block* o) {
             return cpp_read_asset(f.root.c_str(), n.c_str(), fl, o);
         }},
        {"cpp_read_mem",
         [&](const std::string& n, int32_t fl, mem_block* o) {
             return n == f.zip_name ? cpp_read_mem(zip_source, fl, o) : -9999;
         }},
    };
    for (const auto& [name, read] : reads) {
        for (int32_t flags : {1, 3, -1}) {
            mem_block out = untouched_record();
            ASSERT_EQ(read(f.zip_name, flags, &out), TARVO_OK) << name << " flags " << flags;
            EXPECT_EQ(take(out), text) << name << " flags " << flags;
        }
        for (int32_t flags : {0, 2}) {
            mem_block out = untouched_record();
            ASSERT_EQ(read(f.zip_name, flags, &out), TARVO_OK) << name;
            EXPECT_EQ(take(out), zip) << name << " flags " << flags;
        }
    }
    mem_block out = untouched_record();
    ASSERT_EQ(cpp_read_uncompress_file(f.path(f.zip_name).c_str(), &out), TARVO_OK);
    EXPECT_EQ(take(out), text);
    ASSERT_EQ(cpp_read_uncompress_asset(f.root.c_str(), f.zip_name.c_str(), &out), TARVO_OK);
    EXPECT_EQ(take(out), text);
}

TEST(ReadExports, BlockAndPageReadsDecompressThenUnscramble) {
    fixture_files f;
    const std::string whole = std::string(f.block_offset, '#') + f.packed_block + "trailer";
    const mem_block source{const_cast<uint8_t*>(bytes_of(whole)),
                           static_cast<int32_t>(whole.size()), 0};
    using block_read = std::function<int32_t(block_desc, mem_block*)>;
    const std::vector<std::pair<const char*, block_read>> reads = {
        {"cpp_read_file_block",
         [&](block_desc d, mem_block* o) {
             return cpp_read_file_block(f.path(f.packed_name).c_str(), d, o);
         }},
        {"cpp_read_asset_block",
         [&](block_desc d, mem_block* o) {
             return cpp_read_asset_block(f.root.c_str(), f.packed_name.c_str(), d, o);
         }},
        {"cpp_read_mem_page",
         [&](block_desc d, mem_block* o) { return cpp_read_mem_page(source, d, o); }},
    };
    struct {
        uint32_t flags;
        std::string expected;
    } const cases[] = {
        {3, text},
        {0xFFFFFFFFu, text},
        {1, sparse_xored(text, xor_word)},
        {2, sparse_xored(f.packed_block, xor_word)},
        {0, f.packed_block},
    };
    for (const auto& [name, read] : reads) {
        for (const auto& c : cases) {
            mem_block out = untouched_record();
            ASSERT_EQ(read(f.desc(c.flags), &out), TARVO_OK) << name << " flags " << c.flags;
            EXPECT_EQ(take(out), c.expected) << name << " flags " << c.flags;
        }
    }
}

// Content above 512 bytes leaves as the buffer's own heap block, smaller
// content as a copy, none as {null, 0}; each is released with
// cpp_free_memory (the sanitizers check that this matches the allocation).
// The largest size is one whose block is advised onto huge pages.
TEST(ReadExports, ResultsOfEverySizeAreTheHostsToFree) {
    temp_dir dir;
    for (size_t size :
         {size_t{0}, size_t{10}, size_t{512}, size_t{513}, size_t{100000}, size_t{9} << 20}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 1);
        const std::string path = dir.file("s" + std::to_string(size));
        write_file(path, bytes);
        mem_block out = untouched_record();
        ASSERT_EQ(cpp_read_file(path.c_str(), 0, &out), TARVO_OK);
        EXPECT_EQ(out.length, static_cast<int32_t>(size));
        EXPECT_EQ(take(out), bytes) << size;
        const mem_block source{size ? const_cast<uint8_t*>(bytes_of(bytes)) : nullptr,
                               static_cast<int32_t>(size), 0};
        ASSERT_EQ(cpp_read_mem(source, 0, &out), TARVO_OK);
        EXPECT_EQ(take(out), bytes) << size;
    }
}

TEST(ReadExports, EmptyFileIsEmptyResultButNoPayload) {
    fixture_files f;
    // Backslashes reach the file system as "/", but the unzip record shows
    // the path as the host gave it.
    std::string host_path = f.root + "\\" + f.empty_name;
    mem_block out = untouched_record();
    ASSERT_EQ(cpp_read_file(host_path.c_str(), 0, &out), TARVO_OK);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.length, 0);
    EXPECT_EQ(out.reserved, 0u);

    for (bool uncompress_export : {false, true}) {
        log_capture log;
        out = untouched_record();
        const int32_t result = uncompress_export ? cpp_read_uncompress_file(host_path.c_str(), &out)
                                                 : cpp_read_file(host_path.c_str(), 1, &out);
        EXPECT_EQ(result, TARVO_ERR_UNZIP);
        EXPECT_TRUE(is_untouched(out));
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, TARVO_LOG_ERROR);
        EXPECT_EQ(log.messages()[0], "unzip " + host_path + " fail, errno:-520");
        EXPECT_NE(records[0].text.find("\ncpp_read_file at src/unity_call_file.cpp line : "),
                  std::string::npos)
            << records[0].text;
    }
}

TEST(ReadExports, FailuresLeaveTheRecordAndLogOnlyWhereDue) {
    fixture_files f;
    const std::string missing = f.path("missing.bin");
    const std::string plain = f.path(f.plain_name);
    const block_desc inside{0, 10, 0, 0};
    const block_desc past_end{static_cast<int32_t>(text.size()) - 5, 10, 0, 0};
    const block_desc zip_plain{0, static_cast<int32_t>(text.size()), 1, 0};
    const std::string open_fail = "read file " + missing + " fail";
    const std::string unzip_fail = "unzip " + plain + " fail, errno:-520";
    struct {
        const char* what;
        std::function<int32_t(mem_block*)> call;
        int32_t result;
        std::vector<std::string> messages;
    } const cases[] = {
        {"file missing",
         [&](mem_block* o) { return cpp_read_file(missing.c_str(), 0, o); },
         TARVO_ERR_OPEN_READ,
         {open_fail}},
        {"uncompress file missing",
         [&](mem_block* o) { return cpp_read_uncompress_file(missing.c_str(), o); },
         TARVO_ERR_OPEN_READ,
         {open_fail}},
        {"asset missing",
         [&](mem_block* o) { return cpp_read_asset(f.root.c_str(), "missing.bin", 0, o); },
         TARVO_ERR_OPEN_READ,
         {open_fail}},
        {"uncompress asset missing",
         [&](mem_block* o) { return cpp_read_uncompress_asset(f.root.c_str(), "missing.bin", o); },
         TARVO_ERR_OPEN_READ,
         {open_fail}},
        {"file block missing",
         [&](mem_block* o) { return cpp_read_file_block(missing.c_str(), inside, o); },
         TARVO_ERR_OPEN_READ,
         {}},
        {"asset block missing",
         [&](mem_block* o) {
             return cpp_read_asset_block(f.root.c_str(), "missing.bin", inside, o);
         },
         TARVO_ERR_OPEN_READ,
         {}},
        {"file block past end",
         [&](mem_block* o) { return cpp_read_file_block(plain.c_str(), past_end, o); },
         TARVO_ERR_OUT_OF_RANGE,
         {}},
        {"asset block past end",
         [&](mem_block* o) {
             return cpp_read_asset_block(f.root.c_str(), f.plain_name.c_str(), past_end, o);
         },
         TARVO_ERR_OUT_OF_RANGE,
         {}},
        {"file not a payload",
         [&](mem_block* o) { return cpp_read_file(plain.c_str(), 1, o); },
         TARVO_ERR_UNZIP,
         {unzip_fail}},
        {"asset not a payload",
         [&](mem_block* o) { return cpp_read_asset(f.root.c_str(), f.plain_name.c_str(), 1, o); },
         TARVO_ERR_UNZIP,
         {}},
        {"block not a payload",
         [&](mem_block* o) { return cpp_read_file_block(plain.c_str(), zip_plain, o); },
         TARVO_ERR_UNZIP,
         {}},
        {"null path",
         [&](mem_block* o) { return cpp_read_file_block(nullptr, inside, o); },
         TARVO_ERR_OPEN_READ,
         {}},
    };
    for (const auto& c : cases) {
        log_capture log;
        mem_block out = untouched_record();
        EXPECT_EQ(c.call(&out), c.result) << c.what;
        EXPECT_TRUE(is_untouched(out)) << c.what;
        EXPECT_EQ(log.messages(), c.messages) << c.what;
    }
}

// The host describes its memory; a description that points outside it is
// refused before a byte is read (ASan reports any read past the source).
TEST(ReadExports, MemoryPagesOutsideTheSourceAreRefused) {
    const size_t size = 10;
    auto* heap = static_cast<uint8_t*>(std::malloc(size));
    std::memcpy(heap, "0123456789", size);
    const mem_block source{heap, static_cast<int32_t>(size), 0};
    struct {
        int32_t offset;
        int32_t length;
        int32_t result;
        std::string expected;
    } const pages[] = {
        {0, 10, TARVO_OK, "0123456789"},
        {7, 3, TARVO_OK, "789"},
        {10, 0, TARVO_OK, ""},
        {8, 3, TARVO_ERR_OUT_OF_RANGE, ""},
        {11, 0, TARVO_ERR_OUT_OF_RANGE, ""},
        {-1, 2, TARVO_ERR_OUT_OF_RANGE, ""},
        {2, -1, TARVO_ERR_OUT_OF_RANGE, ""},
        {INT32_MAX, INT32_MAX, TARVO_ERR_OUT_OF_RANGE, ""},
        {INT32_MIN, INT32_MIN, TARVO_ERR_OUT_OF_RANGE, ""},
    };
    for (const auto& p : pages) {
        mem_block out = untouched_record();
        EXPECT_EQ(cpp_read_mem_page(source, block_desc{p.offset, p.length, 0, 0}, &out), p.result)
            << p.offset << "+" << p.length;
        if (p.result == TARVO_OK) {
            EXPECT_EQ(take(out), p.expected);
        } else {
            EXPECT_TRUE(is_untouched(out)) << p.offset << "+" << p.length;
        }
    }
    const mem_block bad_sources[] = {{heap, -1, 0}, {heap, INT32_MIN, 0}, {nullptr, 5, 0}};
    for (const mem_block& bad : bad_sources) {
        mem_block out = untouched_record();
        EXPECT_EQ(cpp_read_mem(bad, 0, &out), TARVO_ERR_OUT_OF_RANGE);
        EXPECT_TRUE(is_untouched(out));
        EXPECT_EQ(cpp_read_mem_page(bad, block_desc{0, 0, 0, 0}, &out), TARVO_ERR_OUT_OF_RANGE);
        EXPECT_TRUE(is_untouched(out));
    }
    mem_block out = untouched_record();
    ASSERT_EQ(cpp_read_mem(mem_block{nullptr, 0, 0}, 0, &out), TARVO_OK);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.length, 0);
    EXPECT_EQ(out.reserved, 0u);
    std::free(heap);
}

}  // namespace

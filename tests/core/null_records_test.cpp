// A null record pointer from the host gets the family's failure result, and
// nothing is read, written or logged.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/untouched.h"
#include "tarvo/tarvo.h"

namespace {

// A buffer holding a few bytes, and a byte-for-byte snapshot of its record.
struct filled_buf {
    mem_buf buf;
    filled_buf() {
        mem_buff_init(&buf);
        mem_addslice(&buf, mem_slice_buf(reinterpret_cast<const uint8_t*>("held"), 4));
    }
    ~filled_buf() { mem_buf_free(&buf); }
    // Compares more than the bytes: growth to a heap block would keep "held" and length 4 but
    // change capacity and data.
    bool unchanged() const {
        return buf.length == 4 && buf.capacity == TARVO_MEM_BUF_INLINE &&
               buf.data == buf.inline_storage && std::memcmp(buf.data, "held", 4) == 0;
    }
};

// Runs a table of calls, each with one null or NULL-based argument and real pointers elsewhere, so
// a refusal can be put down to that argument. The rows share held, record and total, and the loop
// inspects them after each call, so a failure names the row that disturbed them.
TEST(NullRecords, EveryExportRefusesANullRecordAndTouchesNothing) {
    tarvo_test::temp_dir dir;
    const std::string path = dir.file("f.bin");
    tarvo_test::write_file(path, "some bytes");
    const std::string name = "f.bin";
    const std::string root = dir.path().generic_string();
    const uint8_t bytes[] = {1, 2, 3};
    const mem_block source{const_cast<uint8_t*>(bytes), 3, 0};
    const block_desc desc{0, 3, TARVO_READ_UNZIP | TARVO_READ_XOR, 0x0101FFu};
    const mem_slice some = mem_slice_buf(bytes, 3);
    // The slice runs from NULL to address 3, so it claims three bytes with no block behind them.
    // That differs from an empty slice at NULL, which has nothing to read.
    const mem_slice from_null = {nullptr, reinterpret_cast<const uint8_t*>(3)};

    struct row {
        const char* what;
        std::function<int64_t()> call;
        int64_t expected;
    };
    filled_buf held;
    mem_block record = tarvo_test::untouched_record();
    uint64_t total = 77;
    const int64_t none = 0;  // the result of an export that returns nothing

    // The lambdas capture by reference and nothing is called while the table is built, so the
    // objects above must stay alive and keep their values until the loop.
    const row rows[] = {
        {"cpp_read_file", [&] { return cpp_read_file(path.c_str(), 1, nullptr); },
         TARVO_ERR_NULL_POINTER},
        {"cpp_read_uncompress_file",
         [&] { return cpp_read_uncompress_file(path.c_str(), nullptr); }, TARVO_ERR_NULL_POINTER},
        {"cpp_read_asset", [&] { return cpp_read_asset(root.c_str(), name.c_str(), 0, nullptr); },
         TARVO_ERR_NULL_POINTER},
        {"cpp_read_uncompress_asset",
         [&] { return cpp_read_uncompress_asset(root.c_str(), name.c_str(), nullptr); },
         TARVO_ERR_NULL_POINTER},
        {"cpp_read_file_block", [&] { return cpp_read_file_block(path.c_str(), desc, nullptr); },
         TARVO_ERR_NULL_POINTER},
        {"cpp_read_asset_block",
         [&] { return cpp_read_asset_block(root.c_str(), name.c_str(), desc, nullptr); },
         TARVO_ERR_NULL_POINTER},
        {"cpp_read_mem", [&] { return cpp_read_mem(source, 0, nullptr); }, TARVO_ERR_NULL_POINTER},
        {"cpp_read_mem_page", [&] { return cpp_read_mem_page(source, desc, nullptr); },
         TARVO_ERR_NULL_POINTER},
        {"cpp_zip", [&] { return cpp_zip(bytes, 3, 6, nullptr); }, TARVO_ERR_NULL_POINTER},
        {"cpp_unzip", [&] { return cpp_unzip(bytes, 3, nullptr); }, TARVO_ERR_NULL_POINTER},
        {"cpp_copy_stream_persistent (src_root)",
         [&] { return cpp_copy_stream_persistent(nullptr, root.c_str(), "copy.bin"); },
         TARVO_ERR_NULL_POINTER},
        {"cpp_copy_stream_persistent (dst_root)",
         [&] { return cpp_copy_stream_persistent(root.c_str(), nullptr, name.c_str()); },
         TARVO_ERR_NULL_POINTER},
        {"cpp_copy_stream_persistent (rel_path)",
         [&] { return cpp_copy_stream_persistent(root.c_str(), root.c_str(), nullptr); },
         TARVO_ERR_NULL_POINTER},
        {"pb_buf_compress", [&] { return pb_buf_compress(nullptr, some, 6, &total); },
         TARVO_ERR_NULL_POINTER},
        {"pb_buf_uncompress", [&] { return pb_buf_uncompress(nullptr, some, &total); },
         TARVO_ERR_NULL_POINTER},
        {"pb_buf_compress (slice from NULL)",
         [&] { return pb_buf_compress(&held.buf, from_null, 6, &total); }, TARVO_ERR_NULL_POINTER},
        {"pb_buf_uncompress (slice from NULL)",
         [&] { return pb_buf_uncompress(&held.buf, from_null, &total); }, TARVO_ERR_NULL_POINTER},
        {"mem_buff_init",
         [&] {
             // With no return value to check, the row passes by returning at all and by leaving
             // the shared objects and the log alone.
             mem_buff_init(nullptr);
             return none;
         },
         none},
        {"mem_buf_free",
         [&] {
             mem_buf_free(nullptr);
             return none;
         },
         none},
        {"mem_buf_clear",
         [&] {
             mem_buf_clear(nullptr);
             return none;
         },
         none},
        {"mem_buf_expand", [&] { return mem_buf_expand(nullptr, 10) == nullptr ? 0 : 1; }, 0},
        {"mem_buf_reserve", [&] { return mem_buf_reserve(nullptr, 4096) == nullptr ? 0 : 1; }, 0},
        {"mem_addslice", [&] { return static_cast<int64_t>(mem_addslice(nullptr, some)); }, 0},
        {"mem_addslice (slice from NULL)",
         [&] { return static_cast<int64_t>(mem_addslice(&held.buf, from_null)); }, 0},
        {"mem_detach (buffer)",
         [&] {
             // The record is a real one here, so a detach that cleared or filled it despite the
             // missing buffer would show in is_untouched.
             mem_detach(nullptr, &record);
             return none;
         },
         none},
        {"mem_detach (record)",
         [&] {
             // A detach that emptied the buffer before looking at the record would lose the four
             // bytes; held.unchanged() catches that.
             mem_detach(&held.buf, nullptr);
             return none;
         },
         none},
        {"mem_swapbuf (first)",
         [&] {
             mem_swapbuf(nullptr, &held.buf);
             return none;
         },
         none},
        {"mem_swapbuf (second)",
         [&] {
             mem_swapbuf(&held.buf, nullptr);
             return none;
         },
         none},
    };
    tarvo_test::log_capture log;
    for (const row& r : rows) {
        EXPECT_EQ(r.call(), r.expected) << r.what;
        EXPECT_TRUE(held.unchanged()) << r.what;
        EXPECT_TRUE(tarvo_test::is_untouched(record)) << r.what;
        EXPECT_EQ(total, 77u) << r.what << ": total written";
        // gtest evaluates the streamed part only when the check fails, so front() is not reached
        // on an empty list.
        EXPECT_TRUE(log.messages().empty()) << r.what << " logged " << log.messages().front();
        // Without this, a message from one row would fail the rows after it as well.
        log.clear();
    }
    EXPECT_EQ(tarvo_test::read_whole_file(path), "some bytes");
    // copy.bin is the relative path in the row with a null source root. The target root there is
    // real, so a copy that opened its output first would leave the file here.
    EXPECT_FALSE(std::filesystem::exists(dir.file("copy.bin")));
}

}  // namespace

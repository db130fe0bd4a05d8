/*
 * Checks path joining and the whole-file and block reads against real files in a temporary
 * directory. Most read tests put a few bytes into the buffer first, then compare all its content,
 * which shows both that a successful read appends and that a failed one leaves the buffer alone. A
 * log_capture around the calls tells which failures are reported and which stay silent.
 */
#include "tools/file_tools.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/scoped_mem_buf.h"
#include "support/log_capture.h"
#include "support/platform_limits.h"
#include "support/temp_dir.h"

namespace {

using tarvo::scoped_mem_buf;
using tarvo_test::log_capture;
using tarvo_test::temp_dir;
using tarvo_test::write_file;

std::string content(const scoped_mem_buf& buf) {
    return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(buf.size()));
}

void prefill(scoped_mem_buf& buf, const std::string& bytes) {
    buf.append(mem_slice_buf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Byte i is 'A' + i % 26, so a block's place shows in its content: offset 95 gives 95 % 26 = 17,
// and the last five bytes are "RSTUV".
std::string hundred_bytes() {
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>('A' + i % 26);
    return bytes;
}

// Separators are never merged and dot segments never resolved: a root that already ends in a slash
// yields two, and an empty one still yields a leading slash.
TEST(JoinAssetPath, AlwaysInsertsOneSlashAndTurnsBackslashes) {
    struct {
        const char* first;
        const char* second;
        const char* joined;
    } const cases[] = {
        {"C:\\game\\Data", "sub\\a.bin", "C:/game/Data/sub/a.bin"},
        {"", "a.bin", "/a.bin"},
        {"root/", "a.bin", "root//a.bin"},
        {"root", "", "root/"},
        {"a\\\\b", "./../c", "a//b/./../c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tarvo::join_asset_path(c.first, c.second), c.joined)
            << c.first << " + " << c.second;
    }
    EXPECT_EQ(tarvo::normalize_slashes("\\x\\\\y/./z"), "/x//y/./z");
}

TEST(ReadFile, AppendsWholeFileAfterExistingContent) {
    temp_dir dir;
    // Larger than the inline storage, so the buffer moves to the heap while
    // keeping the five bytes in front.
    std::string bytes(5000, '\0');
    // 7 is odd, so the low byte takes all 256 values before it repeats. That includes 0x1A, which
    // would end a text-mode read on Windows.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    write_file(dir.file("a.bin"), bytes);

    scoped_mem_buf buf;
    prefill(buf, "12345");
    ASSERT_EQ(tarvo::read_file(dir.file("a.bin").c_str(), buf.get()), TARVO_OK);
    EXPECT_EQ(content(buf), "12345" + bytes);

    scoped_mem_buf asset;
    ASSERT_EQ(tarvo::read_asset_file(dir.path().string().c_str(), "a.bin", asset.get()), TARVO_OK);
    EXPECT_EQ(content(asset), bytes);
}

TEST(ReadFile, EmptyFileAppendsNothing) {
    temp_dir dir;
    write_file(dir.file("empty"), "");
    scoped_mem_buf buf;
    prefill(buf, "xy");
    EXPECT_EQ(tarvo::read_file(dir.file("empty").c_str(), buf.get()), TARVO_OK);
    EXPECT_EQ(content(buf), "xy");
    // Offset 0 equals the size of an empty file, so this empty block is still in range.
    EXPECT_EQ(tarvo::read_file_block(dir.file("empty").c_str(), 0, 0, buf.get()), TARVO_OK);
    EXPECT_EQ(content(buf), "xy");
}

TEST(ReadFileBlock, RangeMustLieInsideTheFile) {
    temp_dir dir;
    const std::string bytes = hundred_bytes();
    write_file(dir.file("h.bin"), bytes);
    // A range is valid when offset is 0 to 100 and length is 0 to 100 - offset: 90 + 10 ends
    // exactly at the end, 91 + 10 one byte past it. The INT64 rows catch a check that adds the
    // two, since INT64_MAX + 1 could wrap to a negative end and pass.
    struct {
        int64_t offset;
        int64_t length;
        int32_t result;
    } const cases[] = {
        {90, 10, TARVO_OK},
        {0, 100, TARVO_OK},
        {100, 0, TARVO_OK},
        {37, 0, TARVO_OK},
        {91, 10, TARVO_ERR_OUT_OF_RANGE},
        {101, 0, TARVO_ERR_OUT_OF_RANGE},
        {-1, 5, TARVO_ERR_OUT_OF_RANGE},
        {0, -1, TARVO_ERR_OUT_OF_RANGE},
        {INT64_MAX, 1, TARVO_ERR_OUT_OF_RANGE},
        {50, INT64_MAX, TARVO_ERR_OUT_OF_RANGE},
        {INT64_MIN, INT64_MIN, TARVO_ERR_OUT_OF_RANGE},
    };
    log_capture log;
    for (const auto& c : cases) {
        scoped_mem_buf buf;
        prefill(buf, "pre");
        EXPECT_EQ(tarvo::read_file_block(dir.file("h.bin").c_str(), c.offset, c.length, buf.get()),
                  c.result)
            << c.offset << "+" << c.length;
        // substr runs only for the valid rows; a negative offset cast to size_t would make it
        // throw.
        const std::string expected =
            c.result == TARVO_OK
                ? "pre" + bytes.substr(static_cast<size_t>(c.offset), static_cast<size_t>(c.length))
                : "pre";
        EXPECT_EQ(content(buf), expected) << c.offset << "+" << c.length;
    }
    // The capture spans all rows, so this shows that a refused range is not logged either.
    EXPECT_TRUE(log.messages().empty());
}

// Only read_file reports a file it cannot open, with the normalised path;
// a directory is such a file everywhere (a POSIX fopen would open it).
TEST(ReadFile, UnopenablePathsFailAndOnlyReadFileLogs) {
    temp_dir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    const std::string base = dir.path().generic_string();
    const std::string missing = base + "\\no\\such.bin";
    const std::string directory = base + "\\sub";
    for (const std::string& path : {missing, directory, std::string()}) {
        const std::string normalized = tarvo::normalize_slashes(path.c_str());
        // Made anew for each path, so the count of one record below belongs to this path alone.
        log_capture log;
        scoped_mem_buf buf;
        prefill(buf, "keep");
        EXPECT_EQ(tarvo::read_file(path.c_str(), buf.get()), TARVO_ERR_OPEN_READ) << path;
        EXPECT_EQ(content(buf), "keep");
        const auto records = log.records();
        // Must stop the test on a mismatch, because the lines below index the first record.
        ASSERT_EQ(records.size(), 1u) << path;
        EXPECT_EQ(records[0].level, TARVO_LOG_ERROR);
        EXPECT_EQ(log.messages()[0], "read file " + normalized + " fail");
        // Matches up to the line number but not the number itself, so edits to the source that
        // move the call do not break the test.
        EXPECT_NE(records[0].text.find("\nread_file at src/tools/file_tools.cpp line : "),
                  std::string::npos)
            << records[0].text;

        log.clear();
        EXPECT_EQ(tarvo::read_file_block(path.c_str(), 0, 0, buf.get()), TARVO_ERR_OPEN_READ);
        EXPECT_EQ(content(buf), "keep");
        EXPECT_TRUE(log.records().empty()) << path;
    }
    // Installed after the loop's last capture is gone, whose destructor would otherwise replace
    // this callback with the dropping one.
    log_capture log;
    scoped_mem_buf buf;
    EXPECT_EQ(tarvo::read_asset_file(base.c_str(), "sub", buf.get()), TARVO_ERR_OPEN_READ);
    // The message carries the joined path, root and name with one slash between.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"read file " + base + "/sub fail"});
    EXPECT_EQ(tarvo::read_asset_file_block(base.c_str(), "sub", 0, 0, buf.get()),
              TARVO_ERR_OPEN_READ);
    // Still the one record from read_asset_file: the block variant added none.
    EXPECT_EQ(log.messages().size(), 1u);
}

TEST(ReadFileBlock, AssetPathAcceptsBackslashedRoot) {
    temp_dir dir;
    std::filesystem::create_directories(dir.path() / "Data" / "sub");
    write_file(dir.file("Data/sub/h.bin"), hundred_bytes());
    std::string root = dir.path().generic_string() + "/Data";
    // Turns every separator, the leading one on POSIX too. There a backslash is an ordinary file
    // name character, so the open succeeds only if the library turns them back.
    for (char& c : root) {
        if (c == '/') c = '\\';
    }
    scoped_mem_buf buf;
    ASSERT_EQ(tarvo::read_asset_file_block(root.c_str(), "sub\\h.bin", 95, 5, buf.get()), TARVO_OK);
    EXPECT_EQ(content(buf), hundred_bytes().substr(95));
}

// Sizes and offsets beyond 32 bits: a sparse file of 5 GiB, so nothing of it
// is written but its last bytes.
TEST(ReadFileBlock, OffsetsBeyondFourGiB) {
    TARVO_SKIP_WITHOUT_HUGE_FILES();
    temp_dir dir;
    const std::string path = dir.file("big.bin");
    // 5368709123, which cut to 32 bits would be 1073741827, an offset inside the hole where the
    // file reads as zeros instead of "tail!".
    const int64_t tail = (int64_t{5} << 30) + 3;
    {
        std::ofstream out(path, std::ios::binary);
        out.seekp(static_cast<std::streamoff>(tail));
        out.write("tail!", 5);
        if (!out) GTEST_SKIP() << "the file system cannot hold a 5 GiB sparse file";
    }
    scoped_mem_buf buf;
    ASSERT_EQ(tarvo::read_file_block(path.c_str(), tail, 5, buf.get()), TARVO_OK);
    EXPECT_EQ(content(buf), "tail!");
    // The file ends at tail + 5, so five bytes from tail + 1 run one byte over.
    EXPECT_EQ(tarvo::read_file_block(path.c_str(), tail + 1, 5, buf.get()), TARVO_ERR_OUT_OF_RANGE);
    EXPECT_EQ(tarvo::read_file_block(path.c_str(), (int64_t{1} << 32) + 1, 2, buf.get()), TARVO_OK);
    // The two zeros come from the hole and follow the first read's bytes. The explicit length 7
    // keeps them in the expected string, which would otherwise stop at the first zero.
    EXPECT_EQ(content(buf), std::string("tail!\0\0", 7));
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// A file larger than the buffer can grow to: the read is refused with the
// memory code before a byte is read, and the buffer stays as it was. The
// buffer's length is faked at the largest capacity there is, so that no
// growth is possible whatever the machine would let malloc promise.
TEST(ReadFile, FileTooLargeForMemoryIsRefused) {
    temp_dir dir;
    const std::string path = dir.file("file.bin");
    write_file(path, hundred_bytes());
    log_capture log;
    scoped_mem_buf buf;
    prefill(buf, "keep");
    mem_buf* raw = buf.get();
    const uint64_t real_capacity = raw->capacity;
    uint8_t* const data = raw->data;
    // Length equals capacity, so there is no free room and even a small read has to grow the
    // buffer. Up to the restore below only EXPECT is used: an ASSERT that returned early would
    // leave these false sizes in place when buf is destroyed.
    raw->length = raw->capacity = uint64_t{1} << 63;
    EXPECT_EQ(tarvo::read_file(path.c_str(), raw), TARVO_ERR_NO_MEMORY);
    EXPECT_EQ(tarvo::read_file_block(path.c_str(), 1, 99, raw), TARVO_ERR_NO_MEMORY);
    EXPECT_EQ(raw->data, data);
    EXPECT_EQ(raw->length, uint64_t{1} << 63);
    EXPECT_EQ(raw->capacity, uint64_t{1} << 63);
    // The four bytes of "keep". Both fields must be true again before content() copies length
    // bytes from the data.
    raw->length = 4;
    raw->capacity = real_capacity;
    EXPECT_EQ(content(buf), "keep");
    EXPECT_TRUE(log.records().empty());
}

#if defined(__linux__)
// A sysfs attribute measures 4096 bytes and holds fewer: the same situation
// as a file that shrank between being measured and being read.
TEST(ReadFile, FileShorterThanMeasuredDeliversOnlyWhatWasRead) {
    const char* path = "/sys/kernel/mm/transparent_hugepage/enabled";
    std::ifstream in(path, std::ios::binary);
    if (!in) GTEST_SKIP() << "no " << path;
    const std::string actual((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    // Makes sure the attribute really is shorter than its measured size; otherwise the test would
    // pass without meeting the short read.
    ASSERT_LT(actual.size(), 4096u);
    scoped_mem_buf buf;
    prefill(buf, "ab");
    ASSERT_EQ(tarvo::read_file(path, buf.get()), TARVO_OK);
    // The length has to follow the bytes delivered, not the measured size, or unread bytes would
    // trail the text.
    EXPECT_EQ(content(buf), "ab" + actual);
}
#endif

}  // namespace

// cpp_copy_stream_persistent: a copy written beside the destination and
// renamed over it once complete, into directories created as needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/file_ops.h"
#include "support/log_capture.h"
#include "support/platform_limits.h"
#include "support/temp_dir.h"
#include "tarvo/tarvo.h"

namespace {

namespace fs = std::filesystem;
using tarvo_test::log_capture;
using tarvo_test::names_in;
using tarvo_test::read_whole_file;
using tarvo_test::temp_dir;
using tarvo_test::write_file;

// The low byte of i * 13 repeats every 256 bytes, so without i / 4096 each 4096-byte stretch would
// be the same. With it, byte 0 is 0 and byte 4096 is 1 (53248 + 1, cut to a byte), so a block
// copied twice, dropped or swapped fails the comparison.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13 + i / 4096);
    return bytes;
}

std::string with_backslashes(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Members initialise in the order declared, so dir has to stay first: src and dst are built from
// it. Only src is created; dst starts out missing, and a test that needs something there makes it
// itself.
struct roots {
    temp_dir dir;
    std::string src = dir.file("stream");
    std::string dst = dir.file("persist");
    roots() { fs::create_directory(src); }
};

TEST(CopyToPersist, CopiesEveryByteIntoCreatedDirectories) {
    roots r;
    fs::create_directories(r.dst + "/over");
    // With 20000 bytes here and 5000 in the source, writing over the old file without truncating
    // it would leave 15000 'L' bytes at the end.
    write_file(r.dst + "/over/long.bin", std::string(20000, 'L'));
    struct {
        std::string rel;
        size_t size;
    } const cases[] = {
        {"empty.bin", 0},
        {"three_reads.bin", 8194},  // 4096 + 4096 + 2
        {"over/long.bin", 5000},    // replaces a longer destination
        {"a/b/c/nested.bin", 700},  // the persistent root itself is new, too
    };
    log_capture log;
    for (const auto& c : cases) {
        // Makes the directories on the source side only; a/b/c under the destination is left for
        // the copy to create.
        fs::create_directories(fs::path(r.src + "/" + c.rel).parent_path());
        write_file(r.src + "/" + c.rel, pattern(c.size));
        ASSERT_EQ(cpp_copy_stream_persistent(r.src.c_str(), r.dst.c_str(), c.rel.c_str()), TARVO_OK)
            << c.rel;
        EXPECT_EQ(read_whole_file(r.dst + "/" + c.rel), pattern(c.size)) << c.rel;
    }
    EXPECT_TRUE(log.records().empty());
    // The whole listing is compared, so a temporary file left beside a finished copy would fail
    // here.
    EXPECT_EQ(names_in(r.dst),
              (std::vector<std::string>{"a", "empty.bin", "over", "three_reads.bin"}));
    EXPECT_EQ(names_in(r.dst + "/over"), std::vector<std::string>{"long.bin"});
}

// On POSIX a backslash is an ordinary character in a file name, so these calls find their files
// only if each of the three arguments is converted first.
TEST(CopyToPersist, BackslashesBecomeSlashesInPathsAndRecords) {
    roots r;
    fs::create_directory(r.src + "/sub");
    write_file(r.src + "/sub/f.bin", "slashes");
    log_capture log;
    ASSERT_EQ(cpp_copy_stream_persistent(with_backslashes(r.src).c_str(),
                                         with_backslashes(r.dst).c_str(), "sub\\f.bin"),
              TARVO_OK);
    EXPECT_EQ(read_whole_file(r.dst + "/sub/f.bin"), "slashes");

    EXPECT_EQ(cpp_copy_stream_persistent(with_backslashes(r.src).c_str(), r.dst.c_str(),
                                         "sub\\missing.bin"),
              TARVO_ERR_OPEN_READ);
    // The record shows the source path with slashes although the call passed backslashes: it
    // reports the converted path, not the argument.
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"c++ copy error: open src " + r.src + "/sub/missing.bin\n"});
    // A source that cannot be opened must not leave an empty destination behind.
    EXPECT_FALSE(fs::exists(r.dst + "/sub/missing.bin"));
}

TEST(CopyToPersist, UnopenableSourceOrDestinationIsRefusedAndReported) {
    roots r;
    write_file(r.src + "/f.bin", "data");
    // A directory stands where the copy wants to put its file. The file inside it would show if
    // the copy had cleared the directory to make room.
    fs::create_directories(r.dst + "/f.bin");
    write_file(r.dst + "/f.bin/inside", "kept");
    struct {
        const char* what;
        std::string rel;
        int32_t result;
        std::string message;
    } const cases[] = {
        {"missing source", "none.bin", TARVO_ERR_OPEN_READ,
         "c++ copy error: open src " + r.src + "/none.bin\n"},
        {"empty name: the source is the root directory", "", TARVO_ERR_OPEN_READ,
         "c++ copy error: open src " + r.src + "/\n"},
        {"destination is a directory", "f.bin", TARVO_ERR_OPEN_WRITE,
         "c++ copy error: open dst " + r.dst + "/f.bin\n"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so the single record counted below belongs to this call
        // alone.
        log_capture log;
        EXPECT_EQ(cpp_copy_stream_persistent(r.src.c_str(), r.dst.c_str(), c.rel.c_str()), c.result)
            << c.what;
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1u) << c.what;
        EXPECT_EQ(records[0].level, TARVO_LOG_ERROR);
        EXPECT_EQ(log.messages()[0], c.message);
    }
    EXPECT_FALSE(fs::exists(r.dst + "/none.bin"));
    EXPECT_EQ(read_whole_file(r.dst + "/f.bin/inside"), "kept");
    // Neither a temporary file nor a partial copy may remain after a refusal, whether it was the
    // source or the destination that failed.
    EXPECT_EQ(names_in(r.dst), std::vector<std::string>{"f.bin"});
    EXPECT_EQ(names_in(r.dst + "/f.bin"), std::vector<std::string>{"inside"});
}

// The last component is taken as a file name and never created. The result is 0 when the path has
// no directory part, 1 when the directories stand afterwards, and TARVO_ERR_MKDIR when one cannot
// be made.
TEST(CreateDirs, CreatesEveryMissingDirectoryOrSaysWhyNot) {
    temp_dir dir;
    write_file(dir.file("plain"), "a file, not a directory");
    // Mixes both separators: y\\z must become two nested directories, not one whose name holds a
    // backslash.
    const std::string deep = dir.file("x/y\\z/file.bin");
    EXPECT_EQ(tarvo::platform::create_dirs("file.bin"), 0);
    EXPECT_EQ(tarvo::platform::create_dirs(deep.c_str()), 1);
    EXPECT_TRUE(fs::is_directory(dir.file("x/y/z")));
    EXPECT_FALSE(fs::exists(dir.file("x/y/z/file.bin")));
    // Directories that already exist are no error, and the result is the same 1 as when they were
    // just created.
    EXPECT_EQ(tarvo::platform::create_dirs(deep.c_str()), 1);
    log_capture log;
    EXPECT_EQ(tarvo::platform::create_dirs(dir.file("plain/sub/file.bin").c_str()),
              TARVO_ERR_MKDIR);
    // The copy stops there, before either file is opened.
    write_file(dir.file("src.bin"), "s");
    // The source exists and is readable, so only the destination can fail: its root is a plain
    // file, which cannot serve as a directory.
    EXPECT_EQ(cpp_copy_stream_persistent(dir.path().generic_string().c_str(),
                                         dir.file("plain").c_str(), "src.bin"),
              TARVO_ERR_MKDIR);
    // This failure is told by the result alone; unlike a failed open, it writes no record.
    EXPECT_TRUE(log.records().empty());
    EXPECT_EQ(read_whole_file(dir.file("plain")), "a file, not a directory");
}

#if !defined(_WIN32)
// A write failure after both files are open (here the file size limit, as
// on a full disk): -513, the old destination intact, no temporary file left.
// Run in a child so that the limit stays there.
TEST(CopyToPersist, WriteFailureKeepsTheOldDestination) {
    TARVO_SKIP_WITHOUT_PROCESSES();
    roots r;
    fs::create_directory(r.dst);
    // The source is 64 KiB and the limit below 16 KiB, so the copy opens both files and then fails
    // part of the way through writing.
    write_file(r.src + "/big.bin", pattern(64 * 1024));
    write_file(r.dst + "/big.bin", "previous version");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ kills the process that exceeds the limit. Ignored, it lets the write
        // fail with an error that the copy can return.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16 * 1024, 16 * 1024};
        // Exit code 2 marks a limit that could not be set, 1 a wrong result and 0 the expected
        // one. _exit ends the child at once, so it neither goes on to run the remaining tests nor
        // flushes output buffers inherited from the parent.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        const int32_t result = cpp_copy_stream_persistent(r.src.c_str(), r.dst.c_str(), "big.bin");
        _exit(result == TARVO_ERR_COPY_IO ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Checked first because the exit status means nothing if a signal ended the child.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's copy did not return -513";
    EXPECT_EQ(read_whole_file(r.dst + "/big.bin"), "previous version");
    EXPECT_EQ(names_in(r.dst), std::vector<std::string>{"big.bin"});
}
#endif

}  // namespace

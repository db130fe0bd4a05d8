// What stands at an output's name decides how it is written: replaced,
// written through, written in place; and nothing is left behind by a
// failure or an interrupt.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/tool_runner.h"
#include "support/temp_dir.h"
#include "tool.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#endif

namespace {

using tarvo_test::names_in;
using tarvo_test::random_bytes;
using tarvo_test::read_whole_file;
using tarvo_test::run_tool;
using tarvo_test::temp_dir;
using tarvo_test::write_file;

#if !defined(_WIN32)

struct stat status_of(const std::string& path, bool follow = true) {
    struct stat s {};
    EXPECT_EQ(follow ? stat(path.c_str(), &s) : lstat(path.c_str(), &s), 0) << path;
    return s;
}

// Every command that writes, on an output that already stands there.
std::vector<std::vector<std::string>> writers(const temp_dir& dir, const std::string& out) {
    return {{"zip", dir.file("in.bin"), out},
            {"pack", out, "-C", dir.file(""), "in.bin", "-z"},
            {"pack", dir.file("asset"), "-C", dir.file(""), "in.bin", "--index", out}};
}

TEST(Outputs, AReplacedFileKeepsItsPermissionBits) {
    temp_dir dir;
    write_file(dir.file("in.bin"), random_bytes(3000, 1));
    for (const auto& args : writers(dir, dir.file("out"))) {
        write_file(dir.file("out"), "old");
        chmod(dir.file("out").c_str(), 0600);
        ASSERT_EQ(run_tool(args).status, 0) << args[0];
        EXPECT_EQ(status_of(dir.file("out")).st_mode & 07777, 0600u) << args[0];
        EXPECT_NE(read_whole_file(dir.file("out")), "old");
    }
}

TEST(Outputs, ASymbolicLinkStaysAndItsTargetGetsTheBytes) {
    temp_dir dir;
    write_file(dir.file("in.bin"), random_bytes(3000, 2));
    std::filesystem::create_directory(dir.path() / "real");
    for (const auto& args : writers(dir, dir.file("link"))) {
        write_file(dir.file("real/target"), "old");
        std::filesystem::remove(dir.path() / "link");
        ASSERT_EQ(symlink("real/target", dir.file("link").c_str()), 0);
        const auto result = run_tool(args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(S_ISLNK(status_of(dir.file("link"), false).st_mode)) << args[0];
        EXPECT_NE(read_whole_file(dir.file("real/target")), "old") << args[0];
        EXPECT_EQ(names_in(dir.path() / "real"), std::vector<std::string>{"target"});
    }
    // A loop of links is refused, and both links stay.
    std::filesystem::remove(dir.path() / "link");
    ASSERT_EQ(symlink("loop", dir.file("link").c_str()), 0);
    ASSERT_EQ(symlink("link", dir.file("loop").c_str()), 0);
    for (const auto& args : writers(dir, dir.file("link"))) {
        const auto result = run_tool(args);
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_NE(result.err.find("link: cannot write: "), std::string::npos) << result.err;
        EXPECT_TRUE(S_ISLNK(status_of(dir.file("link"), false).st_mode)) << args[0];
        EXPECT_TRUE(S_ISLNK(status_of(dir.file("loop"), false).st_mode)) << args[0];
    }
}

TEST(Outputs, HardLinksAllSeeTheNewBytes) {
    temp_dir dir;
    write_file(dir.file("in.bin"), random_bytes(3000, 3));
    for (const auto& args : writers(dir, dir.file("one"))) {
        std::filesystem::remove(dir.path() / "two");
        // Longer than every new output: nothing of it may stay at the end.
        const std::string old(100000, 'o');
        write_file(dir.file("one"), old);
        ASSERT_EQ(link(dir.file("one").c_str(), dir.file("two").c_str()), 0);
        const ino_t inode = status_of(dir.file("one")).st_ino;
        ASSERT_EQ(run_tool(args).status, 0) << args[0];
        EXPECT_EQ(status_of(dir.file("one")).st_ino, inode) << args[0];
        EXPECT_EQ(status_of(dir.file("one")).st_nlink, 2u);
        EXPECT_EQ(read_whole_file(dir.file("two")).find(old.substr(0, 64)), std::string::npos)
            << args[0];
        EXPECT_EQ(read_whole_file(dir.file("two")), read_whole_file(dir.file("one")));
    }
}

TEST(Outputs, DevicesAndFifosAreWrittenIntoNotReplaced) {
    temp_dir dir;
    write_file(dir.file("in.bin"), random_bytes(3000, 4));
    for (const auto& args : writers(dir, "/dev/null")) {
        ASSERT_EQ(run_tool(args).status, 0) << args[0];
        EXPECT_TRUE(S_ISCHR(status_of("/dev/null").st_mode));
    }
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = read_whole_file(dir.file("fifo")); });
    const auto result = run_tool({"zip", dir.file("in.bin"), dir.file("fifo")});
    reader.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(S_ISFIFO(status_of(dir.file("fifo")).st_mode));
    ASSERT_EQ(run_tool({"zip", dir.file("in.bin"), dir.file("z")}).status, 0);
    EXPECT_EQ(got, read_whole_file(dir.file("z")));
}

TEST(Outputs, AFullStandardOutputFailsNamingIt) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    temp_dir dir;
    write_file(dir.file("in.bin"), random_bytes(100000, 5));
    write_file(dir.file("err"), "");
    std::FILE* err = std::fopen(dir.file("err").c_str(), "w+b");
    const std::string in = dir.file("in.bin");
    const char* argv[] = {"tarvo", "zip", in.c_str(), "-"};
    EXPECT_EQ(tarvo::cli::run(4, argv, {stdin, full, err}), 1);
    std::fclose(err);
    std::fclose(full);
    EXPECT_EQ(read_whole_file(dir.file("err")),
              "tarvo zip: standard output: cannot write: No space left on device\n");
}

// The tool blocks opening a FIFO that nobody writes, with its outputs'
// temporaries made: the signal comes exactly there.
TEST(Outputs, ASignalRemovesTheTemporariesAndExits128PlusItsNumber) {
#ifdef TARVO_TOOL_EMULATED
    GTEST_SKIP() << "the tool runs under an emulator that exec cannot start";
#endif
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        temp_dir dir;
        ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
        const std::string out = dir.file("out"), index = dir.file("index.json");
        const std::string root = dir.file("");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The handler ends the process with its worker threads still
            // waiting, on purpose: a thread sanitizer would call that a leak.
            const char* tsan = std::getenv("TSAN_OPTIONS");
            const std::string options =
                std::string(tsan != nullptr ? tsan : "") + ":report_thread_leaks=0";
            setenv("TSAN_OPTIONS", options.c_str(), 1);
            execl(TARVO_TOOL_PATH, "tarvo", "pack", out.c_str(), "-C", root.c_str(), "fifo",
                  "--zip", "--index", index.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int tries = 0; tries < 1000 && names_in(dir.path()).size() < 3; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(names_in(dir.path()).size(), 3u) << "two temporaries beside the FIFO";
        kill(child, number);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + number);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"fifo"});
    }
}

#endif

#if defined(_WIN32)
TEST(Outputs, WindowsDevicesAreWrittenIntoNotReplaced) {
    temp_dir dir;
    write_file(dir.file("in.bin"), random_bytes(3000, 4));
    for (const char* device : {"NUL", "nul.txt"}) {
        const auto result = run_tool({"zip", dir.file("in.bin"), device});
        EXPECT_EQ(result.status, 0) << device << ": " << result.err;
    }
}
#endif

TEST(Outputs, EveryWritingCommandStatesTheRule) {
    for (const char* command : {"zip", "unzip", "pack", "unpack"}) {
        const auto help = run_tool({command, "--help"});
        EXPECT_NE(help.out.find("several hard links"), std::string::npos) << command;
    }
}

}  // namespace

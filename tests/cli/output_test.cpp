// What stands at an output's name decides how it is written: replaced,
// written through, written in place; and nothing is left behind by a
// failure or an interrupt.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/tool_runner.h"
#include "image.h"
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

// With follow false the link itself is examined, not what it points to, which is how the tests
// tell a surviving link from a replaced one. The struct starts zeroed, and a failed call is
// recorded against the path without ending the test.
struct stat status_of(const std::string& path, bool follow = true) {
    struct stat s {};
    EXPECT_EQ(follow ? stat(path.c_str(), &s) : lstat(path.c_str(), &s), 0) << path;
    return s;
}

// Every command that writes, on an output that already stands there.
std::vector<std::vector<std::string>> writers(const temp_dir& dir, const std::string& out) {
    // The same path takes three roles in turn: the only output of zip, the asset of pack, and the
    // index of pack beside another asset. The caller must have made in.bin in dir first, since
    // each command reads it.
    return {{"zip", dir.file("in.bin"), out},
            {"pack", out, "-C", dir.file(""), "in.bin", "-z"},
            {"pack", dir.file("asset"), "-C", dir.file(""), "in.bin", "--index", out}};
}

TEST(Outputs, AReplacedFileKeepsItsPermissionBits) {
    temp_dir dir;
    write_file(dir.file("in.bin"), random_bytes(3000, 1));
    for (const auto& args : writers(dir, dir.file("out"))) {
        // Each round starts again from the old bytes, because the command before it has already
        // replaced them.
        write_file(dir.file("out"), "old");
        // 0600 is narrower than the 0644 a new file gets under the common umask 022, so bits taken
        // from a fresh temporary would show.
        chmod(dir.file("out").c_str(), 0600);
        ASSERT_EQ(run_tool(args).status, 0) << args[0];
        // The mask drops the file type from st_mode and keeps the permission, set-id and sticky
        // bits.
        EXPECT_EQ(status_of(dir.file("out")).st_mode & 07777, 0600u) << args[0];
        // A file that was never written would keep its mode too, so the content has to have
        // changed as well.
        EXPECT_NE(read_whole_file(dir.file("out")), "old");
    }
}

TEST(Outputs, ASymbolicLinkStaysAndItsTargetGetsTheBytes) {
    temp_dir dir;
    write_file(dir.file("in.bin"), random_bytes(3000, 2));
    // The target gets a folder of its own, so that a temporary left beside it can be seen in a
    // plain listing.
    std::filesystem::create_directory(dir.path() / "real");
    for (const auto& args : writers(dir, dir.file("link"))) {
        write_file(dir.file("real/target"), "old");
        // symlink fails when the name exists, so the link of the round before has to go. In the
        // first round there is nothing to remove, which is not an error.
        std::filesystem::remove(dir.path() / "link");
        // The link's text is relative and is resolved from the folder that holds the link, not
        // from the working directory.
        ASSERT_EQ(symlink("real/target", dir.file("link").c_str()), 0);
        const auto result = run_tool(args);
        ASSERT_EQ(result.status, 0) << result.err;
        // Looked at without following: had the tool renamed a new file over the link, this would
        // be a regular file.
        EXPECT_TRUE(S_ISLNK(status_of(dir.file("link"), false).st_mode)) << args[0];
        EXPECT_NE(read_whole_file(dir.file("real/target")), "old") << args[0];
        EXPECT_EQ(names_in(dir.path() / "real"), std::vector<std::string>{"target"});
    }
    // A loop of links is refused, and both links stay.
    std::filesystem::remove(dir.path() / "link");
    // link points to loop and loop back to link, so resolving either name never reaches a file.
    ASSERT_EQ(symlink("loop", dir.file("link").c_str()), 0);
    ASSERT_EQ(symlink("link", dir.file("loop").c_str()), 0);
    for (const auto& args : writers(dir, dir.file("link"))) {
        const auto result = run_tool(args);
        EXPECT_EQ(result.status, 1) << args[0];
        // Only the part before the system's own reason is compared, and it must name the link as
        // the user gave it.
        EXPECT_NE(result.err.find("link: cannot write: "), std::string::npos) << result.err;
        EXPECT_TRUE(S_ISLNK(status_of(dir.file("link"), false).st_mode)) << args[0];
        EXPECT_TRUE(S_ISLNK(status_of(dir.file("loop"), false).st_mode)) << args[0];
    }
}

TEST(Outputs, HardLinksAllSeeTheNewBytes) {
    temp_dir dir;
    write_file(dir.file("in.bin"), random_bytes(3000, 3));
    for (const auto& args : writers(dir, dir.file("one"))) {
        // Frees the second name, so that link can make it again for the file as it stands in this
        // round.
        std::filesystem::remove(dir.path() / "two");
        // Longer than every new output: nothing of it may stay at the end.
        const std::string old(100000, 'o');
        // 100000 bytes against an output made from 3000: written in place without cutting the
        // file, it would keep a long run of the letter o at its end.
        write_file(dir.file("one"), old);
        ASSERT_EQ(link(dir.file("one").c_str(), dir.file("two").c_str()), 0);
        // Taken after the old bytes are written and before the tool runs, so a change can only
        // come from the tool.
        const ino_t inode = status_of(dir.file("one")).st_ino;
        ASSERT_EQ(run_tool(args).status, 0) << args[0];
        // A rename over the name would bring a new inode and leave the second name with the old
        // bytes. The same inode means the file was written in place.
        EXPECT_EQ(status_of(dir.file("one")).st_ino, inode) << args[0];
        EXPECT_EQ(status_of(dir.file("one")).st_nlink, 2u);
        // Sixty-four equal letters in a row stand for the old content: output made from random
        // bytes will not hold such a run by chance, while a leftover tail would.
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
        // Still a character device: a rename over the name would have left a regular file there.
        EXPECT_TRUE(S_ISCHR(status_of("/dev/null").st_mode));
    }
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::string got;
    // Opening a FIFO blocks until the other end is opened too, so the reader needs a thread of its
    // own and has to start before the tool, or run_tool would never return.
    std::thread reader([&] { got = read_whole_file(dir.file("fifo")); });
    const auto result = run_tool({"zip", dir.file("in.bin"), dir.file("fifo")});
    // The join makes got readable here without a race. It also comes before any assertion that can
    // leave the test, because destroying a thread that is still joinable ends the process.
    reader.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(S_ISFIFO(status_of(dir.file("fifo")).st_mode));
    // The same input zipped to a regular file gives the bytes the FIFO should have carried, so the
    // test needs no knowledge of the format.
    ASSERT_EQ(run_tool({"zip", dir.file("in.bin"), dir.file("z")}).status, 0);
    EXPECT_EQ(got, read_whole_file(dir.file("z")));
}

TEST(Outputs, AFullStandardOutputFailsNamingIt) {
    // This device can be opened for writing but answers each write with "no space left", which
    // gives a full disk without filling one.
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    temp_dir dir;
    // Random bytes hardly shrink, so a good deal of output has to go to the full device.
    write_file(dir.file("in.bin"), random_bytes(100000, 5));
    write_file(dir.file("err"), "");
    std::FILE* err = std::fopen(dir.file("err").c_str(), "w+b");
    const std::string in = dir.file("in.bin");
    const char* argv[] = {"tarvo", "zip", in.c_str(), "-"};
    // The tool's entry point is called in this process, because it takes the three streams as
    // arguments and so can be handed the full device as its standard output.
    EXPECT_EQ(tarvo::cli::run(4, argv, {stdin, full, err}), 1);
    // Closed before it is read back, so that text still in the stream's buffer reaches the file.
    std::fclose(err);
    std::fclose(full);
    // The whole text is compared: the message has to name standard output, as there is no path to
    // give, and nothing else may be printed.
    EXPECT_EQ(read_whole_file(dir.file("err")),
              "tarvo zip: standard output: cannot write: No space left on device\n");
}

// The tool blocks opening a FIFO that nobody writes, with its outputs'
// temporaries made: the signal comes exactly there.
TEST(Outputs, ASignalRemovesTheTemporariesAndExits128PlusItsNumber) {
#ifdef TARVO_TOOL_EMULATED
    GTEST_SKIP() << "the tool runs under an emulator that exec cannot start";
#endif
    // A fresh folder and a fresh child for each signal. With the usual numbers 2, 15 and 1 the
    // expected exit statuses are 130, 143 and 129.
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        temp_dir dir;
        ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
        const std::string out = dir.file("out"), index = dir.file("index.json");
        const std::string root = dir.file("");
        // The test forks by itself because it needs the child's process id, to send the signal
        // while the tool is still running.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The handler ends the process with its worker threads still
            // waiting, on purpose: a thread sanitizer would call that a leak.
            const char* tsan = std::getenv("TSAN_OPTIONS");
            // The option is added behind whatever is set already, with a colon between, so the
            // caller's other sanitizer options stay in force.
            const std::string options =
                std::string(tsan != nullptr ? tsan : "") + ":report_thread_leaks=0";
            setenv("TSAN_OPTIONS", options.c_str(), 1);
            // The FIFO is the input to pack, with an asset and an index as outputs, hence two
            // temporaries. The closing null is cast because a variadic call does not convert a
            // bare null constant to a pointer.
            execl(TARVO_TOOL_PATH, "tarvo", "pack", out.c_str(), "-C", root.c_str(), "fifo",
                  "--zip", "--index", index.c_str(), static_cast<char*>(nullptr));
            // Reached only when exec fails. _exit skips the exit handlers and stream buffers
            // copied from the parent, and 127 matches none of the statuses expected below.
            _exit(127);
        }
        // Waits for up to 1000 times 5 ms, about five seconds, until the folder holds three names.
        // A signal sent earlier could arrive before there is anything to clean up.
        for (int tries = 0; tries < 1000 && names_in(dir.path()).size() < 3; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(names_in(dir.path()).size(), 3u) << "two temporaries beside the FIFO";
        // The tool cannot have finished by itself, since nobody opens the FIFO for writing.
        kill(child, number);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The tool must catch the signal and exit by itself. Death by the signal's default action
        // would fail here, and would leave no chance to remove files.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + number);
        // Both temporaries are gone, and neither output appeared under its final name.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"fifo"});
    }
}

#endif

#if defined(_WIN32)
TEST(Outputs, WindowsDevicesAreWrittenIntoNotReplaced) {
    temp_dir dir;
    write_file(dir.file("in.bin"), random_bytes(3000, 4));
    // The device is named bare and in lower case with an extension, so a plain comparison with
    // "NUL" would miss the second.
    for (const char* device : {"NUL", "nul.txt"}) {
        const auto result = run_tool({"zip", dir.file("in.bin"), device});
        EXPECT_EQ(result.status, 0) << device << ": " << result.err;
    }
}
#endif

TEST(Outputs, EveryWritingCommandStatesTheRule) {
    for (const char* command : {"zip", "unzip", "pack", "unpack"}) {
        const auto help = run_tool({command, "--help"});
        // Looks for one phrase of the rule in the help text, so rewording that help means changing
        // this line too.
        EXPECT_NE(help.out.find("several hard links"), std::string::npos) << command;
    }
}

}  // namespace

namespace {

using tarvo_test::random_bytes;
using tarvo_test::run_tool;
using tarvo_test::temp_dir;
using tarvo_test::write_file;

TEST(Outputs, OutputsThatAreOneFileOrAnInputAreRefusedNamingBoth) {
    temp_dir dir;
    write_file(dir.file("in.bin"), random_bytes(3000, 7));
    const std::string in = dir.file("in.bin"), out = dir.file("o.bin");
    // A picture of 2 by 2 pixels with four bytes each, hence the 16 bytes: just enough to give the
    // atlas command a real input.
    tarvo::cli::image dot;
    dot.width = dot.height = 2;
    dot.rgba.assign(16, 200);
    write_file(dir.file("s.png"), tarvo::cli::encode_png(dot));
    const std::string png = dir.file("s.png"), atlas = dir.file("x.png"), root = dir.file("");
#if !defined(_WIN32)
    write_file(dir.file("real.bin"), "old");
    // real.bin now has three names, one through a symbolic link and one through a hard link.
    // Comparing path text cannot find that they are one file.
    ASSERT_EQ(symlink("real.bin", dir.file("link.bin").c_str()), 0);
    ASSERT_EQ(link(dir.file("real.bin").c_str(), dir.file("hard.bin").c_str()), 0);
#endif
    struct refused {
        std::vector<std::string> args;
        std::string names;  // both, as the message gives them
    };
    // Each case makes two names meet: equal text, another spelling such as "./o.bin", or an input
    // used as output. The expected part is what the message must quote, so the user can see which
    // arguments clash.
    const std::vector<refused> cases = {
        {{"pack", out, "-C", root, "in.bin", "--index", out}, out + ": given for two outputs"},
        {{"pack", out, "-C", root, "in.bin", "--index", dir.file("./o.bin")}, dir.file("./o.bin")},
        {{"pack", out, "-C", root, "in.bin", "--index", in}, " " + in + " are one file"},
        {{"zip", in, in}, " " + in + " are one file"},
        {{"pack", "-", "-C", root, "in.bin", "--index", "-"}, "two outputs on standard output"},
        {{"atlas", png, "-o", atlas, "--json", atlas}, atlas + ": given for two outputs"},
        {{"atlas", png, "-o", atlas, "--svg", dir.file("./x.png")}, dir.file("./x.png")},
        {{"atlas", png, "-o", png}, "input " + png + " and output " + png},
#if defined(_WIN32)
        // Windows names compare in either case, with either slash.
        {{"pack", out, "-C", root, "in.bin", "--index", dir.file("O.BIN")}, dir.file("O.BIN")},
        {{"zip", in, dir.file("IN.bin")}, dir.file("IN.bin")},
#endif
#if !defined(_WIN32)
        {{"pack", dir.file("real.bin"), "-C", root, "in.bin", "--index", dir.file("link.bin")},
         "link.bin"},
        {{"pack", dir.file("real.bin"), "-C", root, "in.bin", "--header", dir.file("hard.bin")},
         "hard.bin"},
        {{"zip", dir.file("link.bin"), dir.file("hard.bin")}, "input " + dir.file("link.bin")},
#endif
    };
    // Taken after all the setup and before the first run, so each refused command is measured
    // against the same listing.
    const std::vector<std::string> before = tarvo_test::names_in(dir.path());
    for (const refused& c : cases) {
        const auto result = run_tool(c.args);
        EXPECT_EQ(result.status, 1) << c.args[0] << " " << c.args.back();
        EXPECT_NE(result.err.find(c.names), std::string::npos) << result.err;
        // Two endings are accepted because there are two kinds of clash, between two outputs and
        // between an output and an input.
        EXPECT_TRUE(result.err.find("needs a file of its own") != std::string::npos ||
                    result.err.find("cannot overwrite an input") != std::string::npos)
            << result.err;
        EXPECT_EQ(tarvo_test::names_in(dir.path()), before) << "nothing written, no temporary";
        // The generator gives the same bytes for the same seed, so the input can be checked
        // without keeping a copy.
        EXPECT_EQ(tarvo_test::read_whole_file(in), random_bytes(3000, 7));
    }
#if !defined(_WIN32)
    // A device takes any number of outputs.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"pack", "/dev/null", "-C", root, "in.bin", "--index", "/dev/null"},
             {"atlas", png, "-o", atlas, "--json", "/dev/null", "--svg", "/dev/null"}}) {
        // Sharing is harmless here because a device is not replaced and keeps no content that a
        // second output could destroy.
        const auto result = run_tool(args);
        EXPECT_EQ(result.status, 0) << result.err;
    }
#endif
}

}  // namespace

#if !defined(_WIN32)
namespace {

using tarvo_test::read_whole_file;

TEST(Outputs, AnOutputThatHoldsTheBytesAlreadyIsLeftUntouched) {
    temp_dir dir;
    write_file(dir.file("in.bin"), random_bytes(3000, 8));
    const std::string in = dir.file("in.bin"), out = dir.file("out.z");
    ASSERT_EQ(run_tool({"zip", in, out}).status, 0);
    struct stat first {};
    ASSERT_EQ(stat(out.c_str(), &first), 0);
    // Access and modification time are both set to one million seconds after the epoch, far in the
    // past, so that a later write shows however coarse the file system's clock is.
    struct timespec old_time[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, out.c_str(), old_time, 0), 0);
    struct run_case {
        std::vector<std::string> options;
        bool touched;
    };
    // The case that does write has to stay last: it changes the inode or the time, and the cases
    // after it would then look touched as well.
    for (const run_case& c :
         std::vector<run_case>{{{}, false}, {{"--sync"}, false}, {{"--always-write"}, true}}) {
        std::vector<std::string> args = c.options;
        // The options stand in front of the command's name, as they belong to the tool and not to
        // zip.
        args.insert(args.end(), {"zip", in, out});
        ASSERT_EQ(run_tool(args).status, 0);
        struct stat now {};
        ASSERT_EQ(stat(out.c_str(), &now), 0);
        // Either sign counts as touched: a new inode when the file was replaced, a new time when
        // it was written in place.
        EXPECT_EQ(now.st_ino != first.st_ino || now.st_mtime != 1000000, c.touched) << args[0];
    }
    // Other bytes replace it, with the sync asked for.
    write_file(in, random_bytes(3000, 9));
    ASSERT_EQ(run_tool({"--sync", "zip", in, out}).status, 0);
    ASSERT_EQ(run_tool({"unzip", out, dir.file("back")}).status, 0);
    // Unzipping gives the second input back, so the comparison that skips equal outputs did not
    // skip a different one.
    EXPECT_EQ(read_whole_file(dir.file("back")), random_bytes(3000, 9));
}

TEST(Outputs, AsRootAReplacedFileKeepsItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "only root gives files away";
    temp_dir dir;
    write_file(dir.file("in.bin"), random_bytes(3000, 10));
    write_file(dir.file("out"), "old");
    // The ids are plain numbers and need no account on the machine. They differ from each other,
    // so an owner and group mixed up would show.
    ASSERT_EQ(chown(dir.file("out").c_str(), 4321, 4322), 0);
    ASSERT_EQ(chmod(dir.file("out").c_str(), 0640), 0);
    ASSERT_EQ(run_tool({"zip", dir.file("in.bin"), dir.file("out")}).status, 0);
    const struct stat now = status_of(dir.file("out"));
    EXPECT_EQ(now.st_uid, 4321u);
    EXPECT_EQ(now.st_gid, 4322u);
    // The mode is checked together with the owner, as a change of owner and a change of mode are
    // separate steps on a new file.
    EXPECT_EQ(now.st_mode & 07777, 0640u);
}

// Signals at moments spread over a whole run of unzip into a file with two
// names: each name then holds the old bytes or the new ones, never a mix,
// and no temporary stays.
TEST(Outputs, AnInterruptNeverLeavesAHardLinkedOutputHalfWritten) {
#ifdef TARVO_TOOL_EMULATED
    GTEST_SKIP() << "the tool runs under an emulator that exec cannot start";
#endif
    temp_dir dir;
    const std::string fresh = random_bytes(size_t{64} << 20, 11);
    write_file(dir.file("in.bin"), fresh);
    ASSERT_EQ(run_tool({"zip", "-0", dir.file("in.bin"), dir.file("in.z")}).status, 0);
    // 70 MiB of old bytes against 64 MiB of new ones: a file overwritten but not yet cut would
    // have the wrong length and count as a mix.
    const std::string old = random_bytes(size_t{70} << 20, 12);
    const std::string one = dir.file("one"), two = dir.file("two"), in = dir.file("in.z");
    const auto start = [&] {
        const pid_t child = fork();
        if (child == 0) {
            execl(TARVO_TOOL_PATH, "tarvo", "unzip", in.c_str(), one.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        return child;
    };
    // Returns the raw wait status. The timing run compares it with 0, which means a normal exit
    // with status 0.
    const auto wait_for = [](pid_t child) {
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        return status;
    };
    write_file(one, old);
    ASSERT_EQ(link(one.c_str(), two.c_str()), 0);
    // A first run without a signal measures how long the work takes, and the moments below are
    // fractions of that.
    auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(wait_for(start()), 0);
    // The shortest whole run seen: on a busy machine the first can be slow.
    auto whole = std::chrono::steady_clock::now() - began;
    int interrupted = 0;
    // The copy into place comes last: most moments fall in the second half.
    for (int i = 1; i <= 48 && (i <= 16 || interrupted < 4); ++i) {
        std::filesystem::remove(two);
        // The second name was removed first, so the old bytes are restored and then linked anew:
        // each round starts with both names on one file of old content.
        write_file(one, old);
        ASSERT_EQ(link(one.c_str(), two.c_str()), 0);
        began = std::chrono::steady_clock::now();
        const pid_t child = start();
        // Multiplied before it is divided, so no fraction is lost: i = 1 waits 17/32 of a run, i =
        // 15 waits 31/32, and i = 16 starts again at one half.
        std::this_thread::sleep_for(whole * (16 + i % 16) / 32);
        // A child that has already finished is kept by the system until waitpid, so its id still
        // belongs to it here.
        kill(child, i % 2 == 0 ? SIGTERM : SIGINT);
        const int status = wait_for(child);
        const bool cut = WIFEXITED(status) && WEXITSTATUS(status) != 0;
        interrupted += cut;
        // A run that beat its signal suggests the estimate was too long. Shortening it moves the
        // later signals earlier, into the work.
        if (!cut) whole = std::min(whole, std::chrono::steady_clock::now() - began);
        // Read through the second name, which would keep the old bytes if the tool had put a new
        // file under the first. The two are compared after this.
        const std::string got = read_whole_file(two);
        // Compared as a plain condition, so a failure prints the moment and the size and not 64
        // MiB of bytes.
        EXPECT_TRUE(got == old || got == fresh) << "moment " << i << ": " << got.size();
        EXPECT_EQ(read_whole_file(one) == got, true);
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in.bin", "in.z", "one", "two"}));
    }
    // Without one run that was really cut short, the checks above would have passed without
    // testing anything.
    EXPECT_GT(interrupted, 0);
}

}  // namespace
#endif

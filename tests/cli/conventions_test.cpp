// What every command takes alike: --version, -q, -v, -1 .. -9.
#include <gtest/gtest.h>

#include <string>

#include "cli/tool_runner.h"
#include "support/temp_dir.h"
#include "tarvo/tarvo.h"

namespace {

using tarvo_test::random_bytes;
using tarvo_test::read_whole_file;
using tarvo_test::run_tool;
using tarvo_test::temp_dir;
using tarvo_test::write_file;

// Checks the options shared by the commands by running the tool on one text file and comparing
// results. A short level such as -6 must write the same bytes as --level 6, -v must report the
// size of the finished output on standard error, and -q must leave that stream empty.
TEST(Conventions, VersionQuietVerboseAndShortLevels) {
    EXPECT_EQ(run_tool({"--version"}).out, "tarvo " TARVO_VERSION_STRING "\n");
    temp_dir dir;
    std::string text;
    while (text.size() < 50000) text += "level " + std::to_string(text.size() % 13);
    write_file(dir.file("in"), text);
    for (const char* level : {"1", "6", "9"}) {
        ASSERT_EQ(run_tool({"zip", dir.file("in"), dir.file("long"), "--level", level}).status, 0);
        ASSERT_EQ(
            run_tool({"zip", std::string("-") + level, dir.file("in"), dir.file("short")}).status,
            0);
        EXPECT_EQ(read_whole_file(dir.file("long")), read_whole_file(dir.file("short"))) << level;
    }
    const auto verbose = run_tool({"-v", "zip", dir.file("in"), dir.file("z")});
    EXPECT_EQ(verbose.err, "tarvo: " + dir.file("z") + ": " +
                               std::to_string(read_whole_file(dir.file("z")).size()) +
                               " bytes written\n");
    // Here the option follows the operands, while -v above stands before the command; both places
    // have to work.
    EXPECT_EQ(run_tool({"zip", dir.file("in"), dir.file("z"), "-q"}).err, "");
    // Quiet and verbose contradict each other, so the pair is a usage error.
    EXPECT_EQ(run_tool({"zip", "-q", "-v", dir.file("in"), dir.file("z")}).status, 2);
}

}  // namespace

// How every command fails: the exit status, one line on standard error that
// names the file and the reason, and the directory exactly as it was (no
// output, no temporary file, an existing output untouched).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cli/tool_runner.h"
#include "support/temp_dir.h"

namespace {

using tarvo_test::files_in;
using tarvo_test::random_bytes;
using tarvo_test::read_whole_file;
using tarvo_test::run_tool;
using tarvo_test::temp_dir;
using tarvo_test::write_file;

// Runs the tool on a table of failing command lines and checks that each failure is reported in
// one line and changes nothing on disk. An entry holds the arguments, the expected status and a
// piece of the message, with "@name" standing for a path that is known only once the test has made
// its directory. The test body builds the same set of good and damaged files for every entry,
// records the directory, expands the placeholders, runs the tool and compares the directory with
// the record. A separate test covers the help texts.
struct error_case {
    std::vector<std::string> args;  // "@name" is the file name in the case's directory
    int status;
    std::string message;  // part of the line, "@name" likewise
};

// Copies the text and replaces each "@name" by the full path of that name. A name ends at the next
// space, colon or end of text, so "@missing: cannot open" keeps its colon, while a slash belongs
// to the name, as in "@file/sub/in.bin". A bare "@" has an empty name and gives the directory
// itself.
std::string in_dir(const temp_dir& dir, const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '@') {
            out += text[i];
            continue;
        }
        size_t end = text.find_first_of(" :", i);
        if (end == std::string::npos) end = text.size();
        out += dir.file(text.substr(i + 1, end - i - 1));
        // The loop's own increment then lands on the space or colon that ended the name, and it is
        // copied as plain text.
        i = end - 1;
    }
    return out;
}

// Maps each file name to its whole contents, so one comparison of two maps shows a file that was
// added, removed or changed.
std::map<std::string, std::string> snapshot(const temp_dir& dir) {
    std::map<std::string, std::string> contents;
    for (const std::string& name : files_in(dir.path().generic_string())) {
        contents[name] = read_whole_file(dir.file(name));
    }
    return contents;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// error_case. A failing case is then shown as its command line, with the placeholders unexpanded.
void PrintTo(const error_case& c, std::ostream* os) {
    *os << "tarvo";
    for (const std::string& a : c.args) *os << " " << a;
}

class Errors : public ::testing::TestWithParam<error_case> {};

TEST_P(Errors, OneLineAndNothingLeftBehind) {
    const error_case& c = GetParam();
    temp_dir dir;
    const std::string plain = random_bytes(5000, 11);
    write_file(dir.file("in.bin"), plain);
    write_file(dir.file("file"), "a regular file, so nothing can be made below it");
    write_file(dir.file("keep"), "old contents");
    write_file(dir.file("w"), "ab;cd");
    write_file(dir.file("not_json"), "[{\"name\": ");
    ASSERT_EQ(run_tool({"zip", dir.file("in.bin"), dir.file("z")}).status, 0);
    std::string damaged = read_whole_file(dir.file("z"));
    // Cutting the last 10 bytes leaves a valid beginning, so the fault shows only when the end of
    // the payload is reached.
    damaged.resize(damaged.size() - 10);
    write_file(dir.file("damaged.z"), damaged);
    write_file(dir.file("g.gz"), std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10));
    // The -z makes the block compressed, which the damaged asset cases need in order to fail while
    // unzipping.
    ASSERT_EQ(run_tool({"pack", dir.file("asset"), "-C", dir.file(""), "in.bin", "-z", "--index",
                        dir.file("index.json")})
                  .status,
              0);
    std::string asset = read_whole_file(dir.file("asset"));
    // Inverting bytes 100 to 139 changes every one of them but keeps the file's length, so the
    // offsets and lengths in the index still fit. The 5000 random bytes hardly compress, so the
    // asset is well over 140 bytes long.
    for (size_t i = 100; i < 140; ++i) asset[i] = static_cast<char>(~asset[i]);
    write_file(dir.file("damaged_asset"), asset);
    // Must come after the last setup file is written, so that a difference can only come from the
    // run under test.
    const auto before = snapshot(dir);

    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(in_dir(dir, a));
    const auto result = run_tool(args);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(result.err.rfind("tarvo", 0), 0u) << result.err;
    // The message is expanded like the arguments, so it matches the path exactly as the tool was
    // given it.
    EXPECT_NE(result.err.find(in_dir(dir, c.message)), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(snapshot(dir), before);
}

// Status 1 goes with files that cannot be read, decoded or written, and status 2 with a command
// line that is itself wrong. A new entry may use only the file names that the test body creates,
// or names meant to be missing or to be outputs.
INSTANTIATE_TEST_SUITE_P(
    Commands, Errors,
    ::testing::Values(
        // Missing inputs.
        error_case{{"zip", "@missing", "@out"}, 1, "zip: @missing: cannot open"},
        error_case{{"pack", "@out", "-C", "@", "in.bin", "missing"}, 1, "@missing: cannot open"},
        error_case{{"verify", "@asset", "@index.json", "-C", "@", "missing"},
                   1,
                   "missing: not in the index"},
        error_case{{"words", "check", "@missing"}, 1, "@missing: cannot open"},
        error_case{{"censor", "@missing", "text"}, 1, "@missing: cannot open"},
        // Damaged data.
        error_case{
            {"unzip", "@damaged.z", "@keep"}, 1, "@damaged.z: not a complete compressed payload"},
        error_case{{"unpack", "@damaged_asset", "@index.json", "@outdir"},
                   1,
                   "@damaged_asset: block in.bin: not a complete compressed payload"},
        error_case{{"verify", "@damaged_asset", "@index.json", "-C", "@"},
                   1,
                   "not a complete compressed payload"},
        error_case{{"unpack", "@asset", "@not_json", "@outdir"}, 1, "@not_json: not JSON"},
        error_case{{"words", "check", "--zip", "@w"}, 1, "@w: not a complete compressed payload"},
        error_case{{"atlas", "--size", "64x64", "@in.bin", "-o", "@out.png"},
                   1,
                   "@in.bin: not a picture (not a PNG, JPEG or TGA file)"},
        // Outputs that cannot be written: their parent is a regular file.
        error_case{{"zip", "@in.bin", "@file/out"}, 1, "@file/out: cannot write"},
        error_case{{"pack", "@out", "-C", "@", "in.bin", "--index", "@file/index.json"},
                   1,
                   "@file/index.json: cannot write"},
        error_case{{"unpack", "@asset", "@index.json", "@file/sub"},
                   1,
                   "@file/sub/in.bin: cannot make its directory"},
        error_case{{"words", "pack", "@w", "@file/w.z"}, 1, "@file/w.z: cannot write"},
        error_case{{"atlas", "--size", "8x8", "@in.bin", "-o", "@file/a.png"},
                   1,
                   "@file/a.png: cannot write"},
        // Command lines.
        error_case{{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        error_case{{}, 2, "expects a command"},
        error_case{{"zip", "--frob", "@in.bin", "@out"}, 2, "unknown option --frob"},
        error_case{{"zip", "@in.bin"}, 2, "expects IN and OUT"},
        error_case{{"zip", "@in.bin", "@out", "--level", "10"},
                   2,
                   "--level must be an integer from -1 to 9, not '10'"},
        error_case{{"zip", "@in.bin", "@out", "--level"}, 2, "option --level needs a value"},
        error_case{{"pack", "@out", "@in.bin", "--xor", "1:2"}, 2, "--xor takes START:STEP:KEY"},
        error_case{{"pack", "@out", "@in.bin", "--xor", "1:2:0"}, 2, "--xor KEY must be"},
        error_case{{"pack", "@out", "@in.bin", "--xor", "256:2:1"}, 2, "--xor START must be"},
        error_case{{"pack", "@out", "-C", "@", "in.bin", "./in.bin"}, 2, "is given twice"},
        error_case{{"pack", "@out", "@in.bin", "--level", "3"}, 2, "--level needs --zip"},
        error_case{{"unpack", "-", "@index.json", "@outdir"}, 2, "ASSET must be a file"},
        error_case{{"words", "frob"}, 2, "unknown words command 'frob'"},
        error_case{{"censor", "-"}, 2, "LIST cannot be standard input"},
        error_case{{"atlas", "--size", "64", "@in.bin", "-o", "@out.png"}, 2, "--size takes WxH"},
        error_case{{"atlas", "--size", "8x8", "--method", "4", "@in.bin", "-o", "@out.png"},
                   2,
                   "--method must be"}));

// Asks for each command's help in three ways. The last, with a stray operand "x" before -h, shows
// that help wins over checking the operands.
TEST(Help, EveryCommandDescribesItself) {
    const auto overview = run_tool({"help"});
    EXPECT_EQ(overview.status, 0);
    for (const char* command :
         {"zip", "unzip", "pack", "unpack", "verify", "words", "censor", "atlas"}) {
        // The line break and two spaces tie the match to the start of a row, so "zip" is not found
        // inside "unzip".
        EXPECT_NE(overview.out.find(std::string("\n  ") + command + " "), std::string::npos);
        for (const std::vector<std::string>& args : {std::vector<std::string>{command, "--help"},
                                                     {"help", command},
                                                     {command, "x", "-h"}}) {
            const auto result = run_tool(args);
            EXPECT_EQ(result.status, 0) << command;
            EXPECT_EQ(result.err, "");
            EXPECT_NE(result.out.find(std::string("usage: tarvo ") + command), std::string::npos)
                << command;
        }
    }
}

}  // namespace

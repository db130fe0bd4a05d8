// Word lists the loader cannot read as meant, dictionary files, and what
// censor says of lines and options.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/tool_runner.h"
#include "support/temp_dir.h"
#include "tool.h"

namespace {

using tarvo_test::read_whole_file;
using tarvo_test::run_tool;
using tarvo_test::temp_dir;
using tarvo_test::write_file;

TEST(WordsCheck, FlagsListsThatAreNotUtf8WithAShortExcerpt) {
    std::string dictionary;
    // There is no ';' in this text, so the loader's rules make it one single word. Its length is
    // 20000 times 5 for "word" and the newline, plus 88890 digits, which gives the 188890 bytes in
    // the expected line.
    for (int i = 0; i < 20000; ++i) dictionary += "word" + std::to_string(i) + "\n";
    struct encoding_case {
        std::string list;
        std::string line;  // after "<name>: "
    };
    // Lists with NUL bytes are built with an explicit length, as the string would otherwise end at
    // the first NUL. The UTF-32 mark begins with the same FF FE as the UTF-16 one, so the check
    // has to look at the two bytes after it before it names the encoding.
    const std::vector<encoding_case> cases = {
        {std::string("\xFF\xFE"
                     "a\0b\0",
                     6),
         "byte 0: a UTF-16 byte-order mark: the list is UTF-16, not UTF-8\n"},
        {std::string("\xFE\xFF\0a\0b", 6),
         "byte 0: a UTF-16 byte-order mark: the list is UTF-16, not UTF-8\n"},
        {std::string("\xFF\xFE\0\0a\0\0\0", 8),
         "byte 0: a UTF-32 byte-order mark: the list is UTF-32, not UTF-8\n"},
        {std::string("a\0;\0b\0", 6),
         "byte 1: a NUL byte: UTF-16 without a byte-order mark or binary data, not UTF-8\n"},
        {"x\x9c\x01\x02",
         "byte 0: compressed data: give --zip for a list that 'words pack' wrote\n"},
        {"caf\xE9;na\xEFve",
         "byte 3: not UTF-8 (2 such bytes, as Latin-1 or Windows-1252 text has them) near "
         "\"caf\\xE9;na\\xEFve\"\n"},
        {dictionary,
         "byte 0: word 1 \"word0\\nword1\\nword2\\nword3\\nword4\\nword5\\nword\"... (188890 "
         "bytes) "
         "holds a line break, which is part of the word (one word a line? 'tarvo words pack "
         "--lines' takes such a list)\n"}};
    for (const encoding_case& c : cases) {
        const auto result = run_tool({"words", "check", "-"}, c.list);
        EXPECT_EQ(result.status, 1) << c.line;
        // Found at position 0, so the diagnosis has to be the first thing printed; whatever
        // follows it is limited by the length check below.
        EXPECT_EQ(result.out.find("standard input: " + c.line), 0u) << result.out;
        // Holds for the 188890-byte word as well, which shows that the excerpt is cut and not
        // printed whole.
        EXPECT_LT(result.out.size(), 400u);
    }
}

TEST(WordsPack, OneWordALineBecomesTheLoadersList) {
    temp_dir dir;
    // The byte-order mark, the carriage return and the empty line must all vanish, and no
    // separator may follow the last word: the result is "apple;bad;heck".
    write_file(dir.file("dict"),
               "\xEF\xBB\xBF"
               "apple\r\nbad\n\nheck\n");
    ASSERT_EQ(run_tool({"words", "pack", "--lines", dir.file("dict"), dir.file("w.z")}).status, 0);
    const auto back = run_tool({"unzip", dir.file("w.z"), "-"});
    EXPECT_EQ(back.out, "apple;bad;heck");
    // In the packed list ';' separates words, so "b;c" would silently turn into two words. The
    // command refuses the file and names the line, counted from 1.
    write_file(dir.file("semi"), "a\nb;c\n");
    const auto refused = run_tool({"words", "pack", "--lines", dir.file("semi"), dir.file("s.z")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("line 2 holds ';'"), std::string::npos) << refused.err;
}

// The filter's character rule takes 0xFF as the first byte of an eight-byte
// character: " heck" disappears into it and is never matched. The tool
// hands the bytes over unchanged, so it says so.
TEST(Censor, WarnsForLinesThatAreNotUtf8) {
    temp_dir dir;
    write_file(dir.file("w"), "heck");
    const auto result = run_tool({"censor", dir.file("w")}, "ok heck\nx\xff heck\nfine\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "ok ****\nx\xff heck\nfine\n");
    EXPECT_EQ(result.err,
              "tarvo censor: standard input: line 2: not UTF-8 at byte 1; words right after it "
              "may go unmasked\n");
    EXPECT_EQ(run_tool({"censor", "-q", dir.file("w")}, "x\xff heck\n").err, "");
}

TEST(Censor, TakesTheModeAndExclusionsAndReportsSamples) {
    temp_dir dir;
    write_file(dir.file("w"), "bad");
    write_file(dir.file("chat"), "b a d\nall good\nnothing\n");
    // The list holds "bad" and the text is "b a d", so a match depends on skipping the blanks.
    // Mode 2 and the default skip them, mode 1 skips only the characters given with -e, and mode 0
    // skips nothing. With "-" alone as the exclusion, the blank therefore breaks the word and the
    // text stays as it is.
    const struct {
        std::vector<std::string> options;
        const char* out;
    } cases[] = {
        {{}, "* * *\n"},
        {{"--mode", "2"}, "* * *\n"},
        {{"-m", "1", "-e", " -"}, "* * *\n"},
        {{"-m", "1", "-e", "-"}, "b a d\n"},
        {{"--mode", "0"}, "b a d\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"censor", dir.file("w"), "b a d"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto result = run_tool(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.out) << (c.options.empty() ? "default" : c.options[1]);
    }
    EXPECT_EQ(run_tool({"censor", dir.file("w"), "x", "--mode", "3"}).status, 2);

    const auto sample = run_tool({"words", "check", dir.file("w"), "--sample", dir.file("chat")});
    EXPECT_EQ(sample.status, 0) << sample.err;
    // The three lines have 5, 8 and 7 characters, 20 without their newlines. Only b, a and d of
    // the first are masked: 3 of 20 is 15.0 %, and 1 of 3 lines is 33.3 %.
    EXPECT_NE(sample.out.find(dir.file("chat") + ": mode 2: 1 of 3 lines (33.3 %) and 3 of 20 "
                                                 "characters (15.0 %) masked\n"),
              std::string::npos)
        << sample.out;
    EXPECT_NE(sample.out.find(": mode 0: 0 of 3 lines"), std::string::npos) << sample.out;
    EXPECT_NE(sample.out.find(": mode 1: "), std::string::npos);
    const auto one = run_tool(
        {"words", "check", dir.file("w"), "--sample", dir.file("chat"), "--mode", "2", "-e", " "});
    // Naming a mode limits the sample report to that mode, so two lines are left in all; without
    // --mode, modes 0, 1 and 2 each get a line.
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 2) << one.out;
}

#if !defined(_WIN32)
TEST(Censor, AFullOutputFailsInsteadOfCuttingTheTextShort) {
    // Each write that reaches this Linux device fails as if the disk were full. run is called
    // directly because run_tool supplies an output file of its own.
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    temp_dir dir;
    write_file(dir.file("w"), "heck");
    // The long first line is more than a usual stream buffer holds, so the write error can come up
    // in the middle of the text and not just at the final flush.
    write_file(dir.file("in"), std::string(200000, 'x') + "\nheck\n");
    std::FILE* in = std::fopen(dir.file("in").c_str(), "rb");
    std::FILE* err = std::fopen(dir.file("err").c_str(), "w+b");
    const std::string list = dir.file("w");
    const char* argv[] = {"tarvo", "censor", list.c_str()};
    EXPECT_EQ(tarvo::cli::run(3, argv, {in, full, err}), 1);
    std::fclose(in);
    // Closing flushes the message to the file, which is then read back by name.
    std::fclose(err);
    std::fclose(full);
    EXPECT_EQ(read_whole_file(dir.file("err")),
              "tarvo censor: standard output: cannot write: No space left on device\n");
}
#endif

}  // namespace

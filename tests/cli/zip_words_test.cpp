// tarvo zip / unzip against cpp_zip and cpp_unzip, and the word-list
// commands against the sensitive_ exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/tool_runner.h"
#include "support/temp_dir.h"
#include "tarvo/tarvo.h"

namespace {

using tarvo_test::random_bytes;
using tarvo_test::read_whole_file;
using tarvo_test::run_tool;
using tarvo_test::take_block;
using tarvo_test::temp_dir;
using tarvo_test::write_file;

TEST(Zip, PayloadsRoundTripWithTheLibraryAtEveryLevel) {
    temp_dir dir;
    // Random bytes that hardly compress, followed by a run that compresses very well, so one
    // payload covers both kinds of data.
    const std::string plain = random_bytes(70000, 7) + std::string(50000, 'a');
    write_file(dir.file("plain"), plain);
    for (const char* level : {"-1", "0", "1", "9"}) {
        const auto zipped = run_tool({"zip", dir.file("plain"), dir.file("z"), "--level", level});
        ASSERT_EQ(zipped.status, 0) << zipped.err;
        const std::string payload = read_whole_file(dir.file("z"));
        // One block serves both library calls in each round. take_block frees and clears it after
        // the first, so cpp_zip below starts from an empty one.
        mem_block out{nullptr, 0, 0};
        ASSERT_EQ(cpp_unzip(payload.data(), static_cast<int32_t>(payload.size()), &out), TARVO_OK);
        EXPECT_EQ(take_block(out), plain) << level;

        // And the other way: what cpp_zip makes, the tool takes apart.
        ASSERT_EQ(cpp_zip(plain.data(), static_cast<int32_t>(plain.size()), std::stoi(level), &out),
                  TARVO_OK);
        write_file(dir.file("lib.z"), take_block(out));
        const auto unzipped = run_tool({"unzip", dir.file("lib.z"), "-"});
        ASSERT_EQ(unzipped.status, 0) << unzipped.err;
        EXPECT_EQ(unzipped.out, plain) << level;
    }
}

TEST(Zip, StandardInputToStandardOutput) {
    // Carriage returns and the byte 0x1A would be changed or taken as the end of input by
    // text-mode streams on Windows, so they show that the tool's standard streams are binary.
    const std::string plain = "line\r\nother\n\x1a\0end" + random_bytes(600, 8);
    const auto zipped = run_tool({"zip", "-", "-"}, plain);
    ASSERT_EQ(zipped.status, 0) << zipped.err;
    // The first byte of a zlib header for deflate with a 32 KiB window. A payload that only the
    // tool itself could read back would not be enough.
    EXPECT_EQ(static_cast<uint8_t>(zipped.out[0]), 0x78);
    const auto back = run_tool({"unzip", "-", "-"}, zipped.out);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, plain);
}

// Every kind of probable mistake, once, with the line the check prints.
TEST(WordsCheck, ReportsEachKindOfMistake) {
    temp_dir dir;
    const std::string list =
        "\xEF\xBB\xBF"     // a byte-order mark at the start is fine
        "ab;cd;"           // 3..8
        ";"                // 9: an empty piece
        "ab;"              // 10: a repeat
        " lead;"           // 13
        "trail\t;"         // 19
        "cr\r\n;"          // 26
        "x\xEF\xBB\xBFy;"  // 31
        "cut\xE4\xB8;"     // 37: a three-byte character with two bytes
        "ok;";             // nothing after the last separator is fine
    write_file(dir.file("words.txt"), list);
    const auto result = run_tool({"words", "check", dir.file("words.txt")});
    EXPECT_EQ(result.status, 1);
    const std::string name = dir.file("words.txt");
    // Each line is searched for by itself, so their order is not checked. The cut character is
    // reported twice: as bytes that are not UTF-8 at byte 40, where E4 stands, and as part of word
    // 8, which starts at byte 37. Word numbers leave out the empty piece, so the second "ab" is
    // word 3.
    for (const char* line : {
             ": byte 9: empty piece\n",
             ": byte 10: word 3 \"ab\" repeats word 1\n",
             ": byte 13: word 4 \" lead\" starts with a blank\n",
             ": byte 19: word 5 \"trail\\t\" ends with a blank\n",
             ": byte 26: word 6 \"cr\\r\\n\" holds a line break, which is part of the word (one "
             "word a line? 'tarvo words pack --lines' takes such a list)\n",
             ": byte 40: not UTF-8 (2 such bytes) near "
             "\"\\r\\n;x\xEF\xBB\xBFy;cut\\xE4\\xB8;ok;\"\n",
             ": byte 31: word 7 \"x\xEF\xBB\xBFy\" holds a byte-order mark, which is part of the "
             "word\n",
             ": byte 37: word 8 \"cut\\xE4\\xB8\" ends in a cut-short character: it never "
             "matches\n",
         }) {
        EXPECT_NE(result.out.find(name + line), std::string::npos) << line << result.out;
    }
    // One line for each of the eight mistakes and one with the counts, so an extra or repeated
    // report fails here.
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 9) << result.out;
    // 9 pieces, 7 words that can match (the cut one never ends a word).
    EXPECT_NE(result.out.find(name + ": 9 words (7 distinct), 30 characters, "), std::string::npos)
        << result.out;
    EXPECT_EQ(result.err, "tarvo words check: " + name + ": 8 entries look like mistakes\n");
}

TEST(WordsCheck, ACleanListPassesWithTheLoadersCounts) {
    temp_dir dir;
    // "ab" is a prefix of "abc": 4 nodes with the root, plus "x\xC3\xA9" (2 more
    // nodes, one of them a two-byte character).
    write_file(dir.file("w"), "ab;abc;x\xC3\xA9");
    // The words have 2, 3 and 2 characters, which makes 7. The 10 bytes also include the two
    // separators and the second byte of the last character.
    const auto result = run_tool({"words", "check", dir.file("w")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(
        result.out,
        dir.file("w") + ": 3 words (3 distinct), 7 characters, 6 dictionary nodes, 10 bytes\n");
    const auto piped = run_tool({"words", "check", "-"}, read_whole_file(dir.file("w")));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out,
              "standard input: 3 words (3 distinct), 7 characters, 6 dictionary nodes, 10 bytes\n");
}

TEST(WordsPack, AGameLoadsThePackedListWithUnzip) {
    temp_dir dir;
    write_file(dir.file("w"),
               "\xEF\xBB\xBF"
               "bad;\xE5\x9D\x8F\xE8\x9B\x8B");
    ASSERT_EQ(run_tool({"words", "pack", dir.file("w"), dir.file("w.z")}).status, 0);
    sensitive_handle* h = sensitive_read_file(dir.file("w.z").c_str(), 1);
    // ASSERT, because the calls below need a loaded list.
    ASSERT_NE(h, nullptr);
    // A match may have other characters between its letters, and the length is given in bytes: the
    // second text is 3 + 1 + 3 = 7. The letters must still come in the word's order, which is why
    // "dab" is not found.
    EXPECT_TRUE(sensitive_find(h, "b-a-d", 5));
    EXPECT_TRUE(sensitive_find(h,
                               "\xE5\x9D\x8F"
                               "x"
                               "\xE8\x9B\x8B",
                               7));
    EXPECT_FALSE(sensitive_find(h, "dab", 3));
    sensitive_dispose(h);

    const auto checked = run_tool({"words", "check", "--zip", dir.file("w.z")});
    EXPECT_EQ(checked.status, 0) << checked.err;
    // Three letters and two three-byte characters make 5. The byte-order mark at the start of the
    // source list is not counted.
    EXPECT_NE(checked.out.find(": 2 words (2 distinct), 5 characters, "), std::string::npos)
        << checked.out;
}

TEST(Censor, MasksTextsAndStandardInputLikeTheLibrary) {
    temp_dir dir;
    write_file(dir.file("w"), "ab;\xE5\x9D\x8F\xE8\x9B\x8B");
    // With "ab" in the list, the first text matches across its gaps: both a's before the b are
    // masked along with it, and the "ad" after it stays. "ba" has the letters in the wrong order.
    // In the last text each three-byte character becomes a single star.
    auto result =
        run_tool({"censor", dir.file("w"), "a cat is bad", "ba", "\xE5\x9D\x8Fz\xE8\x9B\x8B"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "* c*t is *ad\nba\n*z*\n");
    // Each input line is matched by itself and written with a plain newline: the carriage return
    // is gone, and the last line gains the newline it lacked.
    result = run_tool({"censor", dir.file("w")}, "aab\r\nnothing\nlast a, b");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "***\nnothing\nl*st *, *\n");

    ASSERT_EQ(run_tool({"words", "pack", dir.file("w"), dir.file("w.z")}).status, 0);
    // The packed list has to mask just as the plain one does, and the x's between the letters stay
    // visible.
    result = run_tool({"censor", "-z", dir.file("w.z"), "xaxbx"});
    EXPECT_EQ(result.out, "x*x*x\n");
}

}  // namespace

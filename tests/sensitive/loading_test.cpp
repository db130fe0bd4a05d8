// Word-list loading: the list format, the three loaders with their
// decompression step, their log records and failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sensitive/filter_helpers.h"
#include "support/log_capture.h"
#include "support/payload.h"
#include "support/temp_dir.h"

namespace {

using tarvo_test::compressed;
using tarvo_test::has_word;
using tarvo_test::load_list;
using tarvo_test::log_capture;
using tarvo_test::record_parts;
using tarvo_test::split_record;

// These paths are compared whole with the file part of each log record, so moving one of the
// sources means changing its path here too.
const char* const filter_source = "src/sensitive/sensitive_filter.cpp";
const char* const export_source = "src/unity_sensitive.cpp";

// Splits the captured records in the order they were logged, which the tests below rely on. The
// parts own their strings, so a result stays usable after log.clear().
std::vector<record_parts> parts_of(const log_capture& log) {
    std::vector<record_parts> parts;
    for (const tarvo_test::log_record& r : log.records())
        parts.push_back(split_record(r.text, r.level));
    return parts;
}

// split_record has already cut the "[ERROR]" tag and the location line, so message is only the
// text between them. The checks are EXPECT, not ASSERT, so one wrong record shows all its
// differing parts at once.
void expect_record(const record_parts& got, const std::string& message, const char* function,
                   const char* file) {
    EXPECT_EQ(got.level, TARVO_LOG_ERROR);
    EXPECT_EQ(got.message, message);
    EXPECT_EQ(got.function, function);
    EXPECT_EQ(got.file, file);
}

// One list and the dictionary it must give. A shared beginning shares its nodes: "ab;abc" makes
// the root, a, ab and abc, so nodes is 4.
struct list_case {
    const char* name;
    std::string list;
    std::vector<std::string> words;      // whole words of the dictionary
    // has_word is false for two reasons, and both occur here: after "ab;cd" the path "a" reaches a
    // node that ends no word, while "abcd" leaves the tree after "ab".
    std::vector<std::string> not_words;  // paths that are not word ends
    size_t nodes;                        // root included
};

class ListFormat : public ::testing::TestWithParam<list_case> {};

// The words and not_words checks look only at the paths they name; the node count catches a stray
// extra path that neither list mentions.
TEST_P(ListFormat, BuildsExactlyTheseWords) {
    const list_case& c = GetParam();
    auto filter = load_list(c.list);
    ASSERT_NE(filter, nullptr);
    for (const std::string& w : c.words) EXPECT_TRUE(has_word(filter.get(), w)) << w;
    for (const std::string& w : c.not_words) EXPECT_FALSE(has_word(filter.get(), w)) << w;
    EXPECT_EQ(filter->filter.root.node_count(), c.nodes);
    // has_word answers false for an empty word whatever the root holds, so the root's own end flag
    // has to be read directly. An empty piece taken for a word would set it.
    EXPECT_FALSE(filter->filter.root.node(tarvo::trie::root).is_end);
}

// A word with a cut last character still leaves its nodes behind, only without an end: "ab" + E4
// B8, then "cd", gives the root, a, b, the cut character, c and d, hence 6. The case names become
// test names, so they must be unique and made of letters, digits and underscores. Literals are
// split after a hex escape because a following a, b or c would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    cases, ListFormat,
    ::testing::Values(
        list_case{"two_words", "ab;cd", {"ab", "cd"}, {"a", "c", "abcd"}, 5},
        list_case{"empty_pieces_skipped", ";ab;;cd;", {"ab", "cd"}, {"a"}, 5},
        list_case{"only_a_separator", ";", {}, {}, 1}, list_case{"nothing", "", {}, {}, 1},
        list_case{"byte_order_mark_skipped",
                  "\xEF\xBB\xBF"
                  "ab",
                  {"ab"},
                  {"\xEF\xBB\xBF"
                   "ab"},
                  3},
        list_case{"byte_order_mark_alone", "\xEF\xBB\xBF", {}, {}, 1},
        list_case{"byte_order_mark_elsewhere_is_a_character",
                  "ab;\xEF\xBB\xBF"
                  "c",
                  {"ab",
                   "\xEF\xBB\xBF"
                   "c"},
                  {"c"},
                  5},
        list_case{"line_breaks_are_bytes", "ab\r\ncd", {"ab\r\ncd"}, {"ab", "cd"}, 7},
        list_case{"blanks_are_kept", "ab ; cd", {"ab ", " cd"}, {"ab", "cd"}, 7},
        list_case{"prefix_after", "ab;abc", {"ab", "abc"}, {"a"}, 4},
        list_case{"prefix_before", "abc;ab", {"ab", "abc"}, {"a"}, 4},
        list_case{"duplicates", "ab;ab", {"ab"}, {"a"}, 3},
        list_case{"case_differs", "AB;ab", {"AB", "ab"}, {}, 5},
        list_case{"multi_byte",
                  "\xE4\xB8\xAD\xE6\x96\x87;\xC3\xA9",
                  {"\xE4\xB8\xAD\xE6\x96\x87", "\xC3\xA9"},
                  {"\xE4\xB8\xAD"},
                  4},
        // The last character of "ab" + E4 B8 is cut by the separator.
        list_case{"cut_by_separator", "ab\xE4\xB8;cd", {"cd"}, {"ab", "ab\xE4\xB8"}, 6},
        list_case{"cut_by_end_of_list", "cd;ab\xF0", {"cd"}, {"ab", "ab\xF0"}, 6},
        // A separator inside a would-be character still separates.
        list_case{"separator_wins_over_lead_byte", "a\xE4;b", {"b"}, {"a", "a\xE4"}, 4}),
    [](const ::testing::TestParamInfo<list_case>& info) { return std::string(info.param.name); });

// The dictionary is sized beforehand from the lead bytes of the list; a
// character led by a stray continuation byte is not counted, so a list of
// many of them outgrows that guess, and its table of edges grows several
// times from a size that is no power of two.
TEST(Loading, AListPastItsGuessedSizeKeepsEveryWord) {
    // The first word is 62 different ASCII characters, one node each; it has no separator before
    // it, so the first 62 bytes give it back later.
    std::string list = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::vector<std::string> words;
    for (int i = 0; i < 1000; ++i) {
        // Each word is two characters of two bytes, each led by a stray continuation byte. The
        // pair i % 64 and i / 64 differs for every i, so no word repeats: i = 130 gives 80 82 81
        // 82. All bytes are 0x80 or above, so none can be taken for a separator.
        words.push_back(std::string("\x80") + static_cast<char>(0x80 + i % 64) + "\x81" +
                        static_cast<char>(0x80 + i / 64));
        list += ";" + words.back();
    }
    auto filter = load_list(list);
    ASSERT_NE(filter, nullptr);
    EXPECT_TRUE(has_word(filter.get(), list.substr(0, 62)));
    for (const std::string& w : words) EXPECT_TRUE(has_word(filter.get(), w)) << w;
    // The first character alone is a node with children but no word end.
    EXPECT_FALSE(has_word(filter.get(), words[0].substr(0, 2)));
    // This is the second character of the first 64 words but never a first one, so an edge must be
    // looked up by its parent node as well as by its character.
    EXPECT_FALSE(has_word(filter.get(), "\x81\x80"));
    // The root, the ASCII word's 62, the 64 first characters and the 1000
    // words' ends.
    EXPECT_EQ(filter->filter.root.node_count(), 1u + 62 + 64 + 1000);
}

TEST(Loading, MemCopiesTheBytesAndUnzipsOnRequest) {
    std::string list = "ab;cd";
    auto plain = load_list(list);
    list[0] = 'x';  // the host's bytes are not used after the call
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(has_word(plain.get(), "ab"));

    // The byte order mark is inside the payload, so finding "ab" shows that the mark is skipped
    // after unzipping.
    const std::string packed = compressed(
        "\xEF\xBB\xBF"
        "ab;cd");
    auto unzipped = load_list(packed, true);
    ASSERT_NE(unzipped, nullptr);
    EXPECT_TRUE(has_word(unzipped.get(), "ab"));
    EXPECT_TRUE(has_word(unzipped.get(), "cd"));

    // Without unzip a payload is just bytes: no detection.
    auto raw = load_list(packed, false);
    ASSERT_NE(raw, nullptr);
    EXPECT_FALSE(has_word(raw.get(), "ab"));
    // The raw bytes up to the first ';' (or all of them, if there is none) form the first word, so
    // a text of just those bytes must match. This counts on that piece being non-empty and ending
    // in a whole character, which a different payload might not give.
    EXPECT_TRUE(tarvo_test::find_exact(raw.get(), packed.substr(0, packed.find(';'))));
}

TEST(Loading, MemFailuresLeaveNoFilter) {
    log_capture log;
    EXPECT_EQ(load_list("ab;cd", true), nullptr);
    const auto records = parts_of(log);
    ASSERT_EQ(records.size(), 1u);
    expect_record(records[0], "unzip mem fail: -520", "read_mem", filter_source);

    log.clear();
    // An empty block fails when unzip is asked for, whereas without unzip, further down, it loads
    // as an empty list.
    EXPECT_EQ(load_list("", true), nullptr);
    ASSERT_EQ(parts_of(log).size(), 1u);
    expect_record(parts_of(log)[0], "unzip mem fail: -520", "read_mem", filter_source);

    // Negative lengths and a null pointer with bytes are refused unread.
    log.clear();
    // A real byte stands behind the negative lengths, so only the length can be the reason for the
    // refusal.
    uint8_t byte = 'a';
    for (mem_block bad :
         {mem_block{&byte, -1, 0}, mem_block{&byte, INT32_MIN, 0}, mem_block{nullptr, 5, 0}}) {
        EXPECT_EQ(sensitive_read_mem(bad, 0), nullptr);
        EXPECT_EQ(sensitive_read_mem(bad, 1), nullptr);
    }
    // The calls with unzip set would have logged an unzip failure had they got that far, so an
    // empty log shows the refusal comes first.
    EXPECT_TRUE(log.records().empty());

    // No bytes at all is an empty list, not a failure.
    tarvo_test::filter_ptr empty(sensitive_read_mem(mem_block{nullptr, 0, 0}, 0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->filter.root.node_count(), 1u);
    EXPECT_FALSE(tarvo_test::find_exact(empty.get(), "ab"));
    // Called directly because unique_ptr does not run its deleter on a null pointer, so the
    // helpers never make this call.
    sensitive_dispose(nullptr);
}

TEST(Loading, MissingFileLogsTheToolTheFilterAndTheExportInOrder) {
    tarvo_test::temp_dir dir;
    const std::string normalized = dir.file("missing.txt");
    // The tool reports the path it tried to open, the loaders the host's.
    const std::string with_backslash = dir.path().generic_string() + "\\missing.txt";
    log_capture log;
    for (const std::string& path : {normalized, with_backslash}) {
        // The read fails before any unzipping, so both flags must give the same three records,
        // from the innermost function outwards.
        for (uint8_t unzip : {0, 1}) {
            log.clear();
            EXPECT_EQ(sensitive_read_file(path.c_str(), unzip), nullptr);
            const auto records = parts_of(log);
            ASSERT_EQ(records.size(), 3u);
            expect_record(records[0], "read file " + normalized + " fail", "read_file",
                          "src/tools/file_tools.cpp");
            expect_record(records[1], "read file " + path + " fail: -511", "read_file",
                          filter_source);
            expect_record(records[2], path + " read file fail", "sensitive_read_file",
                          export_source);
        }
    }
}

// The tool reports the root and the relative path joined by "/", while the filter and the export
// keep them apart with " / ".
TEST(Loading, MissingAssetLogsTheToolTheFilterAndTheExportInOrder) {
    tarvo_test::temp_dir dir;
    const std::string root = dir.path().generic_string();
    log_capture log;
    EXPECT_EQ(sensitive_read_asset(root.c_str(), "sub/missing.txt", 1), nullptr);
    const auto records = parts_of(log);
    ASSERT_EQ(records.size(), 3u);
    expect_record(records[0], "read file " + root + "/sub/missing.txt fail", "read_file",
                  "src/tools/file_tools.cpp");
    expect_record(records[1], "read asset " + root + " / sub/missing.txt fail: -511", "read_asset",
                  filter_source);
    expect_record(records[2], root + " / sub/missing.txt read asset fail", "sensitive_read_asset",
                  export_source);
}

TEST(Loading, FileAndAssetReadParseAndUnzip) {
    tarvo_test::temp_dir dir;
    const std::string list =
        "\xEF\xBB\xBF"
        "ab;cd";
    tarvo_test::write_file(dir.file("plain.txt"), list);
    tarvo_test::write_file(dir.file("packed.bin"), compressed(list));
    const std::string root = dir.path().generic_string();

    tarvo_test::filter_ptr from_file(sensitive_read_file(dir.file("plain.txt").c_str(), 0));
    tarvo_test::filter_ptr from_packed(sensitive_read_file(dir.file("packed.bin").c_str(), 1));
    tarvo_test::filter_ptr from_asset(sensitive_read_asset(root.c_str(), "plain.txt", 0));
    tarvo_test::filter_ptr from_packed_asset(sensitive_read_asset(root.c_str(), "packed.bin", 1));
    // The list holds pointers because a unique_ptr cannot be copied into an initializer list.
    for (const auto* filter : {&from_file, &from_packed, &from_asset, &from_packed_asset}) {
        ASSERT_NE(*filter, nullptr);
        EXPECT_TRUE(has_word(filter->get(), "ab"));
        EXPECT_TRUE(has_word(filter->get(), "cd"));
        // The root, a, b, c and d: a byte order mark kept by any of the four ways would add a
        // node.
        EXPECT_EQ((*filter)->filter.root.node_count(), 5u);
    }

    // An existing file without bytes is an empty list with only the root, unlike a missing file,
    // which gives no filter.
    tarvo_test::write_file(dir.file("empty.txt"), "");
    tarvo_test::filter_ptr empty(sensitive_read_file(dir.file("empty.txt").c_str(), 0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->filter.root.node_count(), 1u);
}

// The read itself succeeds here, so the file tool logs nothing and two records remain instead of
// the three for a missing file.
TEST(Loading, UnzipFailureOfAFileOrAssetLogsTheFilterThenTheExport) {
    tarvo_test::temp_dir dir;
    const std::string path = dir.file("plain.txt");
    tarvo_test::write_file(path, "ab;cd");
    const std::string root = dir.path().generic_string();
    log_capture log;

    EXPECT_EQ(sensitive_read_file(path.c_str(), 1), nullptr);
    auto records = parts_of(log);
    ASSERT_EQ(records.size(), 2u);
    expect_record(records[0], "unzip file " + path + " fail: -520", "read_file", filter_source);
    expect_record(records[1], path + " read file fail", "sensitive_read_file", export_source);

    log.clear();
    EXPECT_EQ(sensitive_read_asset(root.c_str(), "plain.txt", 1), nullptr);
    records = parts_of(log);
    ASSERT_EQ(records.size(), 2u);
    expect_record(records[0], "unzip asset " + root + " / plain.txt fail: -520", "read_asset",
                  filter_source);
    expect_record(records[1], root + " / plain.txt read asset fail", "sensitive_read_asset",
                  export_source);
}

// A null path gives no filter and no record, unlike a missing file; for assets each of the two
// arguments is tried as the null one.
TEST(Loading, NullPathsAreRefusedWithoutARecord) {
    log_capture log;
    EXPECT_EQ(sensitive_read_file(nullptr, 0), nullptr);
    EXPECT_EQ(sensitive_read_asset(nullptr, "a", 0), nullptr);
    EXPECT_EQ(sensitive_read_asset("a", nullptr, 0), nullptr);
    EXPECT_TRUE(log.records().empty());
}

}  // namespace

// Finding and censoring: the cases that pin down the matching rule, the
// empty and negative texts, characters cut by the end of the text, and
// very long words and texts.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sensitive/filter_helpers.h"
#include "support/platform_limits.h"

namespace {

using tarvo_test::censor_exact;
using tarvo_test::censored;
using tarvo_test::find_exact;
using tarvo_test::load_list;

// Three-byte characters.
const std::string zhong = "\xE4\xB8\xAD";  // X
const std::string zi = "\xE5\xAD\x97";     // Z
const std::string wen = "\xE6\x96\x87";    // Y

struct match_case {
    const char* name;
    std::string list;
    std::string text;
    bool masked;           // false: text, length and the byte after untouched
    std::string expected;  // when masked: the text afterwards
};

class MatchTable : public ::testing::TestWithParam<match_case> {};

TEST_P(MatchTable, FindAndCensor) {
    const match_case& c = GetParam();
    auto filter = load_list(c.list);
    ASSERT_NE(filter, nullptr);
    tarvo_test::expect_outcome(filter.get(), c.text, c.masked, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    cases, MatchTable,
    ::testing::Values(
        match_case{"gap", "ab", "a-b", true, "*-*"},
        match_case{"long_gap", "ab", "axxb", true, "*xx*"},
        match_case{"wrong_order", "ab", "ba", false, ""},
        match_case{"two_starts_share_an_end", "ab", "aab", true, "***"},
        match_case{"a_after_the_last_b_stays", "ab", "a cat is bad", true, "* c*t is *ad"},
        match_case{"prefix_word_and_longer_word", "ab;abc", "abxc", true, "**x*"},
        match_case{"prefix_word_alone", "ab;abc", "ab", true, "**"},
        match_case{"longer_word_does_not_fit", "abc", "abab", false, ""},
        match_case{"repeated_character", "aa", "aaa", true, "***"},
        match_case{"one_character_word", "x", "xax x", true, "*a* *"},
        match_case{"every_laying_counts", "aba", "abba", true, "****"},
        match_case{"one_character_prefix_word", "a;ab", "ba", true, "b*"},
        match_case{"three_byte_words_shrink", zhong + wen, zhong + zi + wen, true, "*" + zi + "*"},
        match_case{"three_byte_wrong_order", zhong + wen, wen + zhong, false, ""},
        match_case{"mixed_widths",
                   "a\xC3\xA9"
                   "b",
                   "xa\xC3\xA9y\xF0\x9F\x98\x80"
                   "b",
                   true, "x**y\xF0\x9F\x98\x80*"},
        match_case{"four_byte_word", "\xF0\x9F\x98\x80",
                   "a\xF0\x9F\x98\x80"
                   "b",
                   true, "a*b"},
        match_case{"case_is_kept", "AB", "ab", false, ""},
        match_case{"empty_dictionary", "", "abc", false, ""},
        match_case{"separators_only", ";;", "a;b", false, ""},
        // A stray continuation byte starts a two-byte character.
        match_case{"stray_continuation_byte", "\x80x", "\x80xa", true, "*a"},
        match_case{"stray_byte_swallows_next", "x",
                   "\x80x"
                   "x",
                   true, "\x80x*"},
        // An invalid lead byte is never resynchronised: E4 takes "bc" along.
        match_case{"lead_byte_takes_its_bytes", "ab",
                   "a\xE4"
                   "bcb",
                   true,
                   "*\xE4"
                   "bc*"},
        // The last character is cut by the end of the text: kept, not read past.
        match_case{"cut_last_character_kept", "ab", "ab\xE4\xB8", true, "**\xE4\xB8"},
        match_case{"cut_last_character_alone", "ab", "\xF0\x9F", false, ""},
        // A word whose last character is cut by its separator never matches,
        // not even the same cut character at the end of a text.
        match_case{"cut_word_never_ends", "a\xE4;b", "ba\xE4", true, "*a\xE4"}),
    [](const ::testing::TestParamInfo<match_case>& info) { return std::string(info.param.name); });

TEST(Matching, EmptyNullAndNegativeTextsChangeNothing) {
    auto filter = load_list("a");
    ASSERT_NE(filter, nullptr);
    char text[] = "aaa#";
    for (int32_t length : {0, -1, -100, INT32_MIN}) {
        EXPECT_FALSE(sensitive_find(filter.get(), text, length));
        int32_t stored = length;
        sensitive_censor(filter.get(), text, &stored);
        EXPECT_EQ(stored, length);
        EXPECT_STREQ(text, "aaa#");
        sensitive_exclude(filter.get(), text, length);
        EXPECT_TRUE(filter->filter.excluded.empty());
    }
    int32_t three = 3;
    EXPECT_FALSE(sensitive_find(filter.get(), nullptr, 3));
    sensitive_censor(filter.get(), nullptr, &three);
    EXPECT_EQ(three, 3);
    sensitive_censor(filter.get(), text, nullptr);
    EXPECT_STREQ(text, "aaa#");

    EXPECT_FALSE(sensitive_find(nullptr, text, 3));
    sensitive_censor(nullptr, text, &three);
    sensitive_exclude(nullptr, text, 3);
    sensitive_setmode(nullptr, 5);
    EXPECT_EQ(three, 3);
    EXPECT_STREQ(text, "aaa#");
}

// No word of a list can end in a cut character, so only a hash collision
// could match one; a dictionary built by hand stands in for the collision.
TEST(Matching, MaskedCutCharacterBecomesOneStarAndNothingPastTheEndMoves) {
    tarvo::sensitive_filter filter;
    const uint32_t a = filter.root.add_child(tarvo::trie::root, tarvo_test::hash_of("a"));
    const uint32_t cut = filter.root.add_child(a, tarvo_test::hash_of("\xE4\xB8"));
    filter.root.set_end(cut);
    filter.root.seal();

    std::vector<uint8_t> buffer = {'a', 'x', 0xE4, 0xB8, '#', '#'};
    EXPECT_TRUE(filter.find(buffer.data(), 4));
    int32_t length = 4;
    filter.censor(buffer.data(), &length);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "*x*");
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(buffer[4], '#');
    EXPECT_EQ(buffer[5], '#');
}

// Masking a three-byte character shifts the rest of the text two bytes
// toward the start, and each further one two more: runs of every length
// around the copy widths move intact, overlapping their old place.
TEST(Matching, RunsBetweenMaskedCharactersMoveIntact) {
    const std::string x = "\xE4\xB8\x82";
    auto filter = load_list(x + x);
    ASSERT_NE(filter, nullptr);
    for (size_t n = 0; n <= 140; ++n) {
        std::string run;
        for (size_t i = 0; i < n; ++i) run += static_cast<char>('a' + (i * 7) % 26);
        const censored got = censor_exact(filter.get(), x + run + x + run + x + run);
        const std::string expected = "*" + run + "*" + run + "*" + run;
        ASSERT_EQ(got.length, static_cast<int32_t>(expected.size())) << n;
        ASSERT_EQ(got.buffer.substr(0, expected.size() + 1), expected + '\0') << n;
    }
}

TEST(Matching, ModeAndExclusionsAreStoredAndOtherModesMatchAsLoaded) {
    auto filter = load_list("ab");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->filter.mode, 2);
    sensitive_setmode(filter.get(), -7);
    EXPECT_EQ(filter->filter.mode, -7);

    const std::string chars = "a" + zhong + "a-";
    sensitive_exclude(filter.get(), chars.data(), static_cast<int32_t>(chars.size()));
    sensitive_exclude(filter.get(), "-", 1);
    const std::unordered_set<uint64_t> expected = {
        tarvo_test::hash_of("a"), tarvo_test::hash_of(zhong), tarvo_test::hash_of("-")};
    EXPECT_EQ(filter->filter.excluded, expected);

    EXPECT_TRUE(find_exact(filter.get(), "a-b"));
    const censored result = censor_exact(filter.get(), "a-b");
    EXPECT_EQ(result.buffer.substr(0, 4), std::string("*-*\0", 4));
}

// The exhaustive walk never finishes on these; the scan must, and must
// neither recurse nor hold the text's length in stack frames.
TEST(Matching, RepeatedCharactersAndAMillionCharacterWord) {
    auto eight = load_list("aaaaaaaa");
    ASSERT_NE(eight, nullptr);
    const std::string many(2000, 'a');
    EXPECT_TRUE(find_exact(eight.get(), many));
    censored result = censor_exact(eight.get(), many);
    EXPECT_EQ(result.length, 2000);
    EXPECT_EQ(result.buffer, std::string(2000, '*') + '\0');
    EXPECT_FALSE(find_exact(eight.get(), std::string(7, 'a') + "bbbbbbbbbb"));

    const std::string million(1000000, 'a');
    auto huge = load_list(million);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->filter.root.node_count(), 1000001u);
    EXPECT_TRUE(sensitive_find(huge.get(), million.data(), 1000000));
    std::string text = million;  // and the byte after it
    int32_t length = 1000000;
    sensitive_censor(huge.get(), &text[0], &length);
    EXPECT_EQ(length, 1000000);
    EXPECT_EQ(text.find_first_not_of('*'), std::string::npos);  // all masked
}

TEST(Matching, ConcurrentFindAndCensorOnOneFilter) {
    TARVO_SKIP_WITHOUT_THREADS();
    auto filter = load_list("ab;" + zhong + wen + ";xyz;q");
    ASSERT_NE(filter, nullptr);
    const std::vector<std::string> texts = {
        "a cat is bad", zhong + zi + wen, "nothing here", "x-y-z and q", "ba", "abxc" + zhong};
    std::vector<censored> expected;
    std::vector<bool> expected_find;
    for (const std::string& t : texts) {
        expected.push_back(censor_exact(filter.get(), t));
        expected_find.push_back(find_exact(filter.get(), t));
    }

    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                const size_t i = static_cast<size_t>(round + t) % texts.size();
                if (find_exact(filter.get(), texts[i]) != expected_find[i]) ++failures[t];
                const censored got = censor_exact(filter.get(), texts[i]);
                if (got.length != expected[i].length ||
                    got.buffer.compare(0, static_cast<size_t>(got.length) + 1, expected[i].buffer,
                                       0, static_cast<size_t>(got.length) + 1) != 0) {
                    ++failures[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace

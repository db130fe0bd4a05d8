// Matching modes 0 (contiguous) and 1 (gaps of excluded characters only):
// a table of cases, and the filter against an independent per-position
// walk on random lists and texts.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "sensitive/filter_helpers.h"
#include "sensitive/gap_reference.h"

namespace {

using tarvo_test::censor_exact;
using tarvo_test::censored;
using tarvo_test::find_exact;
using tarvo_test::load_list;

// Each of these is one character of three bytes, and a masked character becomes a single star, so
// every one that is masked shortens the text by two bytes.
const std::string zhong = "\xE4\xB8\xAD";
const std::string wen = "\xE6\x96\x87";
const std::string shuo = "\xE8\xAF\xB4";

struct mode_case {
    const char* name;
    int32_t mode;
    // The characters are run together with no separator, so " -" excludes both the blank and the
    // dash.
    std::string excluded;
    std::string list;
    std::string text;
    bool masked;           // false: text, length and the byte after untouched
    std::string expected;  // when masked: the text afterwards
};

// Holds no state of its own. Each row loads a fresh filter, so exclusions and mode cannot carry
// over from one row to the next.
class ModeTable : public ::testing::TestWithParam<mode_case> {};

TEST_P(ModeTable, FindAndCensor) {
    const mode_case& c = GetParam();
    auto filter = load_list(c.list);
    ASSERT_NE(filter, nullptr);
    sensitive_exclude(filter.get(), c.excluded.data(), static_cast<int32_t>(c.excluded.size()));
    sensitive_setmode(filter.get(), c.mode);
    tarvo_test::expect_outcome(filter.get(), c.text, c.masked, c.expected);
}

// In mode 0 the characters of an occurrence must be direct neighbours, and the masked set is the
// union of all occurrences. "aa" occurs in "aaa" at 0-1 and at 1-2, so all three are masked. With
// "ab;abc" on "abxc" only "ab" fits, because x cuts off the c, giving "**xc"; a mode that allows
// any gap would mask that c too. The last row shows that mode 1 with nothing excluded behaves the
// same way.
INSTANTIATE_TEST_SUITE_P(
    contiguous, ModeTable,
    ::testing::Values(
        mode_case{"gap_breaks", 0, "", "ab", "a-b", false, ""},
        mode_case{"exclusions_ignored", 0, " -", "bad", "b-a-d", false, ""},
        mode_case{"inside_a_text", 0, "", "ab", "xaby", true, "x**y"},
        mode_case{"every_occurrence", 0, "", "ab", "ab ab", true, "** **"},
        mode_case{"overlapping", 0, "", "aa", "aaa", true, "***"},
        mode_case{"overlapping_words", 0, "", "abc;cd", "abcd", true, "****"},
        mode_case{"prefix_and_longer", 0, "", "ab;abc", "abxc", true, "**xc"},
        mode_case{"longer_word_whole", 0, "", "ab;abc", "abc", true, "***"},
        mode_case{"one_letter_short", 0, "", "abc", "abab", false, ""},
        mode_case{"real_chat", 0, "", "heck", "what the heck is this", true,
                  "what the **** is this"},
        mode_case{"multi_byte_shrinks", 0, "", zhong + wen, shuo + zhong + wen + "!", true,
                  shuo + "**!"},
        mode_case{"multi_byte_apart", 0, "", zhong + wen, zhong + shuo + wen, false, ""},
        mode_case{"clipped_last_character_kept", 0, "", "ab", "ab\xE4\xB8", true, "**\xE4\xB8"},
        mode_case{"clipped_last_character_breaks", 0, "", "a\xE4\xB8\xAD", "a\xE4\xB8", false, ""},
        mode_case{"mode_1_without_exclusions", 1, "", "ab", "a b", false, ""}));

// In mode 1 two neighbouring characters of a word may be separated by excluded characters only,
// and those stay unmasked unless some occurrence uses them as its own. For the word "a-b" on
// "a--b", either dash can be the word's while the other is the gap, so the union masks both. In "a
// b a" the last a has no b after it and therefore stays.
INSTANTIATE_TEST_SUITE_P(
    excluded_gaps, ModeTable,
    ::testing::Values(
        mode_case{"dashes", 1, " -", "bad", "b-a-d", true, "*-*-*"},
        mode_case{"blanks", 1, " -", "bad", "b a d", true, "* * *"},
        mode_case{"long_gap", 1, " -", "bad", "b - a  d", true, "* - *  *"},
        mode_case{"other_character_breaks", 1, " -", "bad", "b-x-a-d", false, ""},
        mode_case{"neighbours_untouched", 1, " ", "heck", "what the heck is this", true,
                  "what the **** is this"},
        mode_case{"excluded_at_both_ends", 1, " -", "bad", " -bad- ", true, " -***- "},
        mode_case{"excluded_between_occurrences", 1, " -", "ab", "ab - a b", true, "** - * *"},
        mode_case{"occurrence_ends_before_a_later_start", 1, " ", "ab", "a b a", true, "* * a"},
        mode_case{"prefix_and_longer", 1, " ", "ab;abc", "a b x c", true, "* * x c"},
        mode_case{"overlapping", 1, " ", "aa", "a a a", true, "* * *"},
        mode_case{"multi_byte_excluded", 1, "\xE3\x80\x80", zhong + wen,
                  zhong + "\xE3\x80\x80" + wen, true, "*\xE3\x80\x80*"},
        mode_case{"clipped_last_character_kept", 1, " ", "ab", "a b\xE4\xB8", true, "* *\xE4\xB8"},
        mode_case{"clipped_excluded_is_another_character", 1, "\xE4\xB8\xAD", "ab", "a\xE4\xB8",
                  false, ""},
        // An excluded character that is also one of a word's: an occurrence
        // may take it or step over it.
        mode_case{"word_holds_an_excluded_character", 1, "-", "a-b", "a--b", true, "****"},
        mode_case{"word_with_it_needs_it", 1, "-", "a-b", "ab", false, ""},
        mode_case{"both_ways_at_once", 1, "-", "a-b;ab", "a-b x ab", true, "*** x **"},
        mode_case{"starts_with_it", 1, "-", "-a", "--a", true, "***"}));

// Mode 2 and every value tried here other than 0 and 1 accept any gap, whatever is excluded. The
// "after_loading" row keeps the a in "bad" because no b follows it.
INSTANTIATE_TEST_SUITE_P(
    any_gap, ModeTable,
    ::testing::Values(mode_case{"after_loading", 2, "", "ab", "a cat is bad", true, "* c*t is *ad"},
                      mode_case{"exclusions_change_nothing", 2, " ", "ab", "axb", true, "*x*"},
                      mode_case{"other_values", 7, " ", "ab", "axb", true, "*x*"},
                      mode_case{"negative_values", -1, " ", "ab", "axb", true, "*x*"}));

TEST(Modes, SettingAModeBackRestoresMatching) {
    auto filter = load_list("ab");
    ASSERT_NE(filter, nullptr);
    sensitive_exclude(filter.get(), " ", 1);
    const char* const text = "a xb";
    // The gap in "a xb" holds a blank and an x. Mode 0 fails because a and b are not neighbours,
    // mode 1 because x is not excluded, and only mode 2 matches. Returning to 2 after each
    // stricter mode shows that a mode change leaves the loaded words intact.
    const std::vector<std::pair<int32_t, bool>> steps = {
        {0, false}, {2, true}, {1, false}, {2, true}};
    for (const auto& step : steps) {
        sensitive_setmode(filter.get(), step.first);
        EXPECT_EQ(find_exact(filter.get(), text), step.second) << step.first;
    }
}

// A word that holds an excluded character over a long run of it: each
// blank may be the word's own or a gap, and the scan must not try every
// pair of blanks.
TEST(Modes, ALongRunOfAnExcludedCharacterThatAWordHolds) {
    auto filter = load_list("a b;zz");
    ASSERT_NE(filter, nullptr);
    sensitive_exclude(filter.get(), " ", 1);
    sensitive_setmode(filter.get(), 1);
    // The word needs one blank and may step over the rest, so every blank belongs to some
    // occurrence and the whole text is masked. Trying each pair of blanks would mean about 20
    // billion steps.
    const std::string text = "a" + std::string(200000, ' ') + "b";
    EXPECT_TRUE(find_exact(filter.get(), text));
    const censored got = censor_exact(filter.get(), text);
    EXPECT_EQ(got.length, static_cast<int32_t>(text.size()));
    // All characters are one byte wide, so the length stays the same and the terminator lands on
    // the byte just after the text.
    EXPECT_EQ(got.buffer, std::string(text.size(), '*') + '\0');
    // With c in place of b nothing matches, so the scan cannot stop early and has to get through
    // the whole run before it can say no.
    EXPECT_FALSE(find_exact(filter.get(), "a" + std::string(200000, ' ') + "c"));
}

// Few characters, so that words really occur; excluded ones among them,
// and malformed ones that take the following bytes along.
const std::vector<std::string> pieces = {"a", "b", "a",        "b",   "c",    " ",
                                         "-", " ", "\xC3\xA9", zhong, "\x80", "\xE4"};

TEST(Modes, MatchThePerPositionWalk) {
    // The fixed seed makes a failing round repeatable, but only with the same standard library:
    // the engine's sequence is standardised, while the way uniform_int_distribution maps it to a
    // range is not.
    std::mt19937 rng(20261230);
    const std::vector<std::string> exclusion_sets = {"", " ", " -", "-a", " \xC3\xA9"};
    int found_count = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string list;
        // Zero words is a wanted outcome: it loads an empty list, which must match nothing.
        const int words = std::uniform_int_distribution<int>(0, 4)(rng);
        for (int w = 0; w < words; ++w)
            list += (w > 0 ? ";" : "") + tarvo_test::random_string(rng, pieces, 3);
        // Some lists keep excluded characters out of their words: the scan
        // that drops them is the common one.
        if (rng() % 2 == 0) {
            // Replacing byte by byte is sound because no multi-byte piece contains the byte of a
            // blank or a dash. "a b-" becomes "acbc". Words can still hold an excluded character
            // when the exclusion set contains a or the two-byte character.
            std::string plain;
            for (char ch : list) plain += ch == ' ' || ch == '-' ? 'c' : ch;
            list = plain;
        }
        const int32_t mode = static_cast<int32_t>(rng() % 2);
        const std::string excluded = exclusion_sets[rng() % exclusion_sets.size()];
        auto filter = load_list(list);
        ASSERT_NE(filter, nullptr);
        sensitive_exclude(filter.get(), excluded.data(), static_cast<int32_t>(excluded.size()));
        sensitive_setmode(filter.get(), mode);
        // The model is given no mode, only the characters a gap may hold. Mode 0 is expressed by
        // leaving the set empty, although the filter still receives the exclusions and has to
        // ignore them.
        std::set<uint64_t> gap_characters;
        if (mode == 1) {
            for (const auto& c : reference::cut_text(excluded)) gap_characters.insert(c.hash);
        }
        reference::gap_model model(list, gap_characters);
        for (int t = 0; t < 3; ++t) {
            const std::string text = tarvo_test::random_string(rng, pieces, 12);
            SCOPED_TRACE("round " + std::to_string(round) + " mode " + std::to_string(mode) +
                         " list [" + list + "] excluded [" + excluded + "] text [" + text + "]");
            const bool expected_find = model.find(text);
            ASSERT_EQ(find_exact(filter.get(), text), expected_find);
            found_count += expected_find ? 1 : 0;
            // The extra "#" stands for the byte after the text. It gives the terminator a place
            // when something is masked and must survive when nothing is.
            std::string expected = text + "#";
            const int32_t expected_length =
                model.censor(expected, static_cast<int32_t>(text.size()));
            const censored got = censor_exact(filter.get(), text);
            ASSERT_EQ(got.length, expected_length);
            // After a match only the new text and its terminator are compared, since the bytes
            // behind them are leftovers of the shifting. Without a match the whole buffer counts,
            // including the "#". A text cut from 10 bytes to 6 is thus compared over 7.
            const size_t defined =
                expected_find ? static_cast<size_t>(expected_length) + 1 : expected.size();
            ASSERT_EQ(got.buffer.substr(0, defined), expected.substr(0, defined));
        }
    }
    // Guards against an empty success: of the 9000 texts, more than 1000 must really contain a
    // word, or the comparison would mostly be of untouched texts.
    EXPECT_GT(found_count, 1000);
}

// Where an excluded character is also a word's, long runs of it make a
// walk branch far more than a text of words and blanks does (and a start
// is then settled through the table of pairs), and long well-formed texts
// have their characters looked up once each, a few thousand of them more
// than the lookup keeps. Both against the per-position walk.
std::string cjk(uint32_t n) {
    // Encodes the code point as three UTF-8 bytes, which holds for the n below 6000 used here. For
    // n = 0 the code point 0x4E00 gives E4 B8 80, and n = 45 gives the same bytes as zhong.
    const uint32_t cp = 0x4E00 + n;
    return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
}

TEST(Modes, BranchingOverLongTextsMatchesThePerPositionWalk) {
    const std::string run(40, 'a');
    std::vector<std::string> many_characters = {"a", "a", " ", "x", "b"};
    for (uint32_t n = 0; n < 6000; ++n) many_characters.push_back(cjk(n));
    const std::string list =
        "ab;xb;aab;c;a" + zhong + ";x" + cjk(7) + "b;" + cjk(3) + ";" + cjk(5999) + "a" + cjk(1);
    struct long_case {
        const char* name;
        std::vector<std::string> pieces;
        // A lower bound: pieces are added until the text reaches it, so the last piece may
        // overshoot, and the ending comes on top.
        size_t bytes;
        std::string ending;
    };
    // The run of 40 a's is a single piece, so long stretches of an excluded character that also
    // starts words are common. The stray 0x80 takes the next byte along, so a b behind it is no
    // longer a character of its own. The last case ends in a complete word, so a match must be
    // found at the very end of the text.
    const long_case cases[] = {
        {"runs, short text", {"a", "a", " ", "b", "x", zhong, "c", run}, 3000, ""},
        {"runs, long text", {"a", "a", " ", "b", "x", zhong, "c", run}, 70000, zhong},
        {"long text, malformed", {"a", " ", "b", "x", zhong, "\x80", run}, 70000, ""},
        {"many characters", many_characters, 200000, cjk(5999) + "a" + cjk(1)},
    };
    auto filter = load_list(list);
    ASSERT_NE(filter, nullptr);
    // The a is excluded and also belongs to several words, so at each a the walk can either use it
    // or step over it. The filter is set up once and then shared by all the texts below.
    sensitive_exclude(filter.get(), " a", 2);
    sensitive_setmode(filter.get(), 1);
    std::set<uint64_t> gap_characters;
    for (const auto& c : reference::cut_text(" a")) gap_characters.insert(c.hash);
    reference::gap_model model(list, gap_characters);
    std::mt19937 rng(20270102);
    for (const long_case& c : cases) {
        for (int t = 0; t < 2; ++t) {
            std::string text;
            while (text.size() < c.bytes) text += c.pieces[rng() % c.pieces.size()];
            text += c.ending;
            SCOPED_TRACE(std::string(c.name) + " text " + std::to_string(t));
            const bool expected_find = model.find(text);
            // Every text is meant to contain a word; if one did not, the masking would go untested
            // for that text.
            EXPECT_TRUE(expected_find);
            EXPECT_EQ(find_exact(filter.get(), text), expected_find);
            std::string expected = text + "#";
            const int32_t expected_length =
                model.censor(expected, static_cast<int32_t>(text.size()));
            const censored got = censor_exact(filter.get(), text);
            ASSERT_EQ(got.length, expected_length);
            EXPECT_EQ(got.buffer.substr(0, static_cast<size_t>(expected_length) + 1),
                      expected.substr(0, static_cast<size_t>(expected_length) + 1));
        }
    }
}

}  // namespace

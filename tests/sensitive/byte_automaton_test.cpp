// The byte automaton's build on lists long enough to be sorted by radix,
// against the per-position walk.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "sensitive/char_span.h"
#include "sensitive/filter_helpers.h"
#include "sensitive/gap_reference.h"

namespace {

// Lists of hundreds of words, each behind one of two common starts of 8
// and 19 bytes, so that the words' order is settled past their first 8
// bytes and, for many, past 16: duplicates, words that begin others and
// tails that cross those bounds inside a character, in modes 0 and 1,
// against the per-position walk.
TEST(ByteAutomaton, ManyWordsBehindLongCommonStarts) {
    const std::string e = "\xC3\xA9", zhong = "\xE4\xB8\xAD";
    const std::vector<std::string> starts = {"abcabcab", "abcabca" + e + "bb" + zhong + "abcab"};
    const std::vector<std::string> pieces = {"a", "b", "c", e, zhong};
    std::mt19937 rng(20270103);
    for (int round = 0; round < 6; ++round) {
        const int32_t mode = round % 2;
        std::string list;
        const int words = round < 2 ? 300 : 1000;
        for (int w = 0; w < words; ++w) {
            std::string word = starts[rng() % starts.size()];
            const int tail = static_cast<int>(rng() % 8);
            for (int k = 0; k < tail; ++k) word += pieces[rng() % pieces.size()];
            list += (w > 0 ? ";" : "") + word;
        }
        auto filter = tarvo_test::load_list(list);
        ASSERT_NE(filter, nullptr);
        sensitive_exclude(filter.get(), " ", 1);
        sensitive_setmode(filter.get(), mode);
        std::set<uint64_t> gap_characters;
        if (mode == 1) gap_characters.insert(reference::cut_text(" ")[0].hash);
        const reference::gap_model model(list, gap_characters);
        std::vector<std::string> text_pieces = pieces;
        text_pieces.insert(text_pieces.end(), starts.begin(), starts.end());
        text_pieces.push_back(" ");
        for (int t = 0; t < 20; ++t) {
            std::string text;
            for (int k = 0; k < 1 + static_cast<int>(rng() % 60); ++k) {
                text += text_pieces[rng() % text_pieces.size()];
            }
            SCOPED_TRACE("round " + std::to_string(round) + " text [" + text + "]");
            reference::gap_model fresh = model;
            const bool expected_find = fresh.find(text);
            ASSERT_EQ(tarvo_test::find_exact(filter.get(), text), expected_find);
            std::string expected = text + "#";
            reference::gap_model censoring = model;
            const int32_t expected_length =
                censoring.censor(expected, static_cast<int32_t>(text.size()));
            const tarvo_test::censored got = tarvo_test::censor_exact(filter.get(), text);
            ASSERT_EQ(got.length, expected_length);
            const size_t defined =
                expected_find ? static_cast<size_t>(expected_length) + 1 : expected.size();
            ASSERT_EQ(got.buffer.substr(0, defined), expected.substr(0, defined));
        }
    }
}

}  // namespace

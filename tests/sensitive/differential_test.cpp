// The filter against the reference walk on thousands of random small word
// lists and texts over a few one- and multi-byte characters, malformed ones
// included.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sensitive/filter_helpers.h"
#include "sensitive/reference_walk.h"

namespace {

// Few characters, so that words really occur; repeated ones make many
// layings of one word. "\x80" (a stray continuation byte) and "\xE4" (a
// lead byte) take the following bytes along as one character.
const std::vector<std::string> pieces = {
    "a", "b", "a", "b", "c", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\x80", "\xE4", " "};
// Cut characters: only ever last in their text or word.
const std::vector<std::string> cut_ends = {"\xE4\xB8", "\xF0", "\xC3"};

std::string random_string(std::mt19937& rng, int max_pieces) {
    std::string s;
    const int count = std::uniform_int_distribution<int>(0, max_pieces)(rng);
    for (int i = 0; i < count; ++i) s += pieces[rng() % pieces.size()];
    if (rng() % 8 == 0) s += cut_ends[rng() % cut_ends.size()];
    return s;
}

std::string random_list(std::mt19937& rng) {
    std::string list;
    if (rng() % 6 == 0) list += "\xEF\xBB\xBF";
    const int words = std::uniform_int_distribution<int>(0, 4)(rng);
    for (int w = 0; w < words; ++w) {
        if (w > 0 || rng() % 5 == 0) list += ';';
        if (rng() % 6 == 0) list += ';';
        list += random_string(rng, 3);
    }
    if (rng() % 4 == 0) list += ';';
    return list;
}

TEST(differential, matches_the_reference_walk) {
    std::mt19937 rng(20240611);
    const int rounds = 4000, texts_per_round = 3;
    int found_count = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string list = random_list(rng);
        auto filter = tarvo_test::load_list(list);
        ASSERT_NE(filter, nullptr) << round;
        const reference::dictionary reference_dictionary(list);
        for (int t = 0; t < texts_per_round; ++t) {
            const std::string text = random_string(rng, 10);
            const bool expected_find = reference::find(reference_dictionary, text);
            ASSERT_EQ(tarvo_test::find_exact(filter.get(), text), expected_find)
                << "round " << round << " list [" << list << "] text [" << text << "]";
            found_count += expected_find ? 1 : 0;

            std::string expected_buffer = text + "#";
            const int32_t expected_length = reference::censor(
                reference_dictionary, expected_buffer, static_cast<int32_t>(text.size()));
            const tarvo_test::censored got = tarvo_test::censor_exact(filter.get(), text);
            ASSERT_EQ(got.length, expected_length)
                << "round " << round << " list [" << list << "] text [" << text << "]";
            if (expected_find) {
                // Only the new text and the zero byte after it are defined;
                // what the moves leave behind them is not.
                const size_t defined = static_cast<size_t>(expected_length) + 1;
                ASSERT_EQ(got.buffer.substr(0, defined), expected_buffer.substr(0, defined))
                    << "round " << round << " list [" << list << "] text [" << text << "]";
            } else {
                ASSERT_EQ(got.buffer, text + "#") << "round " << round;
            }
        }
    }
    // The cases must exercise both outcomes in earnest.
    EXPECT_GT(found_count, 1000);
    EXPECT_GT(rounds * texts_per_round - found_count, 1000);
}

}  // namespace

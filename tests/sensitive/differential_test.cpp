// The filter against the reference walk on thousands of random small word
// lists and texts over a few one- and multi-byte characters, malformed ones
// included; and on lists over many distinct characters whose nodes have
// many children, which the dictionary finds by other means than a short
// run.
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

std::string random_list(std::mt19937& rng) {
    std::string list;
    if (rng() % 6 == 0) list += "\xEF\xBB\xBF";
    const int words = std::uniform_int_distribution<int>(0, 4)(rng);
    for (int w = 0; w < words; ++w) {
        if (w > 0 || rng() % 5 == 0) list += ';';
        if (rng() % 6 == 0) list += ';';
        list += tarvo_test::random_string(rng, pieces, 3);
    }
    if (rng() % 4 == 0) list += ';';
    return list;
}

TEST(Differential, MatchesTheReferenceWalk) {
    std::mt19937 rng(20240611);
    const int rounds = 4000, texts_per_round = 3;
    int found_count = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::string list = random_list(rng);
        auto filter = tarvo_test::load_list(list);
        ASSERT_NE(filter, nullptr) << round;
        const reference::dictionary reference_dictionary(list);
        for (int t = 0; t < texts_per_round; ++t) {
            const std::string text = tarvo_test::random_string(rng, pieces, 10);
            const bool expected_find = reference::find(reference_dictionary, text);
            ASSERT_EQ(tarvo_test::find_exact(filter.get(), text), expected_find)
                << "round " << round << " list [" << list << "] text [" << text << "]";
            found_count += expected_find ? 1 : 0;

            std::string expected_buffer = text + "#";
            const int32_t expected_length = reference::censor(reference_dictionary, expected_buffer,
                                                              static_cast<int32_t>(text.size()));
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

// Texts beyond a few KiB are masked through a map of their kept characters
// rather than kept offsets; words of two characters keep the reference walk
// quadratic.
TEST(Differential, LongTextsMatchTheReferenceWalk) {
    const std::string list =
        "ab;\xE4\xB8\xAD"
        "c;ba;\xC3\xA9\xC3\xA9;x\xE4\xB8";
    auto filter = tarvo_test::load_list(list);
    ASSERT_NE(filter, nullptr);
    const reference::dictionary reference_dictionary(list);
    const std::vector<std::string> long_pieces = {
        "a", "b", "c", "\xE4\xB8\xAD", "x", "y", "\xC3\xA9", "z", "z", "z", "z", "z"};
    std::mt19937 rng(99);
    for (int t = 0; t < 3; ++t) {
        std::string text;
        while (text.size() < 6000) text += long_pieces[rng() % long_pieces.size()];
        if (t == 2) text += "\xE4\xB8";  // ends in a cut character
        const bool expected_find = reference::find(reference_dictionary, text);
        EXPECT_EQ(tarvo_test::find_exact(filter.get(), text), expected_find) << t;
        std::string expected_buffer = text + "#";
        const int32_t expected_length = reference::censor(reference_dictionary, expected_buffer,
                                                          static_cast<int32_t>(text.size()));
        const tarvo_test::censored got = tarvo_test::censor_exact(filter.get(), text);
        ASSERT_EQ(got.length, expected_length) << t;
        const size_t defined = static_cast<size_t>(expected_length) + 1;
        EXPECT_EQ(got.buffer.substr(0, defined), expected_buffer.substr(0, defined)) << t;
        EXPECT_NE(got.buffer.substr(0, defined).find('*'), std::string::npos) << t;
        EXPECT_NE(got.buffer.substr(0, defined).find('z'), std::string::npos) << t;
    }
}

// A distinct character for every number: three bytes below 20,000, four
// above.
std::string nth_char(uint32_t n) {
    std::string s;
    if (n < 20000) {
        const uint32_t cp = 0x4E00 + n;
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        const uint32_t cp = 0x10000 + (n - 20000);
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// The root has a child for every character; the hub character one for each
// of the first few characters, and a few of those a child again. With
// 200 characters every large node has a set of child labels; with 3,000 the
// hub has too few children for a set (fewer than its words), so its edges
// are hashed (or its run read, when the text still holds many characters);
// beyond 65,536 no node has a set at all.
TEST(Differential, NodesWithManyChildrenMatchTheReferenceWalk) {
    struct shape {
        uint32_t alphabet;
        uint32_t hub_children;
    };
    const shape shapes[] = {{200, 100}, {3000, 30}, {70000, 40}};
    std::mt19937 rng(77);
    for (const shape& sh : shapes) {
        const uint32_t hub = sh.alphabet - 1;
        std::string list;
        for (uint32_t i = 0; i < sh.alphabet; ++i) {
            list += nth_char(i) + nth_char((i * 7 + 3) % sh.alphabet) + ";";
        }
        for (uint32_t k = 0; k < sh.hub_children; ++k) {
            list += nth_char(hub) + nth_char(k) + (k % 3 == 0 ? nth_char(k + 1) : "") + ";";
        }
        auto filter = tarvo_test::load_list(list);
        ASSERT_NE(filter, nullptr) << sh.alphabet;
        const reference::dictionary reference_dictionary(list);

        int found_count = 0;
        for (int t = 0; t < 300; ++t) {
            // Mostly the hub and its children's characters, some others.
            std::string text;
            const int chars = std::uniform_int_distribution<int>(1, 12)(rng);
            for (int c = 0; c < chars; ++c) {
                const uint32_t pick = rng() % 8;
                const uint32_t n = pick == 0  ? hub
                                   : pick < 6 ? static_cast<uint32_t>(rng() % (sh.hub_children + 8))
                                              : static_cast<uint32_t>(rng() % sh.alphabet);
                text += nth_char(n);
            }
            const bool expected_find = reference::find(reference_dictionary, text);
            ASSERT_EQ(tarvo_test::find_exact(filter.get(), text), expected_find)
                << sh.alphabet << " text " << t;
            found_count += expected_find ? 1 : 0;
            std::string expected_buffer = text + "#";
            const int32_t expected_length = reference::censor(reference_dictionary, expected_buffer,
                                                              static_cast<int32_t>(text.size()));
            const tarvo_test::censored got = tarvo_test::censor_exact(filter.get(), text);
            ASSERT_EQ(got.length, expected_length) << sh.alphabet << " text " << t;
            const size_t defined =
                expected_find ? static_cast<size_t>(expected_length) + 1 : text.size() + 1;
            ASSERT_EQ(got.buffer.substr(0, defined), expected_buffer.substr(0, defined))
                << sh.alphabet << " text " << t;
        }
        EXPECT_GT(found_count, 30) << sh.alphabet;
        EXPECT_LT(found_count, 290) << sh.alphabet;
    }
}

}  // namespace

// Modes 0 and 1 on well-formed texts, which match the words' bytes: the
// premise that makes bytes give the characters' answer, the shape check
// that decides which texts go that way, and the filter against the
// per-position walk on texts long enough to span several segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sensitive/char_span.h"
#include "sensitive/filter_helpers.h"
#include "sensitive/gap_reference.h"
#include "sensitive/well_formed.h"

namespace {

// Every character of 1 to 4 bytes of the right shape, overlong forms and
// surrogates included: no two share a hash, so equal hashes are equal bytes.
TEST(ByteMatching, WellFormedCharactersNeverShareAHash) {
    std::vector<uint64_t> hashes;
    hashes.reserve(2164864);
    uint8_t c[4];
    auto add = [&](int n) { hashes.push_back(tarvo::fnv1a(c, static_cast<uint64_t>(n))); };
    for (int a = 0; a < 0x80; ++a) c[0] = static_cast<uint8_t>(a), add(1);
    for (int a = 0xC0; a < 0xF8; ++a) {
        c[0] = static_cast<uint8_t>(a);
        const int n = static_cast<int>(tarvo::char_length_rule(c[0]));
        for (int tail = 0; tail < 1 << (6 * (n - 1)); ++tail) {
            for (int k = 1; k < n; ++k)
                c[k] = static_cast<uint8_t>(0x80 | ((tail >> (6 * (k - 1))) & 63));
            add(n);
        }
    }
    ASSERT_EQ(hashes.size(), 2164864u);
    std::sort(hashes.begin(), hashes.end());
    EXPECT_EQ(std::adjacent_find(hashes.begin(), hashes.end()), hashes.end());
}

// The vector checks (the one chosen for this processor, and the 16-byte
// one) against the byte-at-a-time one, on runs that put every
// kind of byte at every place of a block, cut characters at the end
// included.
TEST(ByteMatching, ShapeCheckAgreesBytewise) {
    const std::vector<std::string> pieces = {
        "a",    "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\x80",
        "\xE4", "\xF8\x80", "\xC3",         "aaaaaaaaaaaaaaaa"};
    std::mt19937 rng(7);
    int malformed = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string text = tarvo_test::random_string(rng, pieces, 40);
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        const bool expected = tarvo::well_formed_bytewise(bytes, text.size());
        ASSERT_EQ(tarvo::well_formed(bytes, text.size()), expected) << round;
        ASSERT_EQ(tarvo::well_formed_sse2(bytes, text.size()), expected) << round;
        malformed += expected ? 0 : 1;
    }
    // Both kinds often: about 1 text in 20 comes out well formed, whatever
    // the standard library's draws.
    EXPECT_GT(malformed, 1000);
    EXPECT_LT(malformed, 19500);
}

// Well-formed pieces only, so every text takes the byte path; "é" and
// "中" also as excluded characters that no word holds (the lists lose
// them), to step over multi-byte gaps.
TEST(ByteMatching, MatchesThePerPositionWalkOnLongTexts) {
    const std::string e = "\xC3\xA9", zhong = "\xE4\xB8\xAD", smile = "\xF0\x9F\x98\x80";
    const std::vector<std::string> pieces = {"a", "b", "a", "b", "c", " ", "-", e, zhong, smile};
    const std::vector<std::string> exclusion_sets = {"", " ", " -", e, zhong + " "};
    std::mt19937 rng(20270102);
    int found_count = 0;
    for (int round = 0; round < 600; ++round) {
        const int32_t mode = static_cast<int32_t>(rng() % 2);
        const std::string excluded = exclusion_sets[rng() % exclusion_sets.size()];
        std::string list;
        const int words = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int w = 0; w < words; ++w) {
            std::string word;
            for (int k = 0; k < 1 + static_cast<int>(rng() % 4); ++k) {
                std::string piece = pieces[rng() % pieces.size()];
                if (excluded.find(piece) != std::string::npos) piece = "c";
                word += piece;
            }
            list += (w > 0 ? ";" : "") + word;
        }
        auto filter = tarvo_test::load_list(list);
        ASSERT_NE(filter, nullptr);
        // The byte tables are made by the first setmode to 0 or 1, before
        // or after the exclusions.
        if (round % 2 == 0) sensitive_setmode(filter.get(), mode);
        sensitive_exclude(filter.get(), excluded.data(), static_cast<int32_t>(excluded.size()));
        if (round % 2 == 1) sensitive_setmode(filter.get(), mode);
        std::set<uint64_t> gap_characters;
        if (mode == 1) {
            for (const auto& c : reference::cut_text(excluded)) gap_characters.insert(c.hash);
        }
        reference::gap_model model(list, gap_characters);
        // Past the first segments (1 KiB, then 2 KiB), now and then; and
        // into a segment of 4 KiB, which is walked as six parts.
        const int text_pieces = round % 50 == 0 ? 6000 : round % 8 == 0 ? 1500 : 40;
        const std::string text = tarvo_test::random_string(rng, pieces, text_pieces);
        SCOPED_TRACE("round " + std::to_string(round) + " mode " + std::to_string(mode) +
                     " list [" + list + "] excluded [" + excluded + "]");
        const bool expected_find = model.find(text);
        ASSERT_EQ(tarvo_test::find_exact(filter.get(), text), expected_find) << text;
        found_count += expected_find ? 1 : 0;
        std::string expected = text + "#";
        const int32_t expected_length = model.censor(expected, static_cast<int32_t>(text.size()));
        const tarvo_test::censored got = tarvo_test::censor_exact(filter.get(), text);
        ASSERT_EQ(got.length, expected_length) << text;
        const size_t defined =
            expected_find ? static_cast<size_t>(expected_length) + 1 : expected.size();
        ASSERT_EQ(got.buffer.substr(0, defined), expected.substr(0, defined)) << text;
    }
    EXPECT_GT(found_count, 200);
}

}  // namespace

namespace {

// Long texts are first asked about their beginning: a word there, a word
// only past it, and none, in every mode, well formed (the byte scan's
// segments) and with a stray continuation byte (the character scans).
TEST(ByteMatching, LongTextsFindWordsNearTheStartAndPastIt) {
    for (const int32_t mode : {0, 1, 2}) {
        for (const bool malformed : {false, true}) {
            auto filter = tarvo_test::load_list("xyz");
            ASSERT_NE(filter, nullptr);
            sensitive_exclude(filter.get(), "-", 1);
            sensitive_setmode(filter.get(), mode);
            std::string none(size_t{300} << 10, 'a');
            if (malformed) none[1000] = '\x80';
            std::string near = none, far = none;
            near.replace(100, 4, "xy-z");
            far.replace(far.size() - 8, 4, "xy-z");
            SCOPED_TRACE("mode " + std::to_string(mode) + (malformed ? " malformed" : ""));
            EXPECT_EQ(tarvo_test::find_exact(filter.get(), near), mode != 0);
            EXPECT_EQ(tarvo_test::find_exact(filter.get(), far), mode != 0);
            EXPECT_FALSE(tarvo_test::find_exact(filter.get(), none));
            near.replace(100, 4, "xyz-");
            far.replace(far.size() - 8, 4, "xyz-");
            EXPECT_TRUE(tarvo_test::find_exact(filter.get(), near));
            EXPECT_TRUE(tarvo_test::find_exact(filter.get(), far));
        }
    }
}

}  // namespace

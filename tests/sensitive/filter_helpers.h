// Small helpers shared by the word-filter tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sensitive/char_span.h"
#include "sensitive/sensitive_filter.h"
#include "support/host_block.h"
#include "tarvo/tarvo.h"

namespace tarvo_test {

struct filter_deleter {
    void operator()(sensitive_handle* handle) const { sensitive_dispose(handle); }
};
using filter_ptr = std::unique_ptr<sensitive_handle, filter_deleter>;

inline filter_ptr load_list(const std::string& list, bool unzip = false) {
    return filter_ptr(sensitive_read_mem(block_of(list), unzip ? 1 : 0));
}

// The text in a heap block of exactly its own size, so that a read past its
// end is caught by the address sanitizer.
inline bool find_exact(sensitive_handle* handle, const std::string& text) {
    std::unique_ptr<char[]> tight(new char[text.size() ? text.size() : 1]);
    std::memcpy(tight.get(), text.data(), text.size());
    return sensitive_find(handle, tight.get(), static_cast<int32_t>(text.size()));
}

struct censored {
    std::string buffer;  // the whole buffer afterwards
    int32_t length;      // as stored by the call
};

// Censors text in a heap block of the text plus one byte, which holds '#'
// on entry.
inline censored censor_exact(sensitive_handle* handle, const std::string& text) {
    const size_t size = text.size() + 1;
    std::unique_ptr<char[]> buffer(new char[size]);
    std::memcpy(buffer.get(), text.data(), text.size());
    buffer[text.size()] = '#';
    int32_t length = static_cast<int32_t>(text.size());
    sensitive_censor(handle, buffer.get(), &length);
    return {std::string(buffer.get(), size), length};
}

// find and censor of one text agree with a case's outcome: masked, the text
// becomes expected with a zero byte after it; otherwise the text, its length
// and the byte after it stay as they were.
inline void expect_outcome(sensitive_handle* handle, const std::string& text, bool masked,
                           const std::string& expected) {
    EXPECT_EQ(find_exact(handle, text), masked);
    const censored result = censor_exact(handle, text);
    if (masked) {
        ASSERT_EQ(result.length, static_cast<int32_t>(expected.size()));
        EXPECT_EQ(result.buffer.substr(0, expected.size()), expected);
        EXPECT_EQ(result.buffer[expected.size()], '\0') << "zero byte after the new end";
    } else {
        EXPECT_EQ(result.length, static_cast<int32_t>(text.size()));
        EXPECT_EQ(result.buffer, text + "#");
    }
}

// Up to max_pieces random pieces, now and then followed by a cut character
// (only ever last in its text or word): the random lists and texts of the
// walks the filter is checked against.
inline std::string random_string(std::mt19937& rng, const std::vector<std::string>& pieces,
                                 int max_pieces) {
    static const std::vector<std::string> cut_ends = {"\xE4\xB8", "\xF0", "\xC3"};
    std::string s;
    const int count = std::uniform_int_distribution<int>(0, max_pieces)(rng);
    for (int i = 0; i < count; ++i) s += pieces[rng() % pieces.size()];
    if (rng() % 8 == 0) s += cut_ends[rng() % cut_ends.size()];
    return s;
}

// Whether the bytes form a whole word of the filter's dictionary.
inline bool has_word(const sensitive_handle* handle, const std::string& word) {
    const tarvo::trie& dictionary = handle->filter.root;
    const auto* bytes = reinterpret_cast<const uint8_t*>(word.data());
    uint32_t node = tarvo::trie::root;
    for (uint64_t offset = 0; offset < word.size();) {
        const tarvo::char_span c = tarvo::cut_char(bytes, offset, word.size());
        node = dictionary.find_child(node, c.hash);
        if (node == tarvo::trie::none) return false;
        offset += c.length;
    }
    return node != tarvo::trie::root && dictionary.node(node).is_end;
}

inline uint64_t hash_of(const std::string& bytes) {
    return tarvo::fnv1a(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A record split into its parts: "<tag><message>\n<function> at <file> line : <n>".
struct record_parts {
    int32_t level;
    std::string message;
    std::string function;
    std::string file;
};

inline record_parts split_record(const std::string& text, int32_t level) {
    record_parts parts{level, "", "", ""};
    const auto newline = text.rfind('\n');
    std::string head = text.substr(0, newline);
    const std::string location = newline == std::string::npos ? "" : text.substr(newline + 1);
    const std::string tag = "[ERROR]";
    if (head.compare(0, tag.size(), tag) == 0) head.erase(0, tag.size());
    parts.message = head;
    const auto at = location.find(" at ");
    const auto line = location.find(" line : ");
    if (at != std::string::npos && line != std::string::npos) {
        parts.function = location.substr(0, at);
        parts.file = location.substr(at + 4, line - at - 4);
    }
    return parts;
}

}  // namespace tarvo_test

// The reference for the differential test: a literal transcription of the
// word-list parser and of the exhaustive recursive walk, on a tree of hash
// maps and owning pointers. Exponential in the word length and recursive:
// small inputs only.
//
// The one choice it makes where the walk says nothing: a last character cut
// by the end of its string is hashed over the bytes that are there.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace reference {

struct trie_node {
    bool is_end = false;
    std::unordered_map<uint64_t, std::unique_ptr<trie_node>> children;
};

struct char_span {
    uint64_t offset;
    uint64_t length;
    uint64_t hash;
};

inline uint64_t length_rule(uint8_t b) {
    if (b < 0x80) return 1;
    uint64_t n = 2;
    for (int bit = 5; bit >= 0; --bit) {
        if (((b >> bit) & 1) == 0) break;
        ++n;
    }
    return n;
}

inline uint64_t fnv1a(const uint8_t* p, uint64_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint64_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

// Hashes the character's rule length, bounded by the end of the string.
inline char_span cut_one(const std::string& s, uint64_t offset) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const uint64_t length = length_rule(p[offset]);
    const uint64_t present = std::min<uint64_t>(length, s.size() - offset);
    return {offset, length, fnv1a(p + offset, present)};
}

struct dictionary {
    trie_node root;

    explicit dictionary(const std::string& list) {
        const uint64_t n = list.size();
        const auto* b = reinterpret_cast<const uint8_t*>(list.data());
        uint64_t offset = 0;
        if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) offset = 3;
        uint64_t start = offset, count = 0;
        for (uint64_t i = offset; i < n; ++i) {
            if (b[i] == 0x3B) {
                add_word(list, start, count);
                start = i + 1;
                count = 0;
            } else {
                ++count;
            }
        }
        if (count != 0) add_word(list, start, count);
    }

    void add_word(const std::string& list, uint64_t start, uint64_t count) {
        if (count == 0) return;
        const uint64_t end = start + count;
        trie_node* node = &root;
        uint64_t pos = start;
        while (pos < end) {
            const char_span c = cut_one(list, pos);
            std::unique_ptr<trie_node>& child = node->children[c.hash];
            if (!child) child = std::make_unique<trie_node>();
            node = child.get();
            pos += c.length;
            if (pos == end) node->is_end = true;
        }
    }
};

// The text's characters; a last one cut by the end of the text counts only
// its bytes that are there, for hashing and for masking.
inline std::vector<char_span> cut_text(const std::string& text) {
    std::vector<char_span> chars;
    for (uint64_t offset = 0; offset < text.size();) {
        char_span c = cut_one(text, offset);
        c.length = std::min<uint64_t>(c.length, text.size() - offset);
        chars.push_back(c);
        offset += c.length;
    }
    return chars;
}

struct walk_state {
    const std::vector<char_span>* chars;
    size_t next;
    bool found;
    std::set<size_t>* positions;
};

inline void find_walk(const trie_node& node, walk_state& state) {
    if (node.is_end) state.found = true;
    if (node.children.empty()) return;
    for (size_t j = state.next; j < state.chars->size(); ++j) {
        auto it = node.children.find((*state.chars)[j].hash);
        if (it == node.children.end()) continue;
        walk_state inner{state.chars, j + 1, false, nullptr};
        find_walk(*it->second, inner);
        if (inner.found) state.found = true;
    }
}

inline void censor_walk(const trie_node& node, walk_state& state) {
    if (node.is_end) state.found = true;
    if (node.children.empty()) return;
    for (size_t j = state.next; j < state.chars->size(); ++j) {
        auto it = node.children.find((*state.chars)[j].hash);
        if (it == node.children.end()) continue;
        std::set<size_t> inner_positions;
        walk_state inner{state.chars, j + 1, false, &inner_positions};
        censor_walk(*it->second, inner);
        if (inner.found) {
            state.found = true;
            state.positions->insert(j);
            state.positions->insert(inner_positions.begin(), inner_positions.end());
        }
    }
}

inline bool find(const dictionary& d, const std::string& text) {
    if (text.empty()) return false;
    const std::vector<char_span> chars = cut_text(text);
    for (size_t i = 0; i < chars.size(); ++i) {
        auto it = d.root.children.find(chars[i].hash);
        if (it == d.root.children.end()) continue;
        walk_state state{&chars, i + 1, false, nullptr};
        find_walk(*it->second, state);
        if (state.found) return true;
    }
    return false;
}

// Censors buffer (the text followed by at least one more byte) in place,
// step by step as the walk defines it; returns the new length, or the old
// one with nothing written when nothing matched.
inline int32_t censor(const dictionary& d, std::string& buffer, int32_t length) {
    if (length <= 0) return length;
    const std::string text = buffer.substr(0, static_cast<size_t>(length));
    const std::vector<char_span> chars = cut_text(text);
    std::set<size_t> matched;
    for (size_t i = 0; i < chars.size(); ++i) {
        auto it = d.root.children.find(chars[i].hash);
        if (it == d.root.children.end()) continue;
        std::set<size_t> positions;
        walk_state state{&chars, i + 1, false, &positions};
        censor_walk(*it->second, state);
        if (state.found) {
            matched.insert(i);
            matched.insert(positions.begin(), positions.end());
        }
    }
    if (matched.empty()) return length;
    uint64_t removed = 0;
    uint64_t current = static_cast<uint64_t>(length);
    for (size_t p : matched) {
        const uint64_t at = chars[p].offset - removed;
        const uint64_t b = chars[p].length;
        buffer[at] = '*';
        if (b > 1) {
            std::memmove(&buffer[at + 1], &buffer[at + b], current - (at + b));
            current -= b - 1;
            removed += b - 1;
        }
    }
    buffer[current] = '\0';
    return static_cast<int32_t>(current);
}

}  // namespace reference

// The reference for modes 0 and 1: the word list as plain lists of
// character hashes, and a per-position walk that tries every word from
// every position, stepping only over excluded characters between two
// characters of a word (none in mode 0). No dictionary tree, no sharing
// between words: exponential at worst, small inputs only.
#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sensitive/reference_walk.h"

namespace reference {

struct gap_model {
    std::vector<std::vector<uint64_t>> words;
    std::set<uint64_t> excluded;  // empty in mode 0
    bool found = false;
    // Steps of the walk, and the number after which it gives up (a word of
    // excluded characters over a run of them has many layings).
    uint64_t steps = 0;
    uint64_t budget = UINT64_MAX;
    bool gave_up() const { return steps > budget; }

    gap_model(const std::string& list, const std::set<uint64_t>& gap_characters)
        : excluded(gap_characters) {
        size_t start = list.size() >= 3 && list.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        while (start <= list.size()) {
            size_t end = list.find(';', start);
            if (end == std::string::npos) end = list.size();
            add(list.substr(start, end - start));
            start = end + 1;
        }
    }

    // A word whose last character runs past its end is no word.
    void add(const std::string& word) {
        std::vector<uint64_t> hashes;
        uint64_t offset = 0;
        while (offset < word.size()) {
            const char_span c = cut_one(word, offset);
            hashes.push_back(c.hash);
            offset += c.length;
        }
        if (!hashes.empty() && offset == word.size()) words.push_back(hashes);
    }

    // Every occurrence of word from its character k on, the last one
    // matched at position last.
    void extend(const std::vector<char_span>& chars, const std::vector<uint64_t>& word, size_t k,
                size_t last, std::vector<size_t>& path, std::set<size_t>& masked) {
        if (++steps > budget) return;
        if (k == word.size()) {
            found = true;
            masked.insert(path.begin(), path.end());
            return;
        }
        for (size_t q = last + 1; q < chars.size(); ++q) {
            if (chars[q].hash == word[k]) {
                path.push_back(q);
                extend(chars, word, k + 1, q, path, masked);
                path.pop_back();
            }
            if (excluded.count(chars[q].hash) == 0) break;
        }
    }

    std::set<size_t> masked_positions(const std::vector<char_span>& chars) {
        std::set<size_t> masked;
        found = false;
        steps = 0;
        for (size_t i = 0; i < chars.size(); ++i) {
            for (const auto& word : words) {
                if (chars[i].hash != word[0]) continue;
                std::vector<size_t> path = {i};
                extend(chars, word, 1, i, path, masked);
            }
        }
        return masked;
    }

    bool find(const std::string& text) {
        masked_positions(cut_text(text));
        return found;
    }

    // As reference::censor: the buffer holds the text and one more byte.
    int32_t censor(std::string& buffer, int32_t length) {
        if (length <= 0) return length;
        const std::vector<char_span> chars =
            cut_text(buffer.substr(0, static_cast<size_t>(length)));
        const std::set<size_t> masked = masked_positions(chars);
        if (masked.empty()) return length;
        std::string out;
        for (size_t p = 0; p < chars.size(); ++p) {
            if (masked.count(p) != 0) {
                out += '*';
            } else {
                out += buffer.substr(chars[p].offset, chars[p].length);
            }
        }
        std::memcpy(&buffer[0], out.data(), out.size());
        buffer[out.size()] = '\0';
        return static_cast<int32_t>(out.size());
    }
};

}  // namespace reference

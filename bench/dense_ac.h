// The yardstick for the word filter's contiguous matching: a plain dense
// byte-level Aho-Corasick automaton over the same words. Bytes are mapped
// to classes (the bytes the words hold, one class for all others); the
// first 4096 states in breadth-first order have a full row of transitions
// (failure links already followed), the deeper ones a sorted run of
// children searched by bisection and a failure link. Every state knows the
// longest word ending there. find stops at the first byte that ends a
// word; censor masks every character an occurrence covers, each masked
// character becoming one "*" as the library does. Not part of the library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "masked_spans.h"

namespace bench {

class dense_ac {
public:
    static constexpr uint32_t dense_states = 4096;

    // The words of a ";"-separated list; empty pieces are skipped.
    explicit dense_ac(const std::string& list) {
        std::vector<std::string> words;
        for (size_t start = 0; start <= list.size();) {
            size_t end = list.find(';', start);
            if (end == std::string::npos) end = list.size();
            if (end > start) words.push_back(list.substr(start, end - start));
            start = end + 1;
        }
        bool present[256] = {};
        for (const std::string& w : words)
            for (unsigned char b : w) present[b] = true;
        width_ = 1;
        for (int b = 0; b < 256; ++b)
            if (present[b]) class_[b] = static_cast<uint8_t>(width_++);
        // A trie with sorted children, then renumbered breadth first.
        struct node {
            std::vector<std::pair<uint8_t, uint32_t>> kids;
            uint32_t end = 0;
        };
        std::vector<node> trie(1);
        for (const std::string& w : words) {
            uint32_t s = 0;
            for (unsigned char b : w) {
                const uint8_t c = class_[b];
                auto& kids = trie[s].kids;
                auto it = std::lower_bound(kids.begin(), kids.end(), std::make_pair(c, 0u));
                if (it == kids.end() || it->first != c) {
                    trie.push_back({});
                    it = trie[s].kids.insert(it, {c, static_cast<uint32_t>(trie.size() - 1)});
                }
                s = it->second;
            }
            trie[s].end = static_cast<uint32_t>(w.size());
        }
        std::vector<uint32_t> order{0}, number(trie.size(), 0);
        for (size_t i = 0; i < order.size(); ++i)
            for (const auto& k : trie[order[i]].kids) order.push_back(k.second);
        for (uint32_t i = 0; i < order.size(); ++i) number[order[i]] = i;
        const uint32_t n = static_cast<uint32_t>(order.size());
        first_.assign(n + 1, 0);
        for (uint32_t i = 0; i < n; ++i) {
            first_[i + 1] = first_[i] + static_cast<uint32_t>(trie[order[i]].kids.size());
            for (const auto& k : trie[order[i]].kids) {
                kid_class_.push_back(k.first);
                kid_.push_back(number[k.second]);
            }
        }
        fail_.assign(n, 0);
        longest_.assign(n, 0);
        dense_count_ = std::min(n, dense_states);
        rows_.assign(size_t{dense_count_} * width_, 0);
        for (uint32_t s = 0; s < n; ++s) {
            for (uint32_t e = first_[s]; e < first_[s + 1]; ++e) {
                const uint32_t child = kid_[e];
                fail_[child] = s == 0 ? 0 : next(fail_[s], kid_class_[e]);
                const uint32_t own = trie[order[child]].end;
                longest_[child] = own != 0 ? own : longest_[fail_[child]];
            }
            if (s >= dense_count_) continue;
            for (uint32_t c = 0; c < width_; ++c)
                rows_[size_t{s} * width_ + c] = s == 0 ? 0 : rows_[size_t{fail_[s]} * width_ + c];
            for (uint32_t e = first_[s]; e < first_[s + 1]; ++e)
                rows_[size_t{s} * width_ + kid_class_[e]] = kid_[e];
        }
    }

    bool find(const char* text, int32_t length) const {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text);
        uint32_t s = 0;
        for (int32_t i = 0; i < length; ++i) {
            s = next(s, class_[bytes[i]]);
            if (longest_[s] != 0) return true;
        }
        return false;
    }

    // Masks in place (the buffer holds length + 1 bytes); the new length.
    // Nothing is written when nothing matches.
    int32_t censor(char* text, int32_t length) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text);
        const size_t n = static_cast<size_t>(length);
        // Each occurrence opens its span at its first byte and closes it
        // after its last; a byte is covered while some span is open.
        opened_.assign(n + 1, 0);
        bool any = false;
        uint32_t s = 0;
        for (size_t i = 0; i < n; ++i) {
            s = next(s, class_[bytes[i]]);
            const uint32_t longest = longest_[s];
            if (longest == 0) continue;
            any = true;
            ++opened_[i + 1 - longest];
            --opened_[i + 1];
        }
        if (!any) return length;
        return yardstick::write_masked(text, n, opened_.data());
    }

    size_t memory_bytes() const {
        return rows_.size() * 4 + kid_.size() * 5 + first_.size() * 4 + fail_.size() * 8;
    }

private:
    uint32_t next(uint32_t s, uint32_t c) const {
        for (;;) {
            if (s < dense_count_) return rows_[size_t{s} * width_ + c];
            const uint8_t* begin = kid_class_.data() + first_[s];
            const uint8_t* end = kid_class_.data() + first_[s + 1];
            const uint8_t* it = std::lower_bound(begin, end, static_cast<uint8_t>(c));
            if (it != end && *it == c) return kid_[first_[s] + static_cast<uint32_t>(it - begin)];
            s = fail_[s];
        }
    }

    uint8_t class_[256] = {};
    uint32_t width_ = 1;
    uint32_t dense_count_ = 0;
    std::vector<uint32_t> rows_;
    std::vector<uint32_t> first_;
    std::vector<uint8_t> kid_class_;
    std::vector<uint32_t> kid_;
    std::vector<uint32_t> fail_;
    std::vector<uint32_t> longest_;
    std::vector<int32_t> opened_;
};

}  // namespace bench

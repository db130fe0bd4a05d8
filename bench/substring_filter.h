// The yardstick for the word filter on large lists: a plain substring
// filter over the same words, as a chat server would otherwise write it. A
// byte-level Aho-Corasick automaton (goto edges in one hashed table keyed
// by state and byte, failure links, for every state the longest word that
// ends there) masks every character that a contiguous occurrence of a word
// covers, each masked character becoming one "*" as the library does. Not
// part of the library: it answers a different question (contiguous
// occurrences only), and is only the speed it is measured against.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "masked_spans.h"

namespace bench {

class substring_filter {
public:
    // The words of a ";"-separated list; empty pieces are skipped.
    explicit substring_filter(const std::string& list) {
        states_.push_back({0, 0, 0});
        size_t edges = 0;
        for (size_t start = 0; start <= list.size();) {
            size_t end = list.find(';', start);
            if (end == std::string::npos) end = list.size();
            edges += end - start;
            start = end + 1;
        }
        size_t slots = 16;
        while (slots < 2 * edges + 2) slots *= 2;
        slots_.assign(slots, empty_slot);
        mask_ = slots - 1;
        for (size_t start = 0; start <= list.size();) {
            size_t end = list.find(';', start);
            if (end == std::string::npos) end = list.size();
            add(reinterpret_cast<const uint8_t*>(list.data()) + start, end - start);
            start = end + 1;
        }
        link();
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
        uint32_t state = 0;
        for (size_t i = 0; i < n; ++i) {
            state = step(state, bytes[i]);
            const uint32_t longest = states_[state].longest;
            if (longest == 0) continue;
            any = true;
            ++opened_[i + 1 - longest];
            --opened_[i + 1];
        }
        if (!any) return length;
        return yardstick::write_masked(text, n, opened_.data());
    }

    size_t state_count() const { return states_.size(); }

private:
    struct state_info {
        uint32_t fail;
        uint32_t depth;    // bytes from the root
        uint32_t longest;  // bytes of the longest word ending here, 0: none
    };
    static constexpr uint64_t empty_slot = ~uint64_t{0};

    static uint64_t key_of(uint32_t state, uint8_t byte) { return (uint64_t{state} << 8) | byte; }
    size_t slot_of(uint64_t key) const {
        return static_cast<size_t>((key * 0x9e3779b97f4a7c15ull) >> 32) & mask_;
    }

    // The goto edge, 0 when there is none (no edge leads to the root).
    uint32_t go(uint32_t state, uint8_t byte) const {
        const uint64_t key = key_of(state, byte);
        for (size_t i = slot_of(key);; i = (i + 1) & mask_) {
            if (slots_[i] == empty_slot) return 0;
            if (slots_[i] == key) return targets_[i];
        }
    }

    uint32_t step(uint32_t state, uint8_t byte) const {
        for (;;) {
            const uint32_t next = go(state, byte);
            if (next != 0) return next;
            if (state == 0) return 0;
            state = states_[state].fail;
        }
    }

    void add(const uint8_t* word, size_t count) {
        if (count == 0) return;
        uint32_t state = 0;
        for (size_t i = 0; i < count; ++i) {
            uint32_t next = go(state, word[i]);
            if (next == 0) {
                next = static_cast<uint32_t>(states_.size());
                states_.push_back({0, states_[state].depth + 1, 0});
                insert(key_of(state, word[i]), next);
                children_.resize(states_.size());
                children_[state].push_back({word[i], next});
            }
            state = next;
        }
        states_[state].longest = states_[state].depth;
    }

    void insert(uint64_t key, uint32_t target) {
        if (targets_.size() != slots_.size()) targets_.resize(slots_.size());
        size_t i = slot_of(key);
        while (slots_[i] != empty_slot) i = (i + 1) & mask_;
        slots_[i] = key;
        targets_[i] = target;
    }

    // Breadth first, so that a state's failure target is settled before it.
    void link() {
        children_.resize(states_.size());
        std::vector<uint32_t> queue;
        for (const auto& edge : children_[0]) queue.push_back(edge.second);
        for (size_t q = 0; q < queue.size(); ++q) {
            const uint32_t s = queue[q];
            for (const auto& edge : children_[s]) {
                const uint32_t t = edge.second;
                uint32_t f = states_[s].fail;
                uint32_t target = go(f, edge.first);
                while (target == 0 && f != 0) {
                    f = states_[f].fail;
                    target = go(f, edge.first);
                }
                states_[t].fail = target;
                if (states_[t].longest == 0) states_[t].longest = states_[target].longest;
                queue.push_back(t);
            }
        }
        children_.clear();
        children_.shrink_to_fit();
    }

    std::vector<state_info> states_;
    std::vector<uint64_t> slots_;
    std::vector<uint32_t> targets_;
    size_t mask_ = 0;
    std::vector<std::vector<std::pair<uint8_t, uint32_t>>> children_;  // while building
    std::vector<int32_t> opened_;
};

}  // namespace bench

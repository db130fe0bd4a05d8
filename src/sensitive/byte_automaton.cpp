#include "sensitive/byte_automaton.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/invariant.h"

namespace tarvo {
namespace {

// A short list gets rows for all its states, whatever the room.
constexpr size_t dense_bytes_floor = size_t{1} << 18;

// The words sharing a state: a run of the sorted word numbers.
struct group {
    uint32_t state;
    uint32_t from;
    uint32_t to;
};

}  // namespace

uint32_t byte_automaton::value_of(uint32_t state) const noexcept {
    const uint32_t marked = longest_[state] != 0 ? output : 0;
    if (state < dense_states_) return state * width_ | marked;
    return sparse | state | marked;
}

uint32_t byte_automaton::step_sparse(uint32_t state, uint32_t c) const noexcept {
    for (;;) {
        const uint32_t first = first_child_[state];
        const uint32_t end = first + child_count_[state];
        for (uint32_t k = first; k < end; ++k) {
            if (label_[k] == c) return value_of(k);
        }
        state = fail_[state];
        if (state < dense_states_) return dense_[state * width_ + c];
    }
}

void byte_automaton::build(const uint8_t* bytes, const std::vector<uint64_t>& starts,
                           const std::vector<uint32_t>& counts, size_t room) {
    const size_t words = starts.size();
    size_t list_bytes = 0;
    bool present[256] = {};
    for (size_t w = 0; w < words; ++w) {
        list_bytes += counts[w];
        for (uint32_t k = 0; k < counts[w]; ++k) present[bytes[starts[w] + k]] = true;
    }
    if (words == 0) return;
    if (list_bytes >= id_bits) throw std::length_error("byte automaton: too many states");
    uint8_t class_of[256] = {};
    uint32_t classes = 1;
    for (int b = 0; b < 256; ++b) {
        if (present[b]) class_of[b] = static_cast<uint8_t>(classes++);
    }
    // 256 word classes cannot be: a well-formed character's bytes never
    // include 0xF8-0xFF.
    TARVO_INVARIANT(classes + 2 <= 256);
    const uint32_t width = classes + 2;

    // The words of each state in byte order, level by level: a state's
    // words are one run of order, sorted at each level by their next byte
    // (those that end there first), so that a level's children come out in
    // order of parent and byte, breadth first. Sorting a run by one byte at
    // a time costs each word's bytes once, with no comparison of whole words.
    std::vector<uint32_t> order(words);
    for (uint32_t w = 0; w < words; ++w) order[w] = w;
    std::vector<uint32_t> sorted;
    auto sort_run = [&](uint32_t from, uint32_t to, uint32_t depth) {
        // Key 0: the word ends here; else 1 + its byte at depth.
        auto key = [&](uint32_t w) {
            return counts[w] == depth ? 0u : 1u + bytes[starts[w] + depth];
        };
        if (to - from <= 32) {
            for (uint32_t a = from + 1; a < to; ++a) {
                const uint32_t w = order[a];
                const uint32_t k = key(w);
                uint32_t b = a;
                for (; b > from && key(order[b - 1]) > k; --b) order[b] = order[b - 1];
                order[b] = w;
            }
            return;
        }
        uint32_t place[258] = {};
        for (uint32_t a = from; a < to; ++a) ++place[key(order[a]) + 1];
        for (int k = 1; k < 258; ++k) place[k] += place[k - 1];
        sorted.resize(to - from);
        for (uint32_t a = from; a < to; ++a) sorted[place[key(order[a])]++] = order[a];
        std::copy(sorted.begin(), sorted.end(), order.begin() + from);
    };

    std::vector<uint16_t> label(1, 0);
    std::vector<uint32_t> first_child(1, 0);
    std::vector<uint16_t> child_count(1, 0);
    std::vector<uint32_t> depth_end(1, 0);  // the state's depth when a word ends there, else 0
    std::vector<group> level{{0, 0, static_cast<uint32_t>(words)}};
    std::vector<group> next;
    uint32_t longest_word = 0;
    for (uint32_t depth = 0; !level.empty(); ++depth) {
        next.clear();
        for (const group& g : level) {
            first_child[g.state] = static_cast<uint32_t>(label.size());
            sort_run(g.from, g.to, depth);
            uint32_t w = g.from;
            // The words that end here sort first.
            for (; w < g.to && counts[order[w]] == depth; ++w) depth_end[g.state] = depth;
            if (w > g.from) longest_word = std::max(longest_word, depth);
            while (w < g.to) {
                const uint8_t b = bytes[starts[order[w]] + depth];
                uint32_t to = w + 1;
                while (to < g.to && bytes[starts[order[to]] + depth] == b) ++to;
                next.push_back({static_cast<uint32_t>(label.size()), w, to});
                label.push_back(class_of[b]);
                first_child.push_back(0);
                child_count.push_back(0);
                depth_end.push_back(0);
                child_count[g.state] = static_cast<uint16_t>(child_count[g.state] + 1);
                w = to;
            }
        }
        level.swap(next);
    }
    const uint32_t states = static_cast<uint32_t>(label.size());

    const size_t row_bytes = size_t{width} * sizeof(uint32_t);
    const size_t per_state = sizeof(uint16_t) * 2 + sizeof(uint32_t) * 3;
    const size_t own = size_t{states} * per_state;
    const size_t budget = std::max(dense_bytes_floor, room > own ? room - own : 0);
    const uint32_t dense_states =
        static_cast<uint32_t>(std::min<size_t>(states, std::max<size_t>(1, budget / row_bytes)));
    if (size_t{dense_states} * width >= id_bits) {
        throw std::length_error("byte automaton: rows too large");
    }
    pod_vector<uint32_t> dense;
    dense.resize_for_overwrite(size_t{dense_states} * width);
    std::vector<uint32_t> fail(states, 0);
    std::vector<uint32_t> longest(states, 0);

    // Adopted field by field below; what follows reads the members.
    std::memcpy(class_of_, class_of, sizeof(class_of_));
    width_ = width;
    dense_states_ = dense_states;
    longest_word_ = longest_word;
    dense_.swap(dense);
    label_.swap(label);
    first_child_.swap(first_child);
    child_count_.swap(child_count);
    fail_.swap(fail);
    longest_.swap(longest);
    states_ = states;

    // Breadth first, so a state's failure link and its row are done before
    // its children need them.
    for (uint32_t s = 0; s < states; ++s) {
        const uint32_t first = first_child_[s];
        for (uint32_t k = first; k < first + child_count_[s]; ++k) {
            const uint32_t via = s == 0 ? 0 : step(value_of(fail_[s]), label_[k]);
            fail_[k] = s == 0 ? 0 : state_of(via);
            longest_[k] = depth_end[k] != 0 ? depth_end[k] : longest_[fail_[k]];
        }
        if (s >= dense_states_) continue;
        uint32_t* row = &dense_[size_t{s} * width];
        for (uint32_t c = 0; c < width - 2; ++c) {
            row[c] = s == 0 ? 0 : dense_[size_t{fail_[s]} * width + c];
        }
        row[0] = 0;  // a byte no word holds ends every match
        for (uint32_t k = first; k < first + child_count_[s]; ++k) row[label_[k]] = value_of(k);
        row[width - 2] = s * width;  // skip: the same state, reported already
        row[width - 1] = check_value;
    }
}

}  // namespace tarvo

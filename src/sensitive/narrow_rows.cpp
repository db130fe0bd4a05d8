#include "sensitive/narrow_rows.h"

#include <algorithm>
#include <vector>

namespace tarvo {
namespace {

// The states up to this many bytes from the root, which a text keeps
// meeting, must all have a narrow row.
constexpr int full_depth = 3;

}  // namespace

void narrow_rows::build(const byte_automaton& automaton, size_t room) {
    clear();
    // Only beside an automaton that holds every state with a row (it then
    // had room to spare), and only when the two fit the room together.
    if (automaton.empty() || !automaton.all_states_dense()) return;
    const uint32_t width = automaton.check_class() + 1;
    const uint32_t* dense = automaton.dense();
    // The dense states are the first in breadth-first order, each reached
    // from the root through dense rows: walking those from the root finds
    // how many of the ones whose offsets fit in a cell (the trap row's
    // too) there are.
    // Rows that leave out a state a few bytes from the root would send
    // the walk to the automaton at every few bytes: then there are none.
    const uint32_t fit = UINT16_MAX / width;
    std::vector<bool> seen(fit, false);
    std::vector<uint32_t> queue{0};
    std::vector<uint8_t> depth{0};  // breadth first: the bytes from the root
    seen[0] = true;
    uint32_t states = 1;  // the dense states are a prefix of the numbers
    for (size_t q = 0; q < queue.size(); ++q) {
        const uint32_t* row = dense + size_t{queue[q]} * width;
        for (uint32_t c = 0; c < width; ++c) {
            if (row[c] == byte_automaton::check_value) continue;
            const uint32_t state = byte_automaton::without_output(row[c]) / width;
            if (state >= fit) {
                if (depth[q] < full_depth) return;
                continue;
            }
            if (seen[state]) continue;
            seen[state] = true;
            queue.push_back(state);
            depth.push_back(static_cast<uint8_t>(std::min(depth[q] + 1, 255)));
            states = std::max(states, state + 1);
        }
    }
    // A row's columns in an order of their own: in a well-formed text a
    // state between characters only ever reads the classes of ASCII and
    // lead bytes, one inside a character those of continuation bytes, so
    // each kind together keeps the cells a text reads on fewer cache
    // lines. Class 0 (bytes no word holds, of both kinds) and mode 1's
    // skip and check classes stand between them.
    uint8_t kind[256];  // per class: 1 continuation bytes only, 0 others only, 2 both
    for (uint32_t c = 0; c < width; ++c) kind[c] = 3;  // no byte yet
    for (int b = 0; b < 256; ++b) {
        const uint8_t c = automaton.classes()[b];
        const uint8_t k = (b & 0xC0) == 0x80 ? 1 : 0;
        kind[c] = kind[c] == 3 ? k : kind[c] == k ? k : 2;
    }
    kind[0] = kind[automaton.skip_class()] = kind[automaton.check_class()] = 2;
    uint32_t next = 0;
    for (const uint8_t want : {0, 3, 2, 1}) {
        for (uint32_t c = 0; c < width; ++c) {
            if (kind[c] == want) column_[c] = static_cast<uint8_t>(next++);
        }
    }
    const uint32_t limit = states * width;
    const uint64_t automaton_bytes = automaton.memory_bytes();
    const uint64_t own_bytes = (uint64_t{limit} + width) * sizeof(uint16_t);
    if (automaton_bytes + own_bytes > room) return;
    pod_vector<uint16_t> cells;
    cells.resize_for_overwrite(size_t{limit} + width);
    for (uint32_t k = 0; k < limit; ++k) {
        const uint32_t v = dense[k];
        cells[k - k % width + column_[k % width]] = static_cast<uint16_t>(v < limit ? v : limit);
    }
    for (uint32_t c = 0; c < width; ++c) cells[limit + c] = static_cast<uint16_t>(limit);
    cells_.swap(cells);
    limit_ = limit;
    set_gap_classes(automaton.classes());
    for (int b = 0; b < 256; ++b) columns_[b] = gap_columns_[b];
}

void narrow_rows::set_gap_classes(const uint8_t* classes) noexcept {
    if (empty()) return;
    for (int b = 0; b < 256; ++b) gap_columns_[b] = cells_.data() + column_[classes[b]];
}

}  // namespace tarvo

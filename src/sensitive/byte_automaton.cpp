#include "sensitive/byte_automaton.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/invariant.h"
#include "sensitive/builtins.h"

namespace tarvo {
namespace {

// A short list gets rows for all its states, whatever the room.
constexpr size_t dense_bytes_floor = size_t{1} << 18;

// A word and 8 of its byte classes from some offset, big-endian, 0 past its
// end: keys compare as the words' bytes there do, a word that ends first
// sorting first (no byte of a word has class 0).
struct keyed_word {
    uint64_t key;
    uint32_t word;
    uint32_t length;
};

// Runs this short are sorted by comparison; longer ones by radix.
constexpr uint32_t radix_floor = 256;

void radix_sort_keys(keyed_word* const keys, keyed_word* scratch, size_t n) {
    keyed_word* a = keys;
    uint32_t counts[8][256] = {};
    for (size_t i = 0; i < n; ++i) {
        for (int d = 0; d < 8; ++d) ++counts[d][(a[i].key >> (8 * d)) & 0xFF];
    }
    for (int d = 0; d < 8; ++d) {
        uint32_t* place = counts[d];
        // A digit that every key shares moves nothing.
        if (place[(a[0].key >> (8 * d)) & 0xFF] == n) continue;
        uint32_t sum = 0;
        for (int b = 0; b < 256; ++b) {
            const uint32_t c = place[b];
            place[b] = sum;
            sum += c;
        }
        for (size_t i = 0; i < n; ++i) scratch[place[(a[i].key >> (8 * d)) & 0xFF]++] = a[i];
        std::swap(a, scratch);
    }
    // An odd number of moves left the order in the scratch.
    if (a != keys) std::copy(a, a + n, keys);
}

}  // namespace

uint32_t byte_automaton::value_of(uint32_t state) const noexcept {
    const uint32_t marked = records_[state].longest != 0 ? output : 0;
    if (state < dense_states_) return state * width_ | marked;
    return sparse | state | marked;
}

uint32_t byte_automaton::step_sparse(uint32_t state, uint32_t c) const noexcept {
    for (;;) {
        const state_record& r = records_[state];
        const uint32_t end = r.first_child + r.child_count;
        for (uint32_t k = r.first_child; k < end; ++k) {
            if (records_[k].label == c) return value_of(k);
        }
        state = r.fail;
        if (state < dense_states_) return dense_[state * width_ + c];
    }
}

// The state after the class c from the state, and the bytes of the longest
// word ending there: read from the record that the search touches anyway,
// or not at all when the row's value says no word ends there.
byte_automaton::target byte_automaton::goto_from(uint32_t state, uint32_t c) const noexcept {
    for (;;) {
        if (state < dense_states_) {
            const uint32_t v = dense_[size_t{state} * width_ + c];
            const uint32_t s = state_of(v);
            return {s, (v & output) != 0 ? records_[s].longest : 0};
        }
        const state_record& r = records_[state];
        const uint32_t end = r.first_child + r.child_count;
        for (uint32_t k = r.first_child; k < end; ++k) {
            if (records_[k].label == c) return {k, records_[k].longest};
        }
        state = r.fail;
    }
}

void byte_automaton::build(const uint8_t* bytes, const std::vector<uint64_t>& starts,
                           const std::vector<uint32_t>& counts, size_t room) {
    const size_t words = starts.size();
    if (words == 0) return;
    // The words in byte order, so that the words below each state are one
    // run of it. Sorted by 8 bytes at a time: the whole list by radix, then
    // each run that ties on all 8 by the next 8 (rare but for long shared
    // prefixes), on a stack instead of recursion since words can be long.
    // The first 8 bytes are read with the pass that finds the classes and
    // turned into classes after it.
    std::vector<keyed_word> sorted(words);
    size_t list_bytes = 0;
    bool present[256] = {};
    for (size_t w = 0; w < words; ++w) {
        const uint32_t length = counts[w];
        const uint8_t* word = bytes + starts[w];
        list_bytes += length;
        uint64_t key = 0;
        for (uint32_t k = 0; k < length; ++k) {
            present[word[k]] = true;
            if (k < 8) key |= uint64_t{word[k]} << (56 - 8 * k);
        }
        sorted[w] = {key, static_cast<uint32_t>(w), length};
    }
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
    for (keyed_word& k : sorted) {
        uint64_t key = 0;
        const int n = static_cast<int>(std::min<uint32_t>(k.length, 8));
        for (int b = 0; b < n; ++b) {
            key |= uint64_t{class_of[(k.key >> (56 - 8 * b)) & 0xFF]} << (56 - 8 * b);
        }
        k.key = key;
    }
    auto key_at = [&](uint32_t w, uint64_t offset) {
        uint64_t key = 0;
        const uint8_t* p = bytes + starts[w] + offset;
        const uint64_t left = counts[w] > offset ? counts[w] - offset : 0;
        const int n = static_cast<int>(std::min<uint64_t>(left, 8));
        for (int k = 0; k < n; ++k) key |= uint64_t{class_of[p[k]]} << (56 - 8 * k);
        return key;
    };
    std::vector<keyed_word> scratch(words);
    struct tie {
        uint32_t from;
        uint32_t to;
        uint64_t offset;
    };
    std::vector<tie> ties{{0, static_cast<uint32_t>(words), 0}};
    while (!ties.empty()) {
        const tie t = ties.back();
        ties.pop_back();
        keyed_word* run = sorted.data() + t.from;
        const uint32_t n = t.to - t.from;
        if (t.offset != 0) {
            for (uint32_t i = 0; i < n; ++i) run[i].key = key_at(run[i].word, t.offset);
        }
        if (n < radix_floor) {
            std::sort(run, run + n,
                      [](const keyed_word& a, const keyed_word& b) { return a.key < b.key; });
        } else {
            radix_sort_keys(run, scratch.data(), n);
        }
        // Words that tie on 8 whole bytes go on to the next 8; a key with
        // a 0 byte ends its words, so a tie there is of equal words.
        for (uint32_t i = 0; i < n;) {
            uint32_t j = i + 1;
            while (j < n && run[j].key == run[i].key) ++j;
            if (j - i > 1 && (run[i].key & 0xFF) != 0) {
                ties.push_back({t.from + i, t.from + j, t.offset + 8});
            }
            i = j;
        }
    }
    std::vector<keyed_word>().swap(scratch);

    // A state is a prefix of some words: the one at depth d on the way of
    // the sorted word i is new unless word i - 1 shares d bytes with it.
    // Breadth-first numbers follow: a level's states in the words' order,
    // so each state's children come out consecutive, in order of byte. The
    // classes of each word's new bytes are copied out in that order, to be
    // read in order below instead of from words all over the list.
    struct shared_prefix {
        uint32_t shared;
        uint32_t length;
    };
    std::vector<shared_prefix> prefixes(words);
    pod_vector<uint8_t> fresh;
    fresh.resize_for_overwrite(list_bytes);
    size_t fresh_bytes = 0;
    uint32_t longest_word = 0;
    for (size_t i = 0; i < words; ++i) {
        const uint32_t length = sorted[i].length;
        const uint8_t* a = bytes + starts[sorted[i].word];
        longest_word = std::max(longest_word, length);
        uint32_t k = 0;
        if (i != 0) {
            const uint32_t most = std::min(length, sorted[i - 1].length);
            const uint8_t* b = bytes + starts[sorted[i - 1].word];
            while (k < most && a[k] == b[k]) ++k;
        }
        prefixes[i] = {k, length};
        for (uint32_t d = k; d < length; ++d) fresh[fresh_bytes++] = class_of[a[d]];
    }
    std::vector<keyed_word>().swap(sorted);
    // next_at[d]: the next state's number at depth d.
    std::vector<uint32_t> next_at(size_t{longest_word} + 2, 0);
    for (const shared_prefix& p : prefixes) {
        if (p.length > p.shared) {
            ++next_at[p.shared + 1];
            --next_at[size_t{p.length} + 1];
        }
    }
    uint32_t states = 1;
    uint32_t at_depth = 0;
    for (size_t d = 1; d <= longest_word; ++d) {
        at_depth += next_at[d];
        next_at[d] = states;
        states += at_depth;
    }

    const size_t row_bytes = size_t{width} * sizeof(uint32_t);
    const size_t own = size_t{states} * sizeof(state_record);
    const size_t budget = std::max(dense_bytes_floor, room > own ? room - own : 0);
    const uint32_t dense_states =
        static_cast<uint32_t>(std::min<size_t>(states, std::max<size_t>(1, budget / row_bytes)));
    if (size_t{dense_states} * width >= id_bits) {
        throw std::length_error("byte automaton: rows too large");
    }
    pod_vector<uint32_t> dense;
    dense.resize_for_overwrite(size_t{dense_states} * width);
    dense.prefer_large_pages();
    pod_vector<state_record> records;
    records.resize_for_overwrite(states);
    records.prefer_large_pages();
    records[0] = {0, 0, 0, 0, 0};
    // path[d]: the current word's state at depth d. The parent waits in
    // the failure link's place until the link is in, the children are
    // counted then.
    std::vector<uint32_t> path(size_t{longest_word} + 1, 0);
    const uint8_t* label = fresh.data();
    for (const shared_prefix& p : prefixes) {
        for (uint32_t d = p.shared + 1; d <= p.length; ++d) {
            const uint32_t s = next_at[d]++;
            records[s] = {0, path[d - 1], 0, *label++, 0};
            path[d] = s;
        }
        // Until the failure links are in, longest holds the depth of a word
        // that ends in the state itself.
        if (p.length != 0) records[path[p.length]].longest = p.length;
    }
    std::vector<uint32_t>().swap(path);
    std::vector<shared_prefix>().swap(prefixes);
    fresh.release();

    // Adopted field by field below; what follows reads the members.
    std::memcpy(class_of_, class_of, sizeof(class_of_));
    width_ = width;
    row_reciprocal_ = ((uint64_t{1} << 32) + width - 1) / width;
    dense_states_ = dense_states;
    longest_word_ = longest_word;
    dense_.swap(dense);
    records_.swap(records);
    states_ = states;

    // A row is its failure state's, an earlier one, with its own children
    // over it: made once the children's links are in.
    // The failure state's row is fetched a few rows ahead: its link is in
    // by then but for the first few of a level, where the fetch is wasted.
    constexpr uint32_t rows_ahead = 16;
    auto fill_row = [&](uint32_t s) {
        if (s + rows_ahead < dense_states) {
            const uint32_t* from = &dense_[size_t{records_[s + rows_ahead].fail} * width];
            for (uint32_t c = 0; c < width; c += 64 / sizeof(uint32_t)) prefetch_read(from + c);
        }
        const state_record r = records_[s];
        uint32_t* row = &dense_[size_t{s} * width];
        if (s == 0) {
            std::fill(row, row + width - 2, 0u);
        } else {
            std::memcpy(row, &dense_[size_t{r.fail} * width], (width - 2) * sizeof(uint32_t));
        }
        row[0] = 0;  // a byte no word holds ends every match
        const uint32_t end = r.first_child + r.child_count;
        for (uint32_t k = r.first_child; k < end; ++k) row[records_[k].label] = value_of(k);
        row[width - 2] = s * width;  // skip: the same state, reported already
        row[width - 1] = check_value;
    };
    // In breadth-first order a state's parent, and so its parent's failure
    // link, comes first; the rows it may read are those of states before
    // its parent, whose children all come before it. One pass over the
    // states, its branches the same for each (a pass parent by parent
    // mispredicts on every count of children).
    // Each state's lookup lands at random in rows of many megabytes, and
    // a lookup waits for the one before only through branches: fetched this
    // many states ahead (the parent's link is in by then but for the first
    // few of a level, where the fetch is only wasted).
    constexpr uint32_t ahead = 64;
    uint32_t rows_done = 0;
    for (uint32_t s = 1; s < states; ++s) {
        if (s + ahead < states) {
            const state_record& later = records_[s + ahead];
            const uint32_t from = records_[later.fail].fail;
            if (from < dense_states_) {
                prefetch_read(&dense_[size_t{from} * width + later.label]);
            } else {
                prefetch_read(&records_[from]);
            }
        }
        state_record& r = records_[s];
        const uint32_t parent = r.fail;
        state_record& up = records_[parent];
        if (up.child_count == 0) up.first_child = s;
        ++up.child_count;
        if (parent == 0) continue;  // the root's children fail to the root
        while (rows_done < parent && rows_done < dense_states) fill_row(rows_done++);
        const target via = goto_from(up.fail, r.label);
        r.fail = via.state;
        if (r.longest == 0) r.longest = via.longest;
    }
    while (rows_done < dense_states) fill_row(rows_done++);
}

}  // namespace tarvo

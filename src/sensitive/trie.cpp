#include "sensitive/trie.h"
#include "core/invariant.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace tarvo {
namespace {

constexpr size_t initial_slots = 16;

uint64_t tag_of(uint64_t mixed) noexcept { return mixed & 0xffffffffu; }

// Sixteen filter bits per distinct character, at least one word: a false
// hit (a character kept and classified for nothing) about one time in
// sixteen, and small enough to stay in the first-level cache for the
// alphabets of real lists.
constexpr size_t filter_bits_per_label = 16;
constexpr size_t max_filter_bits = size_t{1} << 22;

// A table at most half full, so that a missing key ends its probe quickly.
size_t slots_for(size_t entries) noexcept {
    size_t slots = initial_slots;
    while (slots < 2 * entries) slots *= 2;
    return slots;
}

// Half full once the nodes are all there: sealing then finds in the
// table's storage room for every sealed record, and little more. A large
// table is rounded up to whole large pages (2 MiB), which the system backs
// with large pages only when the block is of whole ones: a page fault per
// 2 MiB instead of one per 4 KiB, for at most 2 MiB more.
size_t build_slots_for(size_t nodes) noexcept {
    constexpr size_t large_page_slots = (size_t{2} << 20) / sizeof(uint64_t);
    if (nodes > SIZE_MAX / 4) return SIZE_MAX;  // refused by the allocation
    size_t slots = 2 * nodes;
    if (slots >= large_page_slots) {
        slots = (slots + large_page_slots - 1) / large_page_slots * large_page_slots;
    }
    return slots;
}

}  // namespace

trie::trie()
    : label_slots_(initial_slots, 0),
      label_shift_(shift_for(initial_slots)),
      filter_(1, 0),
      filter_shift_(64 - 6) {
    build_.push_back(build_node{0, 0, 0, 0});
    rebuild_build_table(initial_slots);
}

uint32_t trie::add_child(uint32_t node, uint64_t hash) {
    if (sealed_) throw std::logic_error("trie: sealed");
    const uint64_t mixed = mix_key(node, hash);
    const uint64_t tag = tag_of(mixed);
    const size_t slots = build_slots_.size();
    size_t i = scaled_slot(mixed, slots);
    for (;; i = i + 1 == slots ? 0 : i + 1) {
        const uint64_t entry = build_slots_[i];
        if (entry == 0) break;
        if ((entry >> 32) == tag) {
            const uint32_t child = static_cast<uint32_t>(entry);
            const build_node& candidate = build_[child];
            if (candidate.parent == node && candidate.hash == hash) return child;
        }
    }

    if (build_.size() >= UINT32_MAX) throw std::length_error("trie: too many nodes");
    if ((build_.size() + 1) * 2 > slots) {
        rebuild_build_table(slots * 2);
        return add_child(node, hash);  // once: the table has room now
    }
    build_.push_back(build_node{hash, node, 0, 0});  // may throw; nothing has changed yet
    const uint32_t index = static_cast<uint32_t>(build_.size() - 1);
    build_[node].child_count = build_[node].child_count + 1;
    // The probe ended at the free slot the new edge takes.
    TARVO_INVARIANT(index != 0);  // an entry of 0 is a free slot
    build_slots_[i] = (tag << 32) | index;
    return index;
}

void trie::rebuild_build_table(size_t slots) {
    pod_vector<uint64_t> table;
    table.reserve(slots);  // before anything changes
    table.prefer_large_pages();
    table.resize(slots, 0);
    for (uint32_t child = 1; child < build_.size(); ++child) {
        const uint64_t mixed = mix_key(build_[child].parent, build_[child].hash);
        size_t i = scaled_slot(mixed, slots);
        while (table[i] != 0) i = i + 1 == slots ? 0 : i + 1;
        table[i] = (tag_of(mixed) << 32) | child;
    }
    build_slots_.swap(table);
}

void trie::reserve(size_t nodes) {
    build_.reserve(nodes);
    build_.prefer_large_pages();
    const size_t slots = build_slots_for(nodes);
    if (slots > build_slots_.size()) rebuild_build_table(slots);
}

// What sealing makes, for the words "ab", "ac" and "b" (labels numbered in
// the order their characters were first met: a = 0, b = 1, c = 2):
//
//   nodes_: one 16-byte record per node; the children of a node are one
//   run of consecutive records, so a scan reads them as a line or two.
//
//     index | label | first_child | child_count | is_end | label_set
//     ------+-------+-------------+-------------+--------+----------
//       0   |  --   |      1      |      2      |   0    |  no_set     root
//       1   | a = 0 |      3      |      2      |   0    |  no_set     "a"
//       2   | b = 1 |      -      |      0      |   1    |  no_set     "b"
//       3   | b = 1 |      -      |      0      |   1    |  no_set     "ab"
//       4   | c = 2 |      -      |      0      |   1    |  no_set     "ac"
//
//   per label (per distinct character of the dictionary):
//     label_hashes_   [ hash(a) | hash(b) | hash(c) ]   label -> character
//     root_children_  [    1    |    2    |  none   ]   label -> root's child
//     label_slots_    slot_of(hash) -> label + 1 (0 free): character -> label
//     filter_         bit filter_bit(hash) set for every label: one test
//                     tells a text that a character is on no edge at all
//
//   a node with more than linear_children children adds one of:
//     a label set, when it has at least two children per word of the set:
//       its run sorted by label, and label_set_words() words at label_set
//         set_bits_[label_set + w]   bit l & 63 of word l >> 6: a child has l
//         set_ranks_[label_set + w]  children with labels in words before w
//       the child of label l: first_child + ranks[w] + popcount(bits[w] below l)
//     its edges in edge_slots_, otherwise:
//       slot mix_key(node, label) >> edge_shift_ -> (label << 32) | child
//
// Sealing goes in the order of these phases: number the labels, count each
// node's run, place every node in its parent's run, then make the label
// sets, the edge table, the filter and the root's children, and at last
// take all of it over.

struct trie::sealed_parts {
    pod_vector<trie_node> nodes;
    std::vector<uint64_t> label_hashes;
    std::vector<uint32_t> label_slots;
    unsigned label_shift = 0;
    // Words per label set; 0 when the alphabet is too large for sets.
    size_t set_words = 0;
    size_t sets = 0;       // nodes that get a label set
    size_t big_edges = 0;  // children of the nodes whose edges go in the table
    std::vector<uint64_t> set_bits;
    std::vector<uint32_t> set_ranks;
    std::vector<uint64_t> edge_slots;
    unsigned edge_shift = 0;
    std::vector<uint64_t> filter;
    unsigned filter_shift = 0;
    std::vector<uint32_t> root_children;

    // Label sets, for the nodes with at least two children per word of a
    // set (below that, reading the run costs about as much as comparing
    // the set). Other nodes with many children keep their edges in the
    // table.
    bool gets_set(uint32_t children) const noexcept {
        return set_words != 0 && children > linear_children && children >= 2 * set_words;
    }
};

namespace {

// The label of hash in the table, or a new one when first met.
uint32_t number_of(std::vector<uint64_t>& hashes, std::vector<uint32_t>& slots, unsigned& shift,
                   uint64_t hash) {
    size_t mask = slots.size() - 1;
    size_t i = slot_of(hash, shift);
    for (; slots[i] != 0; i = (i + 1) & mask) {
        if (hashes[slots[i] - 1] == hash) return slots[i] - 1;
    }
    const uint32_t label = static_cast<uint32_t>(hashes.size());
    hashes.push_back(hash);
    slots[i] = label + 1;
    if (hashes.size() * 2 > slots.size()) {
        std::vector<uint32_t> bigger(slots.size() * 2, 0);
        shift -= 1;
        mask = bigger.size() - 1;
        for (uint32_t l = 0; l < hashes.size(); ++l) {
            size_t k = slot_of(hashes[l], shift);
            while (bigger[k] != 0) k = (k + 1) & mask;
            bigger[k] = l + 1;
        }
        slots.swap(bigger);
    }
    return label;
}

}  // namespace

// Sorting a run moves its nodes, so the sets are made in order of
// position: a run lies wholly before or wholly after its parent, so a node
// is never moved to a position still to come once it has its set, nor out
// of the positions still to come before.
void trie::make_label_sets(sealed_parts& parts) {
    pod_vector<trie_node>& nodes = parts.nodes;
    const size_t words = parts.set_words;
    std::vector<uint64_t> set_bits(parts.sets * words, 0);
    std::vector<uint32_t> set_ranks(parts.sets * words, 0);
    size_t next_set = 0;
    for (uint32_t u = 0; u < nodes.size() && next_set < parts.sets; ++u) {
        trie_node& parent = nodes[u];
        if (!parts.gets_set(parent.child_count)) continue;
        trie_node* run = &nodes[parent.first_child];
        std::sort(run, run + parent.child_count,
                  [](const trie_node& a, const trie_node& b) { return a.label < b.label; });
        const size_t set = next_set++ * words;
        parent.label_set = static_cast<uint32_t>(set);
        for (uint32_t k = 0; k < parent.child_count; ++k) {
            set_bits[set + (run[k].label >> 6)] |= uint64_t{1} << (run[k].label & 63);
        }
        uint32_t rank = 0;
        for (size_t w = 0; w < words; ++w) {
            set_ranks[set + w] = rank;
            rank += popcount64(set_bits[set + w]);
        }
    }
    parts.set_bits.swap(set_bits);
    parts.set_ranks.swap(set_ranks);
}

// Keyed by node numbers, which are final only now.
void trie::make_edge_table(sealed_parts& parts) {
    const pod_vector<trie_node>& nodes = parts.nodes;
    const size_t slots = slots_for(parts.big_edges);
    std::vector<uint64_t> edge_slots(slots, 0);
    const unsigned edge_shift = shift_for(slots);
    for (uint32_t u = 0; u < nodes.size() && parts.big_edges != 0; ++u) {
        const trie_node& parent = nodes[u];
        if (parent.child_count <= trie::linear_children || parent.label_set != trie::no_set) {
            continue;
        }
        for (uint32_t child = parent.first_child; child < parent.first_child + parent.child_count;
             ++child) {
            const uint32_t label = nodes[child].label;
            const uint64_t mixed = trie::mix_key(u, label);
            size_t i = static_cast<size_t>(mixed >> edge_shift);
            while (edge_slots[i] != 0) i = (i + 1) & (slots - 1);
            TARVO_INVARIANT(child != 0);  // an entry of 0 is a free slot
            edge_slots[i] = (uint64_t{label} << 32) | child;
        }
    }
    parts.edge_slots.swap(edge_slots);
    parts.edge_shift = edge_shift;
}

void trie::make_filter(sealed_parts& parts) {
    size_t filter_bits = 64;
    while (filter_bits < filter_bits_per_label * parts.label_hashes.size() &&
           filter_bits < max_filter_bits) {
        filter_bits *= 2;
    }
    std::vector<uint64_t> filter(filter_bits / 64, 0);
    const unsigned filter_shift = shift_for(filter_bits);
    for (const uint64_t hash : parts.label_hashes) {
        const uint64_t bit = filter_bit(hash, filter_shift);
        filter[bit >> 6] |= uint64_t{1} << (bit & 63);
    }
    parts.filter.swap(filter);
    parts.filter_shift = filter_shift;
}

void trie::make_root_children(sealed_parts& parts) {
    const pod_vector<trie_node>& nodes = parts.nodes;
    std::vector<uint32_t> root_children(parts.label_hashes.size(), trie::none);
    for (uint32_t k = 0; k < nodes[trie::root].child_count; ++k) {
        const uint32_t child = nodes[trie::root].first_child + k;
        root_children[nodes[child].label] = child;
    }
    parts.root_children.swap(root_children);
}

void trie::seal() {
    if (sealed_) return;
    sealed_parts parts;
    take_node_storage(parts.nodes);
    number_labels(parts);
    count_runs(parts);
    place_nodes(parts);
    make_label_sets(parts);
    make_edge_table(parts);
    make_filter(parts);
    make_root_children(parts);
    parts.nodes.shrink_to_fit();
    parts.label_hashes.shrink_to_fit();
    adopt(parts);
}

// The sealed nodes take over the building table's storage (at least 16
// bytes per node, as the table is kept at most half full): its pages are
// already there, and fresh ones cost a fault each. Should it be too small
// after all, a new array is taken before anything changes.
void trie::take_node_storage(pod_vector<trie_node>& nodes) {
    const size_t n = build_.size();
    if (build_slots_.capacity() * sizeof(uint64_t) >= n * sizeof(trie_node)) {
        size_t bytes = 0;
        void* room = build_slots_.release_storage(&bytes);
        nodes.adopt_storage(room, bytes);
    }
    nodes.resize_for_overwrite(n);
}

// Every distinct character gets the next number when first met; the
// number replaces the hash in the building record, which nothing reads
// after this (the record's upper 32 bits then serve the counting sort).
void trie::number_labels(sealed_parts& parts) {
    parts.label_slots.assign(initial_slots, 0);
    parts.label_shift = shift_for(initial_slots);
    build_[0].hash = no_label;
    for (uint32_t c = 1; c < build_.size(); ++c) {
        build_[c].hash =
            number_of(parts.label_hashes, parts.label_slots, parts.label_shift, build_[c].hash);
    }
    const size_t alphabet = parts.label_hashes.size();
    parts.set_words = alphabet <= max_set_labels ? (alphabet + 63) / 64 : 0;
}

// A counting sort by parent: the children of each node get consecutive
// numbers, in the order they were made. A node's cursor (where its next
// child goes) is kept beside its label, in the upper half of its record's
// hash field.
void trie::count_runs(sealed_parts& parts) {
    uint64_t next_run = 1;
    for (size_t p = 0; p < build_.size(); ++p) {
        const uint32_t children = build_[p].child_count;
        build_[p].hash = (build_[p].hash & 0xffffffffu) | (next_run << 32);
        next_run += children;
        if (parts.gets_set(children)) {
            ++parts.sets;
        } else if (children > linear_children) {
            parts.big_edges += children;
        }
    }
}

// A child is always made after its parent, so a node's own run is still
// unclaimed when it is placed.
void trie::place_nodes(sealed_parts& parts) {
    auto label_of_old = [&](uint32_t c) { return static_cast<uint32_t>(build_[c].hash); };
    auto cursor_of = [&](uint32_t c) { return static_cast<uint32_t>(build_[c].hash >> 32); };
    pod_vector<trie_node>& nodes = parts.nodes;
    const size_t n = build_.size();
    // The placements land all over the new array: fetched some nodes ahead,
    // their misses overlap.
    constexpr uint32_t ahead = 16;
    for (uint32_t c = 0; c < n; ++c) {
        if (c + ahead < n) prefetch_write(&nodes[cursor_of(build_[c + ahead].parent)]);
        const build_node& old = build_[c];
        uint32_t placed = 0;
        if (c != 0) {
            TARVO_INVARIANT(old.parent < c);
            placed = cursor_of(old.parent);
            build_[old.parent].hash += uint64_t{1} << 32;
        }
        trie_node& node = nodes[placed];
        node.label = label_of_old(c);
        node.first_child = cursor_of(c);
        node.child_count = old.child_count;
        node.is_end = old.is_end;
        node.label_set = no_set;
    }
}

// Nothing here can fail.
void trie::adopt(sealed_parts& parts) noexcept {
    nodes_.swap(parts.nodes);
    set_bits_.swap(parts.set_bits);
    set_ranks_.swap(parts.set_ranks);
    set_words_ = parts.set_words;
    edge_slots_.swap(parts.edge_slots);
    edge_shift_ = parts.edge_shift;
    label_hashes_.swap(parts.label_hashes);
    root_children_.swap(parts.root_children);
    label_slots_.swap(parts.label_slots);
    label_shift_ = parts.label_shift;
    filter_.swap(parts.filter);
    filter_shift_ = parts.filter_shift;
    build_.release();
    build_slots_.release();
    sealed_ = true;
}

uint32_t trie::child_with_label(uint32_t node, uint32_t label) const noexcept {
    const trie_node& parent = nodes_[node];
    const uint32_t first = parent.first_child;
    const uint32_t count = parent.child_count;
    if (count <= linear_children) {
        for (uint32_t k = 0; k < count; ++k) {
            if (nodes_[first + k].label == label) return first + k;
        }
        return none;
    }
    if (parent.label_set != no_set) {
        const size_t word = label >> 6;
        if (word >= set_words_) return none;
        const uint64_t bits = set_bits_[parent.label_set + word];
        const uint64_t below = (uint64_t{1} << (label & 63)) - 1;
        if (((bits >> (label & 63)) & 1u) == 0) return none;
        return first + set_ranks_[parent.label_set + word] + popcount64(bits & below);
    }
    // The entry holds the label itself: a child of this node with this
    // label is the one, without reading the child's record.
    const uint64_t mixed = mix_key(node, label);
    const size_t mask = edge_slots_.size() - 1;
    for (size_t i = static_cast<size_t>(mixed >> edge_shift_);; i = (i + 1) & mask) {
        const uint64_t entry = edge_slots_[i];
        if (entry == 0) return none;
        const uint32_t child = static_cast<uint32_t>(entry);
        if ((entry >> 32) == label && child - first < count) return child;
    }
}

}  // namespace tarvo

#include "sensitive/trie.h"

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

unsigned log2_of(size_t power_of_two) noexcept {
    unsigned log = 0;
    while ((size_t{1} << log) < power_of_two) ++log;
    return log;
}

// A table at most half full, so that a missing key ends its probe quickly.
size_t slots_for(size_t entries) noexcept {
    size_t slots = initial_slots;
    while (slots < 2 * entries) slots *= 2;
    return slots;
}

}  // namespace

trie::trie()
    : label_slots_(initial_slots, 0),
      label_shift_(64 - log2_of(initial_slots)),
      filter_(1, 0),
      filter_shift_(64 - 6) {
    build_.push_back(build_node{0, 0, 0, 0});
    rebuild_build_table(initial_slots);
}

uint32_t trie::add_child(uint32_t node, uint64_t hash) {
    if (sealed_) throw std::logic_error("trie: sealed");
    const uint64_t mixed = mix_key(node, hash);
    const uint64_t tag = tag_of(mixed);
    const size_t mask = build_slots_.size() - 1;
    size_t i = static_cast<size_t>(mixed >> build_shift_);
    for (;; i = (i + 1) & mask) {
        const uint64_t entry = build_slots_[i];
        if (entry == 0) break;
        if ((entry >> 32) == tag) {
            const uint32_t child = static_cast<uint32_t>(entry);
            const build_node& candidate = build_[child];
            if (candidate.parent == node && candidate.hash == hash) return child;
        }
    }

    if (build_.size() >= UINT32_MAX) throw std::length_error("trie: too many nodes");
    if ((build_.size() + 1) * 2 > build_slots_.size()) {
        rebuild_build_table(build_slots_.size() * 2);
        return add_child(node, hash);  // once: the table has room now
    }
    build_.push_back(build_node{hash, node, 0, 0});  // may throw; nothing has changed yet
    const uint32_t index = static_cast<uint32_t>(build_.size() - 1);
    build_[node].child_count = build_[node].child_count + 1;
    // The probe ended at the free slot the new edge takes.
    build_slots_[i] = (tag << 32) | index;
    return index;
}

void trie::rebuild_build_table(size_t slots) {
    pod_vector<uint64_t> table;
    table.reserve(slots);  // before anything changes
    table.prefer_large_pages();
    table.resize(slots, 0);
    const unsigned shift = 64 - log2_of(slots);
    const size_t mask = slots - 1;
    for (uint32_t child = 1; child < build_.size(); ++child) {
        const uint64_t mixed = mix_key(build_[child].parent, build_[child].hash);
        size_t i = static_cast<size_t>(mixed >> shift);
        while (table[i] != 0) i = (i + 1) & mask;
        table[i] = (tag_of(mixed) << 32) | child;
    }
    build_slots_.swap(table);
    build_shift_ = shift;
}

void trie::reserve(size_t nodes) {
    build_.reserve(nodes);
    build_.prefer_large_pages();
    const size_t slots = slots_for(nodes);
    if (slots > build_slots_.size()) rebuild_build_table(slots);
}

void trie::seal() {
    if (sealed_) return;
    const size_t n = build_.size();
    // The sealed nodes take over the building table's storage (at least 16
    // bytes per node, as the table is kept at most half full): its pages
    // are already there, and fresh ones cost a fault each. Should it be too
    // small after all, a new array is taken before anything changes.
    pod_vector<trie_node> nodes;
    if (build_slots_.capacity() * sizeof(uint64_t) >= n * sizeof(trie_node)) {
        size_t bytes = 0;
        void* room = build_slots_.release_storage(&bytes);
        nodes.adopt_storage(room, bytes);
    }
    nodes.resize_for_overwrite(n);

    // Every distinct character gets the next number when first met; the
    // number replaces the hash in the building record, which nothing reads
    // after this (the record's upper 32 bits then serve the counting sort).
    std::vector<uint64_t> label_hashes;
    std::vector<uint32_t> label_slots(initial_slots, 0);
    unsigned label_shift = 64 - log2_of(initial_slots);
    build_[0].hash = no_label;
    for (uint32_t c = 1; c < n; ++c) {
        const uint64_t hash = build_[c].hash;
        size_t mask = label_slots.size() - 1;
        size_t i = trie::label_slot(hash, label_shift);
        for (; label_slots[i] != 0; i = (i + 1) & mask) {
            if (label_hashes[label_slots[i] - 1] == hash) break;
        }
        if (label_slots[i] != 0) {
            build_[c].hash = label_slots[i] - 1;
            continue;
        }
        const uint32_t label = static_cast<uint32_t>(label_hashes.size());
        label_hashes.push_back(hash);
        label_slots[i] = label + 1;
        build_[c].hash = label;
        if (label_hashes.size() * 2 > label_slots.size()) {
            std::vector<uint32_t> bigger(label_slots.size() * 2, 0);
            label_shift -= 1;
            mask = bigger.size() - 1;
            for (uint32_t l = 0; l < label_hashes.size(); ++l) {
                size_t k = trie::label_slot(label_hashes[l], label_shift);
                while (bigger[k] != 0) k = (k + 1) & mask;
                bigger[k] = l + 1;
            }
            label_slots.swap(bigger);
        }
    }

    // Label sets, for the nodes with at least two children per word of a
    // set (below that, reading the run costs about as much as comparing
    // the set); their runs of children are put in order of label. Other
    // nodes with many children keep their edges in the table.
    const size_t alphabet = label_hashes.size();
    const size_t words = alphabet <= max_set_labels ? (alphabet + 63) / 64 : 0;
    auto gets_set = [&](uint32_t children) {
        return words != 0 && children > linear_children && children >= 2 * words;
    };

    // A counting sort by parent: the children of each node get consecutive
    // numbers, in the order they were made. A child is always made after
    // its parent, so a node's own run is still unclaimed when it is placed.
    // A node's cursor (where its next child goes) is kept beside its label.
    auto label_of_old = [&](uint32_t c) { return static_cast<uint32_t>(build_[c].hash); };
    auto cursor_of = [&](uint32_t c) { return static_cast<uint32_t>(build_[c].hash >> 32); };
    uint64_t next_run = 1;
    size_t sets = 0;
    size_t big_edges = 0;
    for (size_t p = 0; p < n; ++p) {
        const uint32_t children = build_[p].child_count;
        build_[p].hash = (build_[p].hash & 0xffffffffu) | (next_run << 32);
        next_run += children;
        if (gets_set(children)) {
            ++sets;
        } else if (children > linear_children) {
            big_edges += children;
        }
    }
    // The placements land all over the new array: fetched some nodes ahead,
    // their misses overlap.
    constexpr uint32_t ahead = 16;
    for (uint32_t c = 0; c < n; ++c) {
#if defined(__GNUC__)
        if (c + ahead < n) __builtin_prefetch(&nodes[cursor_of(build_[c + ahead].parent)], 1);
#endif
        const build_node& old = build_[c];
        uint32_t placed = 0;
        if (c != 0) {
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

    // Sorting a run moves its nodes, so the sets are made in order of
    // position: a run lies wholly before or wholly after its parent, so a
    // node is never moved to a position still to come once it has its set,
    // nor out of the positions still to come before.
    std::vector<uint64_t> set_bits(sets * words, 0);
    std::vector<uint32_t> set_ranks(sets * words, 0);
    size_t next_set = 0;
    for (uint32_t u = 0; u < n && next_set < sets; ++u) {
        trie_node& parent = nodes[u];
        if (!gets_set(parent.child_count)) continue;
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
    // Keyed by node numbers, which are final only now.
    const size_t slots = slots_for(big_edges);
    std::vector<uint64_t> edge_slots(slots, 0);
    const unsigned edge_shift = 64 - log2_of(slots);
    for (uint32_t u = 0; u < n && big_edges != 0; ++u) {
        const trie_node& parent = nodes[u];
        if (parent.child_count <= linear_children || parent.label_set != no_set) continue;
        for (uint32_t child = parent.first_child; child < parent.first_child + parent.child_count;
             ++child) {
            const uint32_t label = nodes[child].label;
            const uint64_t mixed = mix_key(u, label);
            size_t i = static_cast<size_t>(mixed >> edge_shift);
            while (edge_slots[i] != 0) i = (i + 1) & (slots - 1);
            edge_slots[i] = (uint64_t{label} << 32) | child;
        }
    }

    size_t filter_bits = 64;
    while (filter_bits < filter_bits_per_label * label_hashes.size() &&
           filter_bits < max_filter_bits) {
        filter_bits *= 2;
    }
    std::vector<uint64_t> filter(filter_bits / 64, 0);
    const unsigned filter_shift = 64 - log2_of(filter_bits);
    for (const uint64_t hash : label_hashes) {
        const uint64_t bit = (hash * 0xc2b2ae3d27d4eb4full) >> filter_shift;
        filter[bit >> 6] |= uint64_t{1} << (bit & 63);
    }

    std::vector<uint32_t> root_children(label_hashes.size(), none);
    for (uint32_t k = 0; k < nodes[root].child_count; ++k) {
        const uint32_t child = nodes[root].first_child + k;
        root_children[nodes[child].label] = child;
    }

    // Nothing below can fail.
    nodes.shrink_to_fit();
    nodes_.swap(nodes);
    set_bits_.swap(set_bits);
    set_ranks_.swap(set_ranks);
    set_words_ = words;
    edge_slots_.swap(edge_slots);
    edge_shift_ = edge_shift;
    label_hashes.shrink_to_fit();
    label_hashes_.swap(label_hashes);
    root_children_.swap(root_children);
    label_slots_.swap(label_slots);
    label_shift_ = label_shift;
    filter_.swap(filter);
    filter_shift_ = filter_shift;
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

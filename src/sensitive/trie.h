// The dictionary of a word filter: a tree of characters (keyed by their
// 64-bit hashes) held flat, built word by word and then sealed for reading.
//
// While building, nodes live in one array in the order they are made and
// every edge is one entry of an open-addressing table keyed by (parent
// node, character hash). Sealing renumbers the nodes so that the children
// of a node stand next to each other, gives every distinct character of the
// dictionary a small number (its label), and keeps per node only its label,
// where its children begin, how many there are and whether it ends a word.
// A scan then reads a node's children as one short run of records, a cache
// line or two, and intersects their labels with the few characters its
// text holds; nodes with many children keep a bit set of their labels or
// their edges in a hashed table as well. Nothing is
// owned through pointers between nodes, so building, walking and destroying
// the tree never recurse, however long a word is.
//
// Memory once sealed: 16 bytes per node (its record, label included); for
// a node with many children either a set of child labels (at most 6 bytes
// per child) or its edges in a table (16 to 32 bytes per child); 16 to 28
// bytes per distinct character (its hash, its slot, the root's child for
// it) and 2 to 4 bytes of character filter per distinct character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sensitive/builtins.h"
#include "sensitive/pod_vector.h"
#include "sensitive/table_slot.h"

namespace tarvo {

// A node of a sealed dictionary.
struct trie_node {
    // The number of the character on the edge from the parent (the root's
    // is no_label).
    uint32_t label;
    // The children are the nodes first_child .. first_child + child_count - 1.
    uint32_t first_child;
    uint32_t child_count : 31;
    uint32_t is_end : 1;  // the path from the root spells a whole word
    // Where the node's set of child labels begins (a node with many
    // children), or trie::no_set.
    uint32_t label_set;
};

class trie {
public:
    static constexpr uint32_t root = 0;
    static constexpr uint32_t none = 0;  // no node (the root is nobody's child)
    static constexpr uint32_t no_label = UINT32_MAX;
    // Nodes with at most this many children are searched by their run of
    // labels (a cache line); larger ones through the edge table.
    static constexpr uint32_t linear_children = 16;
    static constexpr uint32_t no_set = UINT32_MAX;
    // Dictionaries with at most this many distinct characters give their
    // nodes with many children a set of child labels.
    static constexpr size_t max_set_labels = size_t{1} << 16;

    trie();

    // ---- building (before seal)

    // The child of node for the character hash, created (not an end, no
    // children) if missing. Throws std::bad_alloc, or std::length_error
    // past 2^32 - 1 nodes; the tree is unchanged then.
    uint32_t add_child(uint32_t node, uint64_t hash);
    void set_end(uint32_t node) noexcept { build_[node].is_end = 1; }
    // Starts fetching the table slot where add_child will look.
    void prefetch_child(uint32_t node, uint64_t hash) const noexcept {
        prefetch_read(&build_slots_[scaled_slot(mix_key(node, hash), build_slots_.size())]);
    }
    // Starts fetching a node's record (sealed: a run of children begins
    // there).
    void prefetch_node(uint32_t index) const noexcept { prefetch_read(&nodes_[index]); }
    // Room for this many nodes (the root included) without regrowing; a
    // guess.
    void reserve(size_t nodes);

    // Renumbers the nodes for reading and frees what only building needs.
    // Throws std::bad_alloc; unless that happens before anything changes
    // (the largest arrays are taken first), the tree is then only fit to be
    // destroyed.
    void seal();
    bool sealed() const noexcept { return sealed_; }

    // ---- reading (after seal; node_count at any time)

    // The child of node for the character hash, or none.
    uint32_t find_child(uint32_t node, uint64_t hash) const noexcept {
        const uint32_t label = label_of(hash);
        return label == no_label ? none : child_with_label(node, label);
    }
    // The child of node whose edge carries the character numbered label.
    uint32_t child_with_label(uint32_t node, uint32_t label) const noexcept;
    // The number of the character, no_label when no edge carries it.
    uint32_t label_of(uint64_t hash) const noexcept { return labels().label_of(hash); }

    // The root's child whose edge carries the character numbered label
    // (< label_count()), or none: every text asks this of each of its
    // characters.
    uint32_t root_child(uint32_t label) const noexcept { return root_children_[label]; }

    // false: no edge of the dictionary carries this character, so it can
    // take no part in any word. true may be a false hit.
    bool may_label_edge(uint64_t hash) const noexcept { return labels().may_label_edge(hash); }

    // The tables that give a character its label, by value: a loop that
    // keeps them in locals need not read them again after each store of
    // its own.
    struct label_lookup {
        const uint64_t* filter;
        unsigned filter_shift;
        const uint32_t* slots;  // label + 1, 0 free
        size_t slot_mask;
        unsigned slot_shift;
        const uint64_t* hashes;  // by label

        bool may_label_edge(uint64_t hash) const noexcept {
            const uint64_t bit = filter_bit(hash, filter_shift);
            return ((filter[bit >> 6] >> (bit & 63)) & 1u) != 0;
        }
        uint32_t label_of(uint64_t hash) const noexcept {
            for (size_t i = slot_of(hash, slot_shift);; i = (i + 1) & slot_mask) {
                const uint32_t slot = slots[i];
                if (slot == 0) return no_label;
                if (hashes[slot - 1] == hash) return slot - 1;
            }
        }
    };
    label_lookup labels() const noexcept {
        return {filter_.data(),          filter_shift_, label_slots_.data(),
                label_slots_.size() - 1, label_shift_,  label_hashes_.data()};
    }

    // A node with at least two children per word of a label set has one:
    // bit l set when a child carries label l, the children being in order
    // of label, and per word the children with labels in the words before
    // it. A child is then found, and the set intersected with a text's
    // characters, a word at a time.
    size_t label_set_words() const noexcept { return set_words_; }
    const uint64_t* label_set_bits(uint32_t set) const noexcept { return &set_bits_[set]; }
    const uint32_t* label_set_ranks(uint32_t set) const noexcept { return &set_ranks_[set]; }

    const trie_node& node(uint32_t index) const noexcept { return nodes_[index]; }
    size_t node_count() const noexcept { return sealed_ ? nodes_.size() : build_.size(); }
    size_t label_count() const noexcept { return label_hashes_.size(); }

    // Node numbers are small consecutive integers: spread over all 64 bits,
    // combined with the character (its hash while building, its label once
    // sealed) and multiplied once. A table slot comes from the product's
    // high bits, which depend on every bit of the key; the building table's
    // tag, only a filter before the node is compared, from its low bits.
    static uint64_t mix_key(uint32_t parent, uint64_t character) noexcept {
        return (character ^ (uint64_t{parent} * 0x9e3779b97f4a7c15ull)) * 0xff51afd7ed558ccdull;
    }

private:
    void rebuild_build_table(size_t slots);

    // Sealing, phase by phase (trie.cpp draws what they make).
    struct sealed_parts;
    void take_node_storage(pod_vector<trie_node>& nodes);
    void number_labels(sealed_parts& parts);
    void count_runs(sealed_parts& parts);
    void place_nodes(sealed_parts& parts);
    static void make_label_sets(sealed_parts& parts);
    static void make_edge_table(sealed_parts& parts);
    static void make_filter(sealed_parts& parts);
    static void make_root_children(sealed_parts& parts);
    void adopt(sealed_parts& parts) noexcept;

    pod_vector<trie_node> nodes_;  // sealed
    bool sealed_ = false;

    // Building: the nodes in the order they are made, and the table of
    // every edge. Entry: upper 32 bits of the mixed key as a tag, lower 32
    // bits the child; 0 is free (no edge leads to the root). The table has
    // twice as many slots as the nodes it is made for (a large one rounded
    // up to whole 2 MiB), not a power of two: with the nodes, 32 bytes per
    // node while a list loads.
    struct build_node {
        uint64_t hash;  // character on the edge from the parent; sealing: its label
        uint32_t parent;
        uint32_t child_count : 31;
        uint32_t is_end : 1;
    };
    pod_vector<build_node> build_;
    pod_vector<uint64_t> build_slots_;
    // Sealed: the edges of nodes with more than linear_children children,
    // keyed by (parent, label). Entry: the label in the upper 32 bits, the
    // child in the lower; 0 is free.
    std::vector<uint64_t> edge_slots_;
    unsigned edge_shift_ = 64;

    // Sealed: the label sets, label_set_words() words each.
    std::vector<uint64_t> set_bits_;
    std::vector<uint32_t> set_ranks_;
    size_t set_words_ = 0;

    // Sealed: the distinct characters, numbered in the order first met.
    std::vector<uint64_t> label_hashes_;
    std::vector<uint32_t> root_children_;  // by label
    std::vector<uint32_t> label_slots_;    // label + 1, 0 free
    unsigned label_shift_ = 64;

    // One bit per hash bucket, set for every character on an edge: lets a
    // text skip, with one test, the characters no word holds.
    std::vector<uint64_t> filter_;
    unsigned filter_shift_;  // 64 - log2(bits)
};

}  // namespace tarvo

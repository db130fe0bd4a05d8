// The dictionary of a word filter: a tree of characters (keyed by their
// 64-bit hashes) held flat. Nodes live in one array, node 0 being the root;
// every edge is one entry of a single open-addressing table keyed by
// (parent node, character hash). Nothing is owned through pointers between
// nodes, so building, walking and destroying the tree never recurse, however
// long a word is.
//
// Memory: a node is 24 bytes, its edge 16 to 32 bytes of table (8-byte
// slots, the table kept between a quarter and half full, so that a missing
// character ends its probe quickly) and up to 2 bytes of character filter:
// 40 to 58 bytes per node once shrink_to_fit has trimmed the arrays after
// loading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sensitive/pod_vector.h"

namespace tarvo {

struct trie_node {
    uint64_t hash;          // character on the edge from the parent
    uint32_t parent;        // root: 0
    uint32_t first_child;   // 0: none (the root is nobody's child)
    uint32_t next_sibling;  // 0: none
    uint32_t child_count : 31;
    uint32_t is_end : 1;    // the path from the root spells a whole word
};

class trie {
public:
    static constexpr uint32_t root = 0;
    static constexpr uint32_t none = 0;

    trie();

    // The child of node for the character hash, or none.
    uint32_t find_child(uint32_t node, uint64_t hash) const noexcept;
    // The child of node for hash, created (not an end, no children) if
    // missing. Throws std::bad_alloc, or std::length_error past 2^32 - 1
    // nodes; the tree is unchanged then.
    uint32_t add_child(uint32_t node, uint64_t hash);
    void set_end(uint32_t node) noexcept { nodes_[node].is_end = 1; }
    // Starts fetching the table slot where the child would be found.
    void prefetch_child(uint32_t node, uint64_t hash) const noexcept;

    // false: no edge of the dictionary carries this character, so it can
    // take no part in any word. true may be a false hit.
    bool may_label_edge(uint64_t hash) const noexcept {
        const uint64_t bit = filter_bit(hash);
        return ((filter_[bit >> 6] >> (bit & 63)) & 1u) != 0;
    }

    const trie_node& node(uint32_t index) const noexcept { return nodes_[index]; }
    size_t node_count() const noexcept { return nodes_.size(); }

    // Room for this many nodes (the root included) without regrowing; a
    // guess, which shrink_to_fit corrects.
    void reserve(size_t nodes);
    // Gives back what growth or reserve left unused once no word will be
    // added.
    void shrink_to_fit() noexcept;

private:
    void insert_slot(uint64_t mixed, uint32_t child) noexcept;
    void rebuild_table(size_t slots);
    static size_t slots_for(size_t nodes) noexcept;
    uint64_t filter_bit(uint64_t hash) const noexcept {
        return (hash * 0xc2b2ae3d27d4eb4full) >> filter_shift_;
    }
    void mark_in_filter(uint64_t hash) noexcept;

    pod_vector<trie_node> nodes_;
    // Entry: upper 32 bits of the mixed key as a tag, lower 32 bits the
    // child; 0 is free (no edge leads to the root).
    std::vector<uint64_t> slots_;
    uint64_t mask_;
    unsigned shift_;  // 64 - log2(slots)
    // One bit per hash bucket, set for every character on an edge: lets a
    // text skip, with one test, the characters no word holds.
    std::vector<uint64_t> filter_;
    unsigned filter_shift_;  // 64 - log2(bits)
};

}  // namespace tarvo

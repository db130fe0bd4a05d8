#include "sensitive/trie.h"

#include <stdexcept>

namespace tarvo {
namespace {

constexpr size_t initial_slots = 16;

// FNV-1a of short characters varies little in its low bits, and node
// numbers are small consecutive integers: both are stirred before the table
// takes its slot from the low bits and its tag from the high ones.
uint64_t mix_key(uint32_t parent, uint64_t hash) noexcept {
    uint64_t x = hash ^ (uint64_t{parent} * 0x9e3779b97f4a7c15ull);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

uint64_t tag_of(uint64_t mixed) noexcept { return mixed >> 32; }

}  // namespace

trie::trie() : slots_(initial_slots, 0), mask_(initial_slots - 1) {
    trie_node root_node{};
    nodes_.push_back(root_node);
}

uint32_t trie::find_child(uint32_t node, uint64_t hash) const noexcept {
    const uint64_t mixed = mix_key(node, hash);
    const uint64_t tag = tag_of(mixed);
    for (uint64_t i = mixed & mask_;; i = (i + 1) & mask_) {
        const uint64_t entry = slots_[i];
        if (entry == 0) return none;
        if ((entry >> 32) == tag) {
            const uint32_t child = static_cast<uint32_t>(entry);
            const trie_node& candidate = nodes_[child];
            if (candidate.parent == node && candidate.hash == hash) return child;
        }
    }
}

uint32_t trie::add_child(uint32_t node, uint64_t hash) {
    const uint32_t existing = find_child(node, hash);
    if (existing != none) return existing;

    if (nodes_.size() >= UINT32_MAX) throw std::length_error("trie: too many nodes");
    // At most half full, so that a missing character (the common case while
    // matching) ends its probe quickly.
    if ((nodes_.size() + 1) * 2 > slots_.size()) grow_table();
    trie_node child{};
    child.hash = hash;
    child.parent = node;
    child.next_sibling = nodes_[node].first_child;
    nodes_.push_back(child);  // may throw; nothing has changed yet

    const uint32_t index = static_cast<uint32_t>(nodes_.size() - 1);
    trie_node& parent = nodes_[node];
    parent.first_child = index;
    parent.child_count = parent.child_count + 1;
    insert_slot(mix_key(node, hash), index);
    return index;
}

void trie::insert_slot(uint64_t mixed, uint32_t child) noexcept {
    uint64_t i = mixed & mask_;
    while (slots_[i] != 0) i = (i + 1) & mask_;
    slots_[i] = (tag_of(mixed) << 32) | child;
}

void trie::grow_table() {
    std::vector<uint64_t> bigger(slots_.size() * 2, 0);
    slots_.swap(bigger);
    mask_ = slots_.size() - 1;
    for (uint32_t child = 1; child < nodes_.size(); ++child) {
        insert_slot(mix_key(nodes_[child].parent, nodes_[child].hash), child);
    }
}

void trie::shrink_to_fit() { nodes_.shrink_to_fit(); }

}  // namespace tarvo

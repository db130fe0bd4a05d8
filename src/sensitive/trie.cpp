#include "sensitive/trie.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace tarvo {
namespace {

constexpr size_t initial_slots = 16;

// Node numbers are small consecutive integers: spread over all 64 bits,
// combined with the character's hash and multiplied once. The slot comes
// from the product's high bits, which depend on every bit of the key; the
// tag, only a filter before the node is compared, from its low bits.
uint64_t mix_key(uint32_t parent, uint64_t hash) noexcept {
    return (hash ^ (uint64_t{parent} * 0x9e3779b97f4a7c15ull)) * 0xff51afd7ed558ccdull;
}

uint64_t tag_of(uint64_t mixed) noexcept { return mixed & 0xffffffffu; }

// Four filter bits per table slot: at most 2 bytes per node, and few false
// hits while the dictionary's characters are fewer than its nodes.
constexpr size_t filter_bits_per_slot = 4;
constexpr size_t max_filter_bits = size_t{1} << 22;

unsigned log2_of(size_t power_of_two) noexcept {
    unsigned log = 0;
    while ((size_t{1} << log) < power_of_two) ++log;
    return log;
}

}  // namespace

trie::trie()
    : slots_(initial_slots, 0),
      mask_(initial_slots - 1),
      shift_(64 - log2_of(initial_slots)),
      filter_(initial_slots * filter_bits_per_slot / 64, 0),
      filter_shift_(64 - log2_of(initial_slots * filter_bits_per_slot)) {
    trie_node root_node{};
    nodes_.push_back(root_node);
}

uint32_t trie::find_child(uint32_t node, uint64_t hash) const noexcept {
    const uint64_t mixed = mix_key(node, hash);
    const uint64_t tag = tag_of(mixed);
    for (uint64_t i = mixed >> shift_;; i = (i + 1) & mask_) {
        const uint64_t entry = slots_[i];
        if (entry == 0) return none;
        if ((entry >> 32) == tag) {
            const uint32_t child = static_cast<uint32_t>(entry);
            const trie_node& candidate = nodes_[child];
            if (candidate.parent == node && candidate.hash == hash) return child;
        }
    }
}

void trie::prefetch_child(uint32_t node, uint64_t hash) const noexcept {
#if defined(__GNUC__)
    __builtin_prefetch(&slots_[mix_key(node, hash) >> shift_]);
#else
    (void)node;
    (void)hash;
#endif
}

uint32_t trie::add_child(uint32_t node, uint64_t hash) {
    const uint32_t existing = find_child(node, hash);
    if (existing != none) return existing;

    if (nodes_.size() >= UINT32_MAX) throw std::length_error("trie: too many nodes");
    // At most half full, so that a missing character (the common case while
    // matching) ends its probe quickly.
    if ((nodes_.size() + 1) * 2 > slots_.size()) rebuild_table(slots_.size() * 2);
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
    mark_in_filter(hash);
    return index;
}

void trie::mark_in_filter(uint64_t hash) noexcept {
    const uint64_t bit = filter_bit(hash);
    filter_[bit >> 6] |= uint64_t{1} << (bit & 63);
}

void trie::insert_slot(uint64_t mixed, uint32_t child) noexcept {
    uint64_t i = mixed >> shift_;
    while (slots_[i] != 0) i = (i + 1) & mask_;
    slots_[i] = (tag_of(mixed) << 32) | child;
}

void trie::rebuild_table(size_t slots) {
    const size_t filter_bits = std::min(slots * filter_bits_per_slot, max_filter_bits);
    std::vector<uint64_t> table(slots, 0);
    std::vector<uint64_t> filter(filter_bits / 64, 0);  // both before anything changes
    slots_.swap(table);
    mask_ = slots - 1;
    shift_ = 64 - log2_of(slots);
    filter_.swap(filter);
    filter_shift_ = 64 - log2_of(filter_bits);
    for (uint32_t child = 1; child < nodes_.size(); ++child) {
        insert_slot(mix_key(nodes_[child].parent, nodes_[child].hash), child);
        mark_in_filter(nodes_[child].hash);
    }
}

size_t trie::slots_for(size_t nodes) noexcept {
    size_t slots = initial_slots;
    while (slots < 2 * nodes) slots *= 2;
    return slots;
}

void trie::reserve(size_t nodes) {
    nodes_.reserve(nodes);
    const size_t slots = slots_for(nodes);
    if (slots > slots_.size()) rebuild_table(slots);
}

void trie::shrink_to_fit() noexcept {
    nodes_.shrink_to_fit();
    // A reserve that guessed high leaves the table under a quarter full.
    // Trimming is optional: without memory for the smaller table the
    // larger one stays.
    const size_t slots = slots_for(nodes_.size());
    if (slots_.size() < 2 * slots) return;
    try {
        rebuild_table(slots);
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace tarvo

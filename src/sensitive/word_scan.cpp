#include "sensitive/word_scan.h"
#include "core/invariant.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sensitive/builtins.h"
#include "sensitive/char_span.h"
#include "sensitive/mask_writer.h"
#include "sensitive/table_slot.h"

namespace tarvo {
namespace {

constexpr uint32_t no_class = UINT32_MAX;
constexpr uint32_t nil = UINT32_MAX;
constexpr int32_t not_completed = INT32_MIN;
// Texts hold fewer than 2^31 characters, so class ids leave the top bit
// free: the masking of a long text marks its masked positions there.
constexpr uint32_t masked_mark = 0x80000000u;
constexpr uint32_t id_mask = 0x7fffffffu;
// Characters are cut and filtered this many at a time before any is
// classified, which keeps the cutting free of branches on the filter.
constexpr uint32_t cut_block = 256;
// Bytes up to which a text's characters are not counted before cutting.
constexpr uint32_t long_text = 4096;

size_t power_of_two_at_least(size_t n, size_t floor) noexcept {
    size_t p = floor;
    while (p < n) p *= 2;
    return p;
}

}  // namespace

bool word_scan::find(const uint8_t* text, uint32_t length) {
    if (!dictionary_.sealed()) return false;
    split_characters<keep::nothing>(text, length);
    return scan_forward<true>();
}

bool word_scan::censor(uint8_t* text, uint32_t* length) {
    if (!dictionary_.sealed()) return false;
    if (*length > long_text) {
        split_characters<keep::map>(text, *length);
    } else {
        split_characters<keep::offsets>(text, *length);
    }
    // Some word occurs exactly when some position is masked.
    if (!scan_forward<false>()) return false;
    scan_backward();
    if (have_offsets_) best_.resize_for_overwrite(char_count_);  // before anything is written
    *length = write_masked(text, *length);
    return true;
}

TARVO_ALWAYS_INLINE uint32_t word_scan::class_of(uint64_t hash, uint32_t position) {
    const uint32_t label = dictionary_.label_of(hash);
    if (label == trie::no_label) return unlabelled_class(position);
    const uint32_t root_child = dictionary_.root_child(label);
    // Fetched as the character turns up, the root's child is there when
    // the scan reaches it.
    dictionary_.prefetch_node(root_child);
    if (by_label_) {
        // Whether a character is new follows no pattern a branch could
        // learn: the record of a new class is written in any case (room
        // for it was made before) and kept only for a new one.
        uint16_t& slot = class_by_label_[label];
        const uint32_t fresh = static_cast<uint32_t>(classes_.size());
        const bool is_new = slot == 0;
        const uint32_t id = is_new ? fresh : slot - 1u;
        classes_.data()[fresh] = {label, position, nil, not_completed, root_child};
        classes_.data()[id].last = position;
        classes_.resize_for_overwrite(fresh + (is_new ? 1u : 0u));
        // Fewer than 2^16 labels: every id fits.
        TARVO_INVARIANT(id + 1 <= UINT16_MAX);
        slot = static_cast<uint16_t>(id + 1);
        return id;
    }
    const size_t mask = class_slots_.size() - 1;
    for (size_t i = slot_of(label, class_shift_);; i = (i + 1) & mask) {
        const uint32_t slot = class_slots_[i];
        if (slot == 0) {
            const uint32_t id = new_class(label, position, root_child);
            class_slots_[i] = id + 1;
            if (classes_.size() * 2 > class_slots_.size()) grow_class_slots();
            return id;
        }
        if (classes_[slot - 1].label == label) {
            classes_[slot - 1].last = position;
            return slot - 1;
        }
    }
}

uint32_t word_scan::unlabelled_class(uint32_t position) {
    if (unlabelled_ == no_class) {
        unlabelled_ = new_class(trie::no_label, position, trie::none);
    } else {
        classes_[unlabelled_].last = position;
    }
    return unlabelled_;
}

uint32_t word_scan::new_class(uint32_t label, uint32_t position, uint32_t root_child) {
    classes_.push_back({label, position, nil, not_completed, root_child});
    TARVO_INVARIANT(classes_.size() <= id_mask);  // the top bit marks masked positions
    return static_cast<uint32_t>(classes_.size() - 1);
}

// Only characters that some edge of the dictionary carries can take part
// in a word, and gaps of any kind are allowed: the scan works on the
// sequence of those characters alone, the others are skipped after one
// filter test (and a table probe on a false hit of the filter). Room grows
// with the kept characters, not with the bytes of the text.
//
// The split goes block by block, cut_block characters at a time:
//   1. start_classes: empty the classes, choose how labels find theirs;
//   2. reserve_kept: room for the characters the text may keep;
//   3. per block: cut and filter it (split_block_mapped or split_block_listed), then
//      classify its kept characters (classify_kept);
//   4. order_by_last: the classes by last occurrence, for the forward scan.
template <word_scan::keep where>
void word_scan::split_characters(const uint8_t* text, uint32_t length) {
    ids_.clear();
    offsets_.clear();
    kept_map_.clear();
    have_offsets_ = where == keep::offsets;
    start_classes(length);
    reserve_kept<where>(text, length);
    uint32_t count = 0;
    uint64_t hashes[cut_block];
    uint32_t offsets[cut_block];
    for (uint64_t offset = 0; offset < length;) {
        const uint32_t kept =
            where == keep::map ? split_block_mapped(text, length, offset, hashes)
                               : split_block_listed<where>(text, length, offset, hashes, offsets);
        if (where == keep::offsets) {
            const size_t had = offsets_.size();
            offsets_.resize_for_overwrite(had + kept);
            std::memcpy(offsets_.data() + had, offsets, kept * sizeof(uint32_t));
        }
        classify_kept(hashes, kept, count);
        count += kept;
    }
    char_count_ = count;
    order_by_last();
}

void word_scan::start_classes(uint32_t length) {
    classes_.clear();
    unlabelled_ = no_class;
    // A table of every label (2 bytes each) costs no more to clear than
    // cutting the text when there are at most about eight per byte.
    const size_t labels = dictionary_.label_count();
    by_label_ = labels < UINT16_MAX && labels <= 1024 + 8 * size_t{length};
    if (by_label_) {
        class_by_label_.assign_zero(labels);
    } else {
        // Sized for a chat message; grown as distinct characters turn up.
        const size_t slots = power_of_two_at_least(std::min<size_t>(2 * size_t{length}, 256), 16);
        class_slots_.assign_zero(slots);
        class_shift_ = shift_for(slots);
    }
}

// A long text is counted first, so that its largest array is taken once
// at its final size: growing it would need the old and the new room at
// once. No more characters than that can be kept.
template <word_scan::keep where>
void word_scan::reserve_kept(const uint8_t* text, uint32_t length) {
    if (length > long_text) {
        size_t chars = 0;
        for (uint64_t offset = 0; offset < length; ++chars) {
            offset += std::min<uint64_t>(char_length_rule(text[offset]), length - offset);
        }
        ids_.reserve(chars);
    } else {
        ids_.reserve(std::min<size_t>(length, 1024));
        if (where == keep::offsets) offsets_.reserve(std::min<size_t>(length, 1024));
    }
}

// Every character's hash is written and only the kept ones are counted:
// no branch that the mix of kept and skipped characters would make
// unpredictable. This one marks the kept characters of the whole text in
// kept_map_, a bit each; the block's kept count comes back.
TARVO_ALWAYS_INLINE uint32_t word_scan::split_block_mapped(const uint8_t* text, uint32_t length,
                                                           uint64_t& offset, uint64_t* hashes) {
    uint32_t kept = 0;
    for (uint32_t group = 0; group < cut_block / 64 && offset < length; ++group) {
        uint64_t map = 0;
        for (uint32_t j = 0; j < 64 && offset < length; ++j) {
            const char_span c = cut_char(text, offset, length);
            const uint32_t keep = dictionary_.may_label_edge(c.hash) ? 1 : 0;
            hashes[kept] = c.hash;
            kept += keep;
            map |= uint64_t{keep} << j;
            offset += c.length;
        }
        kept_map_.push_back(map);
    }
    return kept;
}

// As split_block_mapped, listing the offsets of the kept characters instead when
// they are asked for.
template <word_scan::keep where>
TARVO_ALWAYS_INLINE uint32_t word_scan::split_block_listed(const uint8_t* text, uint32_t length,
                                                           uint64_t& offset, uint64_t* hashes,
                                                           uint32_t* offsets) {
    uint32_t kept = 0;
    // A block of cut_block bytes holds at most cut_block characters.
    const uint64_t stop = std::min<uint64_t>(length, offset + cut_block);
    while (offset < stop) {
        const char_span c = cut_char(text, offset, length);
        const uint32_t keep = dictionary_.may_label_edge(c.hash) ? 1 : 0;
        hashes[kept] = c.hash;
        if (where == keep::offsets) offsets[kept] = static_cast<uint32_t>(offset);
        kept += keep;
        offset += c.length;
    }
    return kept;
}

// The class of each kept character of a block, the first at position
// first.
TARVO_ALWAYS_INLINE void word_scan::classify_kept(const uint64_t* hashes, uint32_t kept,
                                                  uint32_t first) {
    ids_.reserve(size_t{first} + kept);
    // Room for every class the block may add, and one record beyond.
    classes_.reserve(classes_.size() + kept + 1);
    for (uint32_t k = 0; k < kept; ++k) ids_.push_back(class_of(hashes[k], first + k));
}

void word_scan::order_by_last() {
    // Written for every position, kept for the last occurrences only.
    by_last_.resize_for_overwrite(classes_.size() + 1);
    uint32_t k = 0;
    for (uint32_t p = char_count_; p-- > 0;) {
        const uint32_t id = ids_[p] & id_mask;
        by_last_[k] = id;
        k += classes_[id].last == p ? 1 : 0;
    }
    by_last_.resize_for_overwrite(classes_.size());
    // Classes found by label need the bits only for the label sets of
    // nodes with many children, which a text may never reach.
    labels_indexed_ = false;
    if (!by_label_) index_labels();
}

// The text's characters by the dictionary's numbers, so that a node's run
// of child labels can be intersected with them at one bit test per child.
// A label whose bit is set is taken back to its class through the class
// table.
void word_scan::index_labels() {
    labels_indexed_ = true;
    const size_t classes = classes_.size();
    // Exact when the dictionary's characters fit in the bits; otherwise
    // labels share bits, and a shared bit only costs a table probe.
    // Exact as well whenever the dictionary has label sets to intersect
    // with.
    const size_t alphabet = power_of_two_at_least(dictionary_.label_count(), 64);
    const size_t bits = dictionary_.label_set_words() != 0
                            ? alphabet
                            : std::min(alphabet, power_of_two_at_least(8 * classes, 4096));
    label_bits_.assign_zero(bits / 64);
    label_bit_mask_ = static_cast<uint32_t>(bits - 1);
    for (uint32_t id = 0; id < classes; ++id) {
        const uint32_t label = classes_[id].label;
        if (label == trie::no_label) continue;
        const uint32_t bit = label & label_bit_mask_;
        label_bits_[bit >> 6] |= uint64_t{1} << (bit & 63);
    }
}

void word_scan::grow_class_slots() {
    const size_t size = class_slots_.size() * 2;
    // The old table stays where it is until the new one is filled.
    scratch_array<uint32_t> bigger(area_);
    bigger.assign_zero(size);
    const size_t mask = size - 1;
    const unsigned shift = shift_for(size);
    for (uint32_t id = 0; id < classes_.size(); ++id) {
        if (classes_[id].label == trie::no_label) continue;  // not looked up here
        size_t i = slot_of(classes_[id].label, shift);
        while (bigger[i] != 0) i = (i + 1) & mask;
        bigger[i] = id + 1;
    }
    class_slots_.swap(bigger);
    class_shift_ = shift;
}

TARVO_ALWAYS_INLINE uint32_t word_scan::class_with_label(uint32_t label) const noexcept {
    if (by_label_) return class_by_label_[label] - 1u;  // no_class for 0
    const size_t mask = class_slots_.size() - 1;
    for (size_t i = slot_of(label, class_shift_);; i = (i + 1) & mask) {
        const uint32_t slot = class_slots_[i];
        if (slot == 0) return no_class;
        if (classes_[slot - 1].label == label) return slot - 1;
    }
}

// Only edges whose character still occurs after the node's position can
// ever be taken: a node reads its run of child labels or looks up each
// character still to come, whichever are fewer, so a node with thousands
// of children costs a short message no more than its own length. The
// three ways: a node with a label set intersects it with the text's
// (wait_by_label_set); a short run, or one no longer than four looks per
// class still alive, is read whole (wait_by_run); otherwise each class
// still alive is looked up in the edge table (wait_by_lookup).
template <bool stop_at_first_word>
TARVO_ALWAYS_INLINE void word_scan::wait_for_children(uint32_t reached_index) {
    const trie_node& parent = dictionary_.node(reached_[reached_index].node);
    const uint32_t count = parent.child_count;
    if (count == 0) return;
    if (parent.label_set != trie::no_set && count > trie::linear_children) {
        wait_by_label_set<stop_at_first_word>(reached_index, parent);
    } else if (count <= 4 * alive_ || count <= trie::linear_children) {
        wait_by_run<stop_at_first_word>(reached_index, parent);
    } else {
        wait_by_lookup<stop_at_first_word>(reached_index);
    }
}

// The child's run of children is needed when its character comes: fetched
// now, it is there by then.
template <bool stop_at_first_word>
TARVO_ALWAYS_INLINE void word_scan::wait(uint32_t reached_index, uint32_t child,
                                         const trie_node& record, uint32_t id) {
    edges_.push_back({child, reached_index, classes_[id].head});
    classes_[id].head = static_cast<uint32_t>(edges_.size() - 1);
    if (record.child_count != 0) dictionary_.prefetch_node(record.first_child);
    if (stop_at_first_word && record.is_end) word_ahead_ = true;
}

// The node's label set and the text's, a word at a time; each common
// label's child is found by its rank.
template <bool stop_at_first_word>
TARVO_ALWAYS_INLINE void word_scan::wait_by_label_set(uint32_t reached_index,
                                                      const trie_node& parent) {
    const uint32_t p = static_cast<uint32_t>(reached_[reached_index].earliest);
    const size_t words = dictionary_.label_set_words();
    const uint64_t* bits = dictionary_.label_set_bits(parent.label_set);
    const uint32_t* ranks = dictionary_.label_set_ranks(parent.label_set);
    if (!labels_indexed_) index_labels();
    edges_examined_ += words;
    for (size_t w = 0; w < words; ++w) {
        uint64_t common = bits[w] & label_bits_[w];
        while (common != 0) {
            const uint32_t b = lowest_bit(common);
            common &= common - 1;
            const uint32_t label = static_cast<uint32_t>(w * 64 + b);
            const uint32_t id = class_with_label(label);
            if (classes_[id].last <= p) continue;
            const uint32_t child =
                parent.first_child + ranks[w] + popcount64(bits[w] & ((uint64_t{1} << b) - 1));
            ++edges_examined_;
            wait<stop_at_first_word>(reached_index, child, dictionary_.node(child), id);
        }
    }
}

// Reading a run of labels costs a fraction of a probe in the edge table
// per label.
template <bool stop_at_first_word>
TARVO_ALWAYS_INLINE void word_scan::wait_by_run(uint32_t reached_index, const trie_node& parent) {
    const uint32_t p = static_cast<uint32_t>(reached_[reached_index].earliest);
    const uint32_t first = parent.first_child;
    const uint32_t count = parent.child_count;
    edges_examined_ += count;
    const trie_node* children = &dictionary_.node(first);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t label = children[k].label;
        if (!by_label_) {
            // A probe of the class table only for labels the text may hold.
            const uint32_t bit = label & label_bit_mask_;
            if (((label_bits_[bit >> 6] >> (bit & 63)) & 1u) == 0) continue;
        }
        const uint32_t id = class_with_label(label);
        if (id != no_class && classes_[id].last > p) {
            wait<stop_at_first_word>(reached_index, first + k, children[k], id);
        }
    }
}

template <bool stop_at_first_word>
TARVO_ALWAYS_INLINE void word_scan::wait_by_lookup(uint32_t reached_index) {
    const uint32_t node = reached_[reached_index].node;
    edges_examined_ += alive_;
    for (uint32_t k = 0; k < alive_; ++k) {
        const uint32_t id = by_last_[k];
        const uint32_t label = classes_[id].label;
        if (label == trie::no_label) continue;
        const uint32_t child = dictionary_.child_with_label(node, label);
        if (child != trie::none) {
            wait<stop_at_first_word>(reached_index, child, dictionary_.node(child), id);
        }
    }
}

// The root is reached before the text begins: its child for each character
// of the text waits for the first occurrence like any other edge, its run
// of children fetched meanwhile. Written for every class and kept for
// those with a child: whether a character is one is no pattern a branch
// could learn.
template <bool stop_at_first_word>
TARVO_ALWAYS_INLINE void word_scan::wait_at_root() {
    edges_.resize_for_overwrite(classes_.size());
    uint32_t root_edges = 0;
    for (uint32_t id = 0; id < classes_.size(); ++id) {
        text_class& c = classes_[id];
        const uint32_t child = c.root_child;
        const bool has_child = child != trie::none;
        // Every head is still nil here.
        edges_[root_edges] = {child, 0, nil};
        c.head = root_edges | (static_cast<uint32_t>(has_child) - 1u);  // nil without a child
        root_edges += has_child ? 1 : 0;
        const trie_node& record = dictionary_.node(child);  // the root's for none
        dictionary_.prefetch_node(record.first_child);
        if (stop_at_first_word) word_ahead_ = word_ahead_ || (has_child && record.is_end != 0);
    }
    edges_.resize_for_overwrite(root_edges);
}

// Every reached node waits, under the character of each of its edges, for
// that character's next occurrence; the first one fixes the child's earliest
// end, so each edge is taken once and the scan never looks back. Nodes are
// reached in order of their earliest end.
template <bool stop_at_first_word>
bool word_scan::scan_forward() {
    edges_.clear();
    reached_.clear();
    edges_examined_ = 0;
    // About one of each per distinct character is usual; reserving that
    // spares the first few regrowths.
    edges_.reserve(classes_.size() + 32);
    reached_.reserve(classes_.size() + 32);
    reached_.push_back({trie::root, 0, no_class, -1, not_completed, nil});

    // A word end that waits for a character still to come will be reached:
    // find need not scan on to it.
    bool found = false;
    word_ahead_ = false;
    wait_at_root<stop_at_first_word>();
    if (stop_at_first_word && word_ahead_) return true;
    const int32_t past_the_end = static_cast<int32_t>(char_count_);
    auto reach = [&](uint32_t child, uint32_t parent, uint32_t id, uint32_t p) {
        const bool is_end = dictionary_.node(child).is_end != 0;
        reached_.push_back({child, parent, id, static_cast<int32_t>(p),
                            is_end ? past_the_end : not_completed, nil});
        found = found || is_end;
        wait_for_children<stop_at_first_word>(static_cast<uint32_t>(reached_.size() - 1));
        return stop_at_first_word && (found || word_ahead_);
    };
    alive_ = static_cast<uint32_t>(classes_.size());
    for (uint32_t p = 0; p < char_count_; ++p) {
        const uint32_t id = ids_[p] & id_mask;
        text_class& c = classes_[id];
        alive_ -= c.last == p ? 1 : 0;
        // Edges that start waiting below (children of the nodes reached
        // here) may only be taken by a later position.
        uint32_t e = c.head;
        c.head = nil;
        while (e != nil) {
            const waiting_edge edge = edges_[e];  // edges_ may grow below
            if (reach(edge.child, edge.parent, id, p)) return true;
            e = edge.next;
        }
    }
    return found;
}

// The mirror image: a node whose latest completion is known waits, under the
// character of the edge into it, for the last occurrence at or before that
// position; the first child to be met so gives its parent the latest
// completion. A word end can be completed after any position.
void word_scan::scan_backward() {
    const int32_t n = static_cast<int32_t>(char_count_);
    for (size_t i = 0; i < classes_.size(); ++i) classes_[i].head = nil;
    for (uint32_t r = 1; r < reached_.size(); ++r) {
        reached& v = reached_[r];
        if (v.latest != n) continue;  // not a word end
        v.next = classes_[v.id].head;
        classes_[v.id].head = r;
    }
    for (int32_t p = n - 1; p >= 0; --p) {
        const uint32_t id = ids_[static_cast<uint32_t>(p)] & id_mask;
        uint32_t r = classes_[id].head;
        if (r == nil) continue;
        // A parent settled here may only use a position before p.
        classes_[id].head = nil;
        while (r != nil) {
            const uint32_t next = reached_[r].next;
            const uint32_t u = reached_[r].parent;
            reached& parent = reached_[u];
            // The root's completion is never asked for.
            if (u != 0 && parent.latest == not_completed) {
                parent.latest = p - 1;
                parent.next = classes_[parent.id].head;
                classes_[parent.id].head = u;
            }
            r = next;
        }
    }
}

// For an edge u -> v labelled c, the positions of c after earliest(u) begin
// at earliest(v); so p is masked exactly when some reached v with the
// character of p has earliest(v) <= p <= latest(v). One sweep keeps, per
// character, the greatest latest(v) among the v that have begun (reached_
// is in order of earliest), and writes as it goes: a masked character
// becomes "*", runs of other characters move toward the start as blocks.
// The write position never passes the read position, and nothing at or
// past length is read.
uint32_t word_scan::write_masked(uint8_t* text, uint32_t length) noexcept {
    for (size_t i = 0; i < classes_.size(); ++i) classes_[i].reach = not_completed;
    uint32_t r = 1;
    // Whether the kept position p is masked.
    auto masked = [&](uint32_t p) {
        int32_t best = not_completed;
        for (; r < reached_.size() && reached_[r].earliest == static_cast<int32_t>(p); ++r) {
            best = std::max(best, reached_[r].latest);
        }
        int32_t& reach = classes_[ids_[p] & id_mask].reach;
        reach = std::max(reach, best);
        return reach >= static_cast<int32_t>(p);
    };
    mask_writer writer(text);
    if (have_offsets_) {
        // A short text kept the offsets of its kept characters, and has
        // room for the greatest latest(v) of the v that begin at each.
        int32_t* best = best_.data();
        for (uint32_t p = 0; p < char_count_; ++p) best[p] = not_completed;
        for (uint32_t v = 1; v < reached_.size(); ++v) {
            int32_t& b = best[static_cast<uint32_t>(reached_[v].earliest)];
            b = std::max(b, reached_[v].latest);
        }
        for (uint32_t p = 0; p < char_count_; ++p) {
            int32_t& reach = classes_[ids_[p] & id_mask].reach;
            reach = std::max(reach, best[p]);
            if (reach < static_cast<int32_t>(p)) continue;
            const uint32_t offset = offsets_[p];
            writer.mask(offset, writer.length_at(offset, length));
        }
    } else {
        // A long one first marks its masked positions in the top bit of
        // their class ids, then is cut again, with only the masked characters branched on.
        for (uint32_t p = 0; p < char_count_; ++p) {
            ids_[p] = (ids_[p] & id_mask) | (masked(p) ? masked_mark : 0);
        }
        write_masked_by_map(text, length, writer);
    }
    return writer.finish(length);
}

void word_scan::write_masked_by_map(const uint8_t* text, uint32_t length,
                                    mask_writer& writer) noexcept {
    uint32_t p = 0;
    uint64_t i = 0;  // character of the whole text
    for (uint32_t offset = 0; offset < length && p < char_count_; ++i) {
        uint32_t b = char_lengths.of[text[offset]];
        if (b > length - offset) b = length - offset;
        const uint32_t kept = static_cast<uint32_t>((kept_map_[i >> 6] >> (i & 63)) & 1u);
        if ((kept & (ids_[p] >> 31)) != 0) writer.mask(offset, b);
        p += kept;
        offset += b;
    }
}

}  // namespace tarvo

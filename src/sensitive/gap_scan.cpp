#include "sensitive/gap_scan.h"
#include "core/invariant.h"

#include <algorithm>

#include "sensitive/builtins.h"
#include "sensitive/char_span.h"

namespace tarvo {
namespace {

// Bytes up to which a text's characters are not counted before cutting:
// room for one entry per byte is taken at once instead.
constexpr uint32_t room_per_byte_up_to = 4096;

uint64_t pair_key(uint32_t node, uint32_t position) noexcept {
    TARVO_INVARIANT(node != trie::root);
    return (uint64_t{node} << 32) | position;  // never 0: the root is in no pair
}

}  // namespace

bool gap_scan::find(const uint8_t* text, uint32_t length) {
    if (!dictionary_.sealed()) return false;
    if (excluded_ != nullptr && excluded_->on_edges()) {
        split_all_characters(text, length);
        return any_occurrence(true);
    }
    split_characters<false>(text, length);
    for (uint32_t i = 0; i < count_; ++i) {
        if (longest_end_from(i) >= 0) return true;
    }
    return false;
}

bool gap_scan::censor(uint8_t* text, uint32_t* length) {
    if (!dictionary_.sealed()) return false;
    mask_writer writer(text);
    if (excluded_ != nullptr && excluded_->on_edges()) {
        split_all_characters(text, *length);
        if (!any_occurrence(false)) return false;
        for (size_t k = 0; k < chars_.size(); ++k) {
            const uint32_t offset = chars_[k].offset;
            if (masked_[k]) writer.mask(offset, writer.length_at(offset, *length));
        }
    } else {
        split_characters<true>(text, *length);
        // Starts come in order, so the greatest end among those up to i
        // tells whether i lies in some occurrence.
        int64_t reach = -1;
        for (uint32_t i = 0; i < count_; ++i) {
            reach = std::max(reach, longest_end_from(i));
            if (reach >= i) writer.mask(offsets_[i], writer.length_at(offsets_[i], *length));
        }
        if (!writer.masked_any()) return false;
    }
    *length = writer.finish(*length);
    return true;
}

// An excluded character is dropped (in this case it is on no edge, so it
// can only stand in a gap); a character no edge carries ends every run
// through it, and a run of them is kept as one. Every character is
// written and only the kept ones counted: whether one is kept follows no
// pattern a branch could learn.
template <bool with_offsets>
void gap_scan::split_characters(const uint8_t* text, uint32_t length) {
    size_t room = length;
    if (length > room_per_byte_up_to) {
        room = 0;
        for (uint64_t offset = 0; offset < length; ++room) {
            offset += std::min<uint64_t>(char_length_rule(text[offset]), length - offset);
        }
    }
    labels_.resize_for_overwrite(room + 1);
    if (with_offsets) offsets_.resize_for_overwrite(room + 1);
    if (excluded_ != nullptr) {
        count_ = label_characters<with_offsets, true>(text, length);
    } else {
        count_ = label_characters<with_offsets, false>(text, length);
    }
    labels_[count_] = trie::no_label;
}

template <bool with_offsets, bool with_gaps>
TARVO_ALWAYS_INLINE uint32_t gap_scan::label_characters(const uint8_t* text,
                                                        uint32_t length) noexcept {
    uint32_t* labels = labels_.data();
    uint32_t* offsets = offsets_.data();
    const trie::label_lookup lookup = dictionary_.labels();
    uint32_t k = 0;
    uint32_t after_break = 1;  // nothing to end before the first character
    for (uint64_t offset = 0; offset < length;) {
        const char_span c = cut_char(text, offset, length);
        uint32_t label = trie::no_label;
        if (lookup.may_label_edge(c.hash)) label = lookup.label_of(c.hash);
        const uint32_t unlabelled = label == trie::no_label ? 1u : 0u;
        uint32_t dropped = unlabelled & after_break;
        if (with_gaps && unlabelled != 0 && after_break == 0) {
            dropped = excluded_->contains(c.hash) ? 1u : 0u;
        }
        labels[k] = label;
        if (with_offsets) offsets[k] = static_cast<uint32_t>(offset);
        k += 1u - dropped;
        after_break = dropped != 0 ? after_break : unlabelled;
        offset += c.length;
    }
    return k;
}

// The last position of the longest word whose first character is at
// position, -1 when none starts there. The no_label after the last
// character ends every walk.
TARVO_ALWAYS_INLINE int64_t gap_scan::longest_end_from(uint32_t position) const noexcept {
    const uint32_t* labels = labels_.data();
    uint32_t label = labels[position];
    if (label == trie::no_label) return -1;
    uint32_t node = dictionary_.root_child(label);
    int64_t end = -1;
    while (node != trie::none) {
        const trie_node& record = dictionary_.node(node);
        if (record.is_end) end = position;
        if (record.child_count == 0) break;
        label = labels[++position];
        if (label == trie::no_label) break;
        node = dictionary_.child_with_label(node, label);
    }
    return end;
}

// Counted first, so that the array is taken once at its size (growing
// it would copy it, and hold the old and the new one at once).
void gap_scan::split_all_characters(const uint8_t* text, uint32_t length) {
    size_t count = 0;
    for (uint64_t offset = 0; offset < length; ++count) {
        offset += std::min<uint64_t>(char_length_rule(text[offset]), length - offset);
    }
    chars_.resize(count);
    const trie::label_lookup lookup = dictionary_.labels();
    character* out = chars_.data();
    for (uint64_t offset = 0; offset < length; ++out) {
        const char_span c = cut_char(text, offset, length);
        uint32_t label = trie::no_label;
        if (lookup.may_label_edge(c.hash)) label = lookup.label_of(c.hash);
        *out = {label, static_cast<uint32_t>(offset), excluded_->contains(c.hash) ? 1u : 0u};
        offset += c.length;
    }
    masked_.assign(chars_.size(), false);
    live_from_ = 0;
    completion_keys_.assign(1024, 0);
    completion_values_.assign(1024, 0);
    completion_count_ = 0;
    completion_shift_ = shift_for(1024);
}

// Every occurrence starts at some position with a child of the root; the
// pairs are settled from there.
bool gap_scan::any_occurrence(bool stop_at_first_word) {
    bool any = false;
    for (uint32_t i = 0; i < chars_.size(); ++i) {
        if (chars_[i].label == trie::no_label) continue;
        const uint32_t child = dictionary_.root_child(chars_[i].label);
        if (child == trie::none) continue;
        live_from_ = i;
        if (completes_from(child, i, stop_at_first_word)) {
            if (stop_at_first_word) return true;
            any = true;
        }
    }
    return any;
}

// Whether the pair (node, its character at position) leads on to a word
// end: C(v, p) = is_end(v), or the child of v for character p + 1
// completes at p + 1, or character p + 1 is excluded and C(v, p + 1) (the
// gap goes on over it: the same node one position later). Each pair thus
// asks two others, and a run of excluded characters costs each node once
// per position, not once per pair of positions. Pairs of the second kind
// are only a way to reckon: their character is not the node's own, so
// they mask nothing; pairs of the first kind are reached by an occurrence
// and mask their character when they complete. Depth first without
// recursion, each pair settled once.
bool gap_scan::completes_from(uint32_t node, uint32_t position, bool stop_at_first_word) {
    const int known_start = known_completion(pair_key(node, position));
    if (known_start >= 0) {
        if (known_start == 1) masked_[position] = true;
        return known_start == 1;
    }
    stack_.clear();
    stack_.push_back({node, position, 0, dictionary_.node(node).is_end != 0, true});
    bool completes = false;
    while (!stack_.empty()) {
        frame& f = stack_.back();
        if (stop_at_first_word && f.completes) return true;
        const uint32_t q = f.position + 1;
        const bool has_children = dictionary_.node(f.node).child_count != 0;
        bool descended = false;
        while (f.stage < 2 && has_children && q < chars_.size()) {
            const bool into_child = f.stage++ == 0;
            uint32_t next = f.node;
            if (into_child) {
                if (chars_[q].label == trie::no_label) continue;
                next = dictionary_.child_with_label(f.node, chars_[q].label);
                if (next == trie::none) continue;
            } else if (!chars_[q].excluded) {
                continue;
            }
            const int known = known_completion(pair_key(next, q));
            if (known < 0) {
                stack_.push_back(
                    {next, q, 0, dictionary_.node(next).is_end != 0, into_child});  // f is stale
                descended = true;
                break;
            }
            if (known == 1) {
                f.completes = true;
                if (into_child) masked_[q] = true;
            }
        }
        if (descended) continue;
        const frame done = stack_.back();
        stack_.pop_back();
        record_completion(pair_key(done.node, done.position), done.completes);
        if (done.completes && done.reached) masked_[done.position] = true;
        if (stack_.empty()) {
            completes = done.completes;
        } else {
            stack_.back().completes = stack_.back().completes || done.completes;
        }
    }
    return completes;
}

int gap_scan::known_completion(uint64_t key) const noexcept {
    const size_t mask = completion_keys_.size() - 1;
    for (size_t i = slot_of(key, completion_shift_);; i = (i + 1) & mask) {
        if (completion_keys_[i] == key) return completion_values_[i];
        if (completion_keys_[i] == 0) return -1;
    }
}

// A full table first drops the pairs no walk will ask for again, and
// doubles only when the live ones would still fill more than a quarter of
// it: the table holds the pairs ahead of the start in hand, not every pair
// of the text.
void gap_scan::record_completion(uint64_t key, bool completes) {
    TARVO_INVARIANT(key != 0);  // 0 marks a free slot
    if ((completion_count_ + 1) * 2 > completion_keys_.size()) {
        // The live pairs aside, in storage kept from call to call.
        live_pairs_.clear();
        for (size_t i = 0; i < completion_keys_.size(); ++i) {
            const uint64_t k = completion_keys_[i];
            if (k != 0 && static_cast<uint32_t>(k) >= live_from_) {
                // Positions are below 2^31: bit 31 of the key is free.
                live_pairs_.push_back(k | (uint64_t{completion_values_[i]} << 31));
            }
        }
        const bool grow = (live_pairs_.size() + 1) * 4 > completion_keys_.size();
        const size_t size = completion_keys_.size() * (grow ? 2 : 1);
        completion_keys_.assign(size, 0);
        completion_values_.assign(size, 0);
        if (grow) completion_shift_ -= 1;
        completion_count_ = 0;
        for (const uint64_t pair : live_pairs_) {
            place_completion(pair & ~(uint64_t{1} << 31), ((pair >> 31) & 1) != 0);
        }
    }
    place_completion(key, completes);
}

void gap_scan::place_completion(uint64_t key, bool completes) noexcept {
    const size_t mask = completion_keys_.size() - 1;
    size_t i = slot_of(key, completion_shift_);
    while (completion_keys_[i] != 0) i = (i + 1) & mask;
    completion_keys_[i] = key;
    completion_values_[i] = completes ? 1 : 0;
    ++completion_count_;
}

}  // namespace tarvo

#include "sensitive/gap_scan.h"
#include "core/invariant.h"

#include <algorithm>
#include <cstring>

#include "sensitive/builtins.h"
#include "sensitive/char_span.h"
#include "sensitive/well_formed.h"

namespace tarvo {
namespace {

// Bytes up to which a text's characters are not counted before cutting:
// room for one entry per byte is taken at once instead.
constexpr uint32_t room_per_byte_up_to = 4096;

// Bytes from which a well-formed text in the branching case looks each
// distinct character up once (the table of those costs 48 KiB to clear),
// and the bits of that table's slots.
constexpr uint32_t looked_up_once_from = 65536;
constexpr unsigned known_bits = 12;

uint64_t pair_key(uint32_t node, uint32_t position) noexcept {
    TARVO_INVARIANT(node != trie::root);
    return (uint64_t{node} << 32) | position;  // never 0: the root is in no pair
}

}  // namespace

bool gap_scan::find(const uint8_t* text, uint32_t length) {
    if (!dictionary_.sealed()) return false;
    if (excluded_ != nullptr && excluded_->on_edges()) {
        split_characters<false, true>(text, length);
        return any_occurrence<true>();
    }
    split_characters<false, false>(text, length);
    for (uint32_t i = 0; i < count_; ++i) {
        if (longest_end_from(i) >= 0) return true;
    }
    return false;
}

bool gap_scan::censor(uint8_t* text, uint32_t* length) {
    if (!dictionary_.sealed()) return false;
    mask_writer writer(text);
    if (excluded_ != nullptr && excluded_->on_edges()) {
        split_characters<true, true>(text, *length);
        masked_.assign_zero(count_ / 64 + 1);
        if (!any_occurrence<false>()) return false;
        for (uint32_t w = 0; w * 64 < count_; ++w) {
            for (uint64_t bits = masked_[w]; bits != 0; bits &= bits - 1) {
                const uint32_t offset = offsets_[w * 64 + lowest_bit(bits)];
                writer.mask(offset, writer.length_at(offset, *length));
            }
        }
    } else {
        split_characters<true, false>(text, *length);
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

// An excluded character no edge carries is dropped (it can only stand in
// a gap, and stepping over it is what the walk would do); one some edge
// carries is kept and flagged (with_flags: the branching case); a
// character no edge carries ends every run through it, and a run of them
// is kept as one. Every character is written and only the kept ones
// counted: whether one is kept follows no pattern a branch could learn.
template <bool with_offsets, bool with_flags>
void gap_scan::split_characters(const uint8_t* text, uint32_t length) {
    size_t room = length;
    const bool by_bytes_known =
        with_flags && length >= looked_up_once_from && well_formed(text, length);
    if (by_bytes_known) {
        // Every character of a well-formed text starts with a byte that is
        // no continuation byte.
        room = 0;
        for (uint32_t i = 0; i < length; ++i) room += (text[i] & 0xC0) != 0x80 ? 1 : 0;
    } else if (length > room_per_byte_up_to) {
        room = 0;
        for (uint64_t offset = 0; offset < length; ++room) {
            offset += std::min<uint64_t>(char_length_rule(text[offset]), length - offset);
        }
    }
    labels_.resize_for_overwrite(room + 1);
    if (with_offsets) offsets_.resize_for_overwrite(room + 1);
    if (with_flags) {
        may_step_over_.assign_zero(room / 64 + 1);
        count_ = by_bytes_known ? label_well_formed<with_offsets>(text, length)
                                : label_characters<with_offsets, true, true>(text, length);
    } else if (excluded_ != nullptr) {
        count_ = label_characters<with_offsets, true, false>(text, length);
    } else {
        count_ = label_characters<with_offsets, false, false>(text, length);
    }
    labels_[count_] = trie::no_label;
}

template <bool with_offsets, bool with_gaps, bool with_flags>
TARVO_ALWAYS_INLINE uint32_t gap_scan::label_characters(const uint8_t* text,
                                                        uint32_t length) noexcept {
    uint32_t* labels = labels_.data();
    uint32_t* offsets = offsets_.data();
    uint64_t* flags = may_step_over_.data();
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
        // Only an unlabelled character is ever written over, so a bit once
        // set stays its character's.
        if (with_flags && unlabelled == 0 && excluded_->contains(c.hash)) {
            flags[k >> 6] |= uint64_t{1} << (k & 63);
        }
        labels[k] = label;
        if (with_offsets) offsets[k] = static_cast<uint32_t>(offset);
        k += 1u - dropped;
        after_break = dropped != 0 ? after_break : unlabelled;
        offset += c.length;
    }
    return k;
}

// As label_characters with flags, for a well-formed text: each distinct
// character is hashed and looked up once, and known again by its bytes (at
// most 4) in a small table, which a long text of a few thousand distinct
// characters mostly hits. The bytes of a character make its hash, so equal
// bytes have the label and the exclusion the character's hash gives them.
template <bool with_offsets>
uint32_t gap_scan::label_well_formed(const uint8_t* text, uint32_t length) {
    known_.resize_for_overwrite(size_t{1} << known_bits);
    known_character* known = known_.data();
    // No character's bytes: 0xFF stands in no well-formed text.
    for (size_t i = 0; i < known_.size(); ++i) known[i].bytes = UINT32_MAX;
    uint32_t* labels = labels_.data();
    uint32_t* offsets = offsets_.data();
    uint64_t* flags = may_step_over_.data();
    const trie::label_lookup lookup = dictionary_.labels();
    static constexpr uint32_t keep[5] = {0, 0xFFu, 0xFFFFu, 0xFFFFFFu, 0xFFFFFFFFu};
    uint32_t k = 0;
    uint64_t flag_word = 0;
    uint32_t after_break = 1;  // nothing to end before the first character
    for (uint64_t offset = 0; offset < length;) {
        const uint32_t size = char_lengths.of[text[offset]];  // 1 to 4, and all there
        uint32_t bytes = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (length - offset >= 4) {
            std::memcpy(&bytes, text + offset, 4);
            bytes &= keep[size];
        } else
#endif
        {
            for (uint32_t i = 0; i < size; ++i) bytes |= uint32_t{text[offset + i]} << (8 * i);
        }
        known_character& entry = known[(bytes * 0x9E3779B1u) >> (32 - known_bits)];
        if (entry.bytes != bytes) {
            const uint64_t hash = fnv1a(text + offset, size);
            entry.bytes = bytes;
            entry.label = lookup.may_label_edge(hash) ? lookup.label_of(hash) : trie::no_label;
            entry.excluded = excluded_->contains(hash) ? 1u : 0u;
        }
        const uint32_t unlabelled = entry.label == trie::no_label ? 1u : 0u;
        const uint32_t dropped = unlabelled & (after_break | entry.excluded);
        // Only an unlabelled character is ever written over. The word of
        // bits in hand is stored whole, never read back.
        flag_word |= uint64_t{entry.excluded & (1u - unlabelled)} << (k & 63);
        flags[k >> 6] = flag_word;
        labels[k] = entry.label;
        if (with_offsets) offsets[k] = static_cast<uint32_t>(offset);
        k += 1u - dropped;
        if ((k & 63) == 0 && dropped == 0) flag_word = 0;
        after_break = dropped != 0 ? after_break : unlabelled;
        offset += size;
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

// Every occurrence starts at some position with a child of the root. Its
// pairs are first walked on a small stack without a table; only a start
// whose walk outgrows that is settled through the table.
template <bool first_only>
bool gap_scan::any_occurrence() {
    const uint32_t* labels = labels_.data();
    const bool filtered = make_start_filter();
    bool any = false;
    for (uint32_t i = 0; i < count_; ++i) {
        if (labels[i] == trie::no_label) continue;
        const uint32_t child = dictionary_.root_child(labels[i]);
        if (child == trie::none) continue;
        const uint32_t next = labels[i + 1];
        // Most starts end at once: at a leaf, or where the next character
        // neither continues the word nor may be stepped over. The filter
        // tells most of them without the node's record.
        if (filtered && !may_step_over(i + 1) &&
            (next == trie::no_label || !may_follow(labels[i], next))) {
            if (!start_ends(labels[i])) continue;
            if (first_only) return true;
            mark(i);
            any = true;
            continue;
        }
        const trie_node& record = dictionary_.node(child);
        if (record.child_count == 0 ||
            (!may_step_over(i + 1) &&
             (next == trie::no_label || dictionary_.child_with_label(child, next) == trie::none))) {
            if (record.is_end == 0) continue;
            if (first_only) return true;
            mark(i);
            any = true;
            continue;
        }
        int completes = walk_from<first_only>(child, i);
        if (completes < 0) {
            live_from_ = i;
            completes = completes_from(child, i, first_only) ? 1 : 0;
        }
        if (completes != 0) {
            if (first_only) return true;
            any = true;
        }
    }
    return any;
}

// A long text's starts mostly read one node each, out of a dictionary far
// larger than the cache: when the root's children and theirs are few beside
// the text, a bit per label tells whether the root's child for it ends a
// word, and a filter of bits whether a character may follow it in a word,
// both in a few KiB that stay in the cache.
bool gap_scan::make_start_filter() {
    const size_t budget = count_ / 16;
    const size_t label_count = dictionary_.label_count();
    if (label_count > budget) return false;
    size_t pairs = 0;
    for (uint32_t label = 0; label < label_count; ++label) {
        const uint32_t child = dictionary_.root_child(label);
        if (child == trie::none) continue;
        pairs += dictionary_.node(child).child_count;
        if (label_count + pairs > budget) return false;
    }
    unsigned bits = 12;  // 8 bits or more per pair
    while ((size_t{1} << bits) < pairs * 8) ++bits;
    pair_shift_ = 64 - bits;
    follows_.assign_zero((size_t{1} << bits) / 64);
    start_ends_.assign_zero(label_count / 64 + 1);
    for (uint32_t label = 0; label < label_count; ++label) {
        const uint32_t child = dictionary_.root_child(label);
        if (child == trie::none) continue;
        const trie_node& record = dictionary_.node(child);
        start_ends_[label >> 6] |= uint64_t{record.is_end} << (label & 63);
        for (uint32_t k = 0; k < record.child_count; ++k) {
            const size_t bit = pair_bit(label, dictionary_.node(record.first_child + k).label);
            follows_[bit >> 6] |= uint64_t{1} << (bit & 63);
        }
    }
    return true;
}

namespace {

// How far a walk from one start goes without the table: deeper than
// words between blanks, and few enough pairs that walking them again from
// the table costs little beside it.
constexpr uint32_t walk_depth = 32;
constexpr uint32_t walk_pairs = 96;

}  // namespace

// The same pairs and the same rule as completes_from, each pair walked
// as often as a path reaches it, until more than walk_pairs are: then -1,
// with only masks that some occurrence from here does give. The no_label
// after the last character ends every path (it is no child's, and not
// excluded).
template <bool first_only>
int gap_scan::walk_from(uint32_t node, uint32_t position) noexcept {
    struct step {
        uint32_t node;
        uint32_t position;
        uint8_t stage;  // as frame::stage
        uint8_t completes;
        uint8_t reached;
    };
    step stack[walk_depth];
    uint32_t top = 0;
    uint32_t pairs_left = walk_pairs;
    const uint32_t* labels = labels_.data();
    stack[0] = {node, position, 0, static_cast<uint8_t>(dictionary_.node(node).is_end), 1};
    for (;;) {
        step& f = stack[top];
        if (first_only && f.completes != 0) return 1;
        const uint32_t q = f.position + 1;
        uint32_t next = trie::none;
        uint8_t reached = 1;
        if (dictionary_.node(f.node).child_count != 0) {
            if (f.stage == 0) {
                f.stage = 1;
                if (labels[q] != trie::no_label) {
                    next = dictionary_.child_with_label(f.node, labels[q]);
                }
            }
            if (next == trie::none && f.stage == 1) {
                f.stage = 2;
                if (may_step_over(q)) {
                    next = f.node;
                    reached = 0;
                }
            }
        }
        if (next != trie::none) {
            if (--pairs_left == 0 || top + 1 == walk_depth) return -1;
            stack[++top] = {next, q, 0, static_cast<uint8_t>(dictionary_.node(next).is_end),
                            reached};
            continue;
        }
        const uint8_t completes = f.completes;
        if (!first_only && completes != 0 && f.reached != 0) mark(f.position);
        if (top == 0) return completes;
        --top;
        stack[top].completes |= completes;
    }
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
bool gap_scan::completes_from(uint32_t node, uint32_t position, bool first_only) {
    if (completion_keys_.empty()) {
        completion_keys_.assign(1024, 0);
        completion_values_.assign(1024, 0);
        completion_shift_ = shift_for(1024);
    }
    const int known_start = known_completion(pair_key(node, position));
    if (known_start >= 0) {
        if (known_start == 1 && !first_only) mark(position);
        return known_start == 1;
    }
    stack_.clear();
    stack_.push_back({node, position, 0, dictionary_.node(node).is_end != 0, true});
    bool completes = false;
    while (!stack_.empty()) {
        frame& f = stack_.back();
        if (first_only && f.completes) return true;
        const uint32_t q = f.position + 1;
        const bool has_children = dictionary_.node(f.node).child_count != 0;
        bool descended = false;
        while (f.stage < 2 && has_children && q < count_) {
            const bool into_child = f.stage++ == 0;
            uint32_t next = f.node;
            if (into_child) {
                if (labels_[q] == trie::no_label) continue;
                next = dictionary_.child_with_label(f.node, labels_[q]);
                if (next == trie::none) continue;
            } else if (!may_step_over(q)) {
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
                if (into_child && !first_only) mark(q);
            }
        }
        if (descended) continue;
        const frame done = stack_.back();
        stack_.pop_back();
        record_completion(pair_key(done.node, done.position), done.completes);
        if (done.completes && done.reached && !first_only) mark(done.position);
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

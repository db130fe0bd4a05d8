// Finding and masking words whose characters stand next to each other in
// the text, or apart only by excluded characters: the matching of modes 0
// and 1. An occurrence of a word is its characters at positions
// p1 < ... < pk of the text where, between two consecutive ones, stand
// only characters of the excluded set (in mode 0 the set is empty, so the
// positions are consecutive). Only the characters of an occurrence are
// masked; the excluded ones between them keep their bytes.
//
// When no excluded character is on an edge of the dictionary (the usual
// case: blanks and punctuation are no part of the listed words), an
// excluded character can never be one of an occurrence's, so the scan
// drops them while cutting and looks for contiguous runs in what is left:
// from each position it walks down the dictionary as far as the
// characters that follow allow, and keeps the end of the longest word.
// The positions masked are the union of the spans [start, end] so found,
// which one sweep in order of start gives while writing the masked text:
// a position is masked when the greatest end among the starts up to it
// reaches it. Cost: the text's characters times the depth walked from
// each, at most the longest word in characters; no memory but the cut
// text (8 bytes per kept character, a chat message in the inline bytes).
//
// When some excluded character is also on an edge, an occurrence may take
// it or step over it. The text is cut as above, except that such a
// character is kept and flagged (the excluded characters no edge carries
// still go: stepping over them is all a walk can do). From each start the
// walk branches at each flagged character: a few pairs (node, position)
// are walked depth first on a small stack, which is all a text of words
// and blanks ever needs; a start whose walk grows past that (a long run of
// flagged characters under a live node) is settled again with every pair
// kept in a table, each settled once, whether it leads on to a word end.
// A position is masked when some pair reached at it does. The worst case
// so costs at most the dictionary nodes times the text's characters, and
// keeps the cut text, two bits per kept character, and the pairs settled
// at or after the start in hand (the walks from later starts never ask
// for earlier ones). A long text also looks each distinct character up
// once (a well-formed one), and tells most starts that end at once by a
// filter of the words' first two characters, without reading a node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sensitive/excluded_set.h"
#include "sensitive/mask_writer.h"
#include "sensitive/scratch.h"
#include "sensitive/trie.h"

namespace tarvo {

class gap_scan {
public:
    // excluded: the characters a gap may hold, or null when none may (mode
    // 0). Both must outlive the scan and not change during it.
    gap_scan(const trie& dictionary, const excluded_set* excluded) noexcept
        : dictionary_(dictionary), excluded_(excluded) {}
    gap_scan(const gap_scan&) = delete;
    gap_scan& operator=(const gap_scan&) = delete;

    // As word_scan::find and word_scan::censor, for this way of matching.
    bool find(const uint8_t* text, uint32_t length);
    bool censor(uint8_t* text, uint32_t* length);

private:
    template <bool with_offsets, bool with_flags>
    void split_characters(const uint8_t* text, uint32_t length);
    template <bool with_offsets, bool with_gaps, bool with_flags>
    uint32_t label_characters(const uint8_t* text, uint32_t length) noexcept;
    template <bool with_offsets>
    uint32_t label_well_formed(const uint8_t* text, uint32_t length);
    int64_t longest_end_from(uint32_t position) const noexcept;

    // The branching case.
    template <bool first_only>
    bool any_occurrence();
    template <bool first_only>
    int walk_from(uint32_t node, uint32_t position) noexcept;  // 1, 0, or -1: gave up
    bool completes_from(uint32_t node, uint32_t position, bool first_only);
    int known_completion(uint64_t key) const noexcept;  // 1, 0, or -1 when not settled
    void record_completion(uint64_t key, bool completes);
    void place_completion(uint64_t key, bool completes) noexcept;
    bool make_start_filter();
    size_t pair_bit(uint32_t first, uint32_t second) const noexcept {
        return static_cast<size_t>((((uint64_t{first} << 32) | second) * 0x9E3779B97F4A7C15ull) >>
                                   pair_shift_);
    }
    // false: no word has second right after first, its first character.
    bool may_follow(uint32_t first, uint32_t second) const noexcept {
        const size_t bit = pair_bit(first, second);
        return ((follows_[bit >> 6] >> (bit & 63)) & 1u) != 0;
    }
    // The root's child for label (there is one) ends a word.
    bool start_ends(uint32_t label) const noexcept {
        return ((start_ends_[label >> 6] >> (label & 63)) & 1u) != 0;
    }
    bool may_step_over(uint32_t position) const noexcept {
        return ((may_step_over_[position >> 6] >> (position & 63)) & 1u) != 0;
    }
    void mark(uint32_t position) noexcept {
        masked_[position >> 6] |= uint64_t{1} << (position & 63);
    }

    const trie& dictionary_;
    const excluded_set* excluded_;

    static constexpr size_t inline_bytes = 16384;
    alignas(std::max_align_t) unsigned char inline_[inline_bytes];
    scratch_area area_{inline_, inline_bytes};
    // The text's characters that are not excluded, by label (no_label for
    // those no edge carries, a run of them kept as one), with one no_label
    // beyond the last; censor: the offset of each. In the branching case
    // the excluded characters some edge carries are kept as well.
    scratch_array<uint32_t> labels_{area_};
    scratch_array<uint32_t> offsets_{area_};
    uint32_t count_ = 0;

    // The branching case, a bit per kept character: whether it is excluded
    // (a walk may step over it), and (censor) whether it is masked.
    scratch_array<uint64_t> may_step_over_{area_};
    scratch_array<uint64_t> masked_{area_};
    // The filter of starts: see make_start_filter.
    scratch_array<uint64_t> follows_{area_};
    scratch_array<uint64_t> start_ends_{area_};
    unsigned pair_shift_ = 64;
    // A long well-formed text's characters as looked up, by their bytes.
    struct known_character {
        uint32_t bytes;  // little-endian, as many as the character has
        uint32_t label;
        uint32_t excluded;
    };
    scratch_array<known_character> known_{area_};
    // Pairs at positions before this one are never asked for again: every
    // walk from the start in hand asks only for later positions.
    uint32_t live_from_ = 0;
    std::vector<uint64_t> live_pairs_;  // key | value << 31, while the table is rebuilt
    struct frame {
        uint32_t node;
        uint32_t position;
        uint32_t stage;  // 0: the child for the next character, 1: the gap on, 2: done
        bool completes;
        bool reached;  // the node's character is at position
    };
    std::vector<frame> stack_;
    std::vector<uint64_t> completion_keys_;  // (node, position) + 1, 0 free; empty until needed
    std::vector<uint8_t> completion_values_;
    size_t completion_count_ = 0;
    unsigned completion_shift_ = 64;
};

}  // namespace tarvo

// The listed words as bytes, for texts that are well-formed UTF-8: an
// Aho-Corasick automaton over byte classes, its first states (in
// breadth-first order, the shallow ones every text keeps returning to)
// with a full row of transitions each, the deeper ones with their children
// as one run of consecutive states and a failure link.
//
// Why bytes give the characters' answer: in a text whose characters (cut
// by the first-byte rule) are all 1 to 4 bytes, a lead byte followed by
// exactly its continuation bytes, a run of bytes that starts at a lead
// byte and is itself such characters ends at a character boundary, and no
// two such characters of 1 to 4 bytes share a 64-bit FNV-1a hash (checked
// over all of them by the tests). So a word made of such characters occurs
// at a character position exactly when its bytes occur there. A word with
// any other character (malformed, or of 5 to 8 bytes) can never occur in
// such a text and is left out.
//
// Memory: 16 bytes per state (its class, children, failure link and the
// longest word ending there) plus a row of 4 bytes per byte class for each
// dense state, as many rows as the room the filter gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sensitive/pod_vector.h"

namespace tarvo {

class byte_automaton {
public:
    // A transition's value: for a dense state the offset of its row,
    // otherwise sparse | its number; with output when a word ends there.
    // 0 is the root's row.
    static constexpr uint32_t output = 1u << 30;
    static constexpr uint32_t sparse = 1u << 31;
    static constexpr uint32_t id_bits = output - 1;
    // The value of the check column: the character must be looked up.
    static constexpr uint32_t check_value = UINT32_MAX;

    // The words at (start, count) of bytes, each made only of well-formed
    // characters of 1 to 4 bytes, in about room bytes (more for a short
    // list): the rows go to the shallowest states, as many as the room
    // leaves after the per-state records. Throws std::bad_alloc, or
    // std::length_error when the states would not fit the value's bits;
    // the automaton then stays empty (usable: nothing matches).
    void build(const uint8_t* bytes, const std::vector<uint64_t>& starts,
               const std::vector<uint32_t>& counts, size_t room);

    bool empty() const noexcept { return states_ == 0; }
    // Whether the room gave every state a row (a short list).
    bool all_states_dense() const noexcept { return dense_states_ == states_; }
    size_t memory_bytes() const noexcept {
        return dense_.size() * sizeof(uint32_t) + records_.size() * sizeof(state_record);
    }
    // Bytes of the longest word.
    uint32_t longest_word() const noexcept { return longest_word_; }

    // Class 0: a byte no word holds. The two classes after the words':
    // skip (stays in the state: an excluded character in a gap) and check
    // (a lead byte of a multi-byte excluded character).
    const uint8_t* classes() const noexcept { return class_of_; }
    uint32_t skip_class() const noexcept { return width_ - 2; }
    uint32_t check_class() const noexcept { return width_ - 1; }
    bool holds_byte(uint8_t b) const noexcept { return class_of_[b] != 0; }

    const uint32_t* dense() const noexcept { return dense_.data(); }

    // The value after the byte class c from value v, v not check_value.
    uint32_t step(uint32_t v, uint32_t c) const noexcept {
        if (v < sparse) return dense_[(v & id_bits) + c];
        return step_sparse(v & id_bits, c);
    }
    // The bytes of the longest word that ends in the state of value v.
    uint32_t longest_at(uint32_t v) const noexcept { return records_[state_of(v)].longest; }
    // The row's value again without the output mark (dense) or with it
    // (sparse ones keep theirs: their number is what counts).
    static uint32_t without_output(uint32_t v) noexcept { return v < sparse ? v & id_bits : v; }

private:
    // Per state, in one record so a sparse step touches one cache line per
    // state: its first child (the children are consecutive states), its
    // failure link, the bytes of the longest word ending there (0: none),
    // the class on the edge from its parent and its number of children.
    struct state_record {
        uint32_t first_child;
        uint32_t fail;
        uint32_t longest;
        uint16_t label;
        uint16_t child_count;
    };

    // A dense value is a multiple of width_ below 2^30: times the rounded-up
    // reciprocal, its quotient comes out exact without a division.
    uint32_t state_of(uint32_t v) const noexcept {
        return v < sparse ? static_cast<uint32_t>(((v & id_bits) * row_reciprocal_) >> 32)
                          : v & id_bits;
    }
    uint32_t value_of(uint32_t state) const noexcept;
    uint32_t step_sparse(uint32_t state, uint32_t c) const noexcept;
    struct target {
        uint32_t state;
        uint32_t longest;
    };
    target goto_from(uint32_t state, uint32_t c) const noexcept;

    uint8_t class_of_[256] = {};
    uint32_t width_ = 2;  // classes in a row: none, the words', skip, check
    uint64_t row_reciprocal_ = uint64_t{1} << 31;
    uint32_t states_ = 0;
    uint32_t dense_states_ = 0;
    uint32_t longest_word_ = 0;
    pod_vector<uint32_t> dense_;  // dense_states_ rows of width_
    pod_vector<state_record> records_;
};

}  // namespace tarvo

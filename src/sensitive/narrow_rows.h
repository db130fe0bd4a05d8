// The byte automaton's first rows again with 16-bit cells, for the walk
// of modes 0 and 1. A cell holds the automaton's own value (a dense row's
// offset) when that value is below limit() and has no output; every other
// cell (an output, a deeper or sparse state, mode 1's check column) holds
// limit() itself, the offset of one more row whose cells all hold it: a
// walk that meets such a cell stays there whatever follows, so that a
// loop over several bytes needs to ask only at its end whether it must go
// back and take those bytes by the automaton's full step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sensitive/byte_automaton.h"
#include "sensitive/pod_vector.h"

namespace tarvo {

class narrow_rows {
public:
    // Stays empty (the walk then reads the automaton's rows) when the
    // rows would leave out states near the root, or the automaton and
    // these would not fit in room bytes together. Throws std::bad_alloc;
    // then stays empty too.
    void build(const byte_automaton& automaton, size_t room);
    void clear() noexcept {
        pod_vector<uint16_t>().swap(cells_);
        limit_ = 0;
    }

    // Mode 1's byte classes (the automaton's with its skip and check
    // classes), for columns(true); until then those are the automaton's.
    void set_gap_classes(const uint8_t* classes) noexcept;

    bool empty() const noexcept { return cells_.size() == 0; }
    // Per byte, where its class's column of cells starts (a state's cell
    // in it at the state's offset): the automaton's classes, or mode 1's.
    const uint16_t* const* columns(bool gaps) const noexcept {
        return gaps ? gap_columns_ : columns_;
    }
    const uint16_t* cells() const noexcept { return cells_.data(); }
    // The values below it have a row here; it is the trap row's offset.
    uint32_t limit() const noexcept { return limit_; }
    size_t memory_bytes() const noexcept { return cells_.size() * sizeof(uint16_t); }

private:
    pod_vector<uint16_t> cells_;
    uint32_t limit_ = 0;
    uint8_t column_[256] = {};  // per class its column in a row
    const uint16_t* columns_[256] = {};
    const uint16_t* gap_columns_[256] = {};
};

}  // namespace tarvo

// Modes 0 and 1 on texts that are well-formed UTF-8 (well_formed.h):
// the listed words found as bytes by the dictionary's byte automaton, which
// gives exactly the characters' answer there (byte_automaton.h). Mode 1's
// excluded characters, when none of them is a character of a listed word,
// are stepped over inside the automaton: a single byte by a class whose
// transition keeps the state, a multi-byte one by a class that sends its
// lead byte to a hash lookup. Malformed texts keep the character scan
// (gap_scan), whose cut of a malformed byte differs from the bytes'.
//
// The text is checked and matched in segments (1 KiB, doubling up to
// 64 KiB), so that find stops at the segment of its first occurrence: it
// checks and walks no more than that, and a long text whose first word
// stands near its start costs about one short segment.
//
// Censor keeps the occurrences as spans of bytes, merged as they come (the
// automaton reports them in order of their last byte, each the longest
// word ending there), and masks the characters the spans cover, excluded
// ones aside. Memory: 12 bytes per disjoint span, at most one per two
// characters; a chat message fits in the inline bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sensitive/byte_automaton.h"
#include "sensitive/excluded_set.h"
#include "sensitive/narrow_rows.h"
#include "sensitive/scratch.h"

namespace tarvo {

// The rows the walk's inner loops read: a cell's value at or above limit
// leaves them for the automaton's full step.
template <class Cell>
struct byte_scan_rows {
    const Cell* cells;
    uint32_t limit;
    const Cell* const* columns;  // per byte its class's column (narrow rows only)
};

class byte_scan {
public:
    // The classes of the text's bytes: the automaton's own (mode 0), or
    // mode 1's with the excluded characters' classes; excluded: null in
    // mode 0; narrow: the automaton's rows with 16-bit cells, or empty. All
    // outlive the scan.
    byte_scan(const byte_automaton& automaton, const narrow_rows& narrow, const uint8_t* classes,
              const excluded_set* excluded) noexcept
        : automaton_(automaton), narrow_(narrow), classes_(classes), excluded_(excluded) {}
    byte_scan(const byte_scan&) = delete;
    byte_scan& operator=(const byte_scan&) = delete;

    enum class outcome { none, found, malformed };
    // malformed: the text is not well formed, nothing was written, the
    // character scan must answer.
    outcome find(const uint8_t* text, uint32_t length);
    // As word_scan::censor; throws std::bad_alloc, the text untouched.
    outcome censor(uint8_t* text, uint32_t* length);

private:
    struct span {
        uint32_t start;
        uint32_t end;   // last byte
        uint32_t kept;  // bytes of the span outside excluded characters
    };

    template <class Cell>
    using rows = byte_scan_rows<Cell>;

    template <bool gaps, class Cell, class Report>
    bool walk(rows<Cell> dense, const uint8_t* text, uint32_t at, uint32_t end, Report& report);
    template <bool gaps, int parts, class Cell, class Report>
    bool walk_parts(rows<Cell> dense, const uint8_t* text, uint32_t at, uint32_t end,
                    Report& report);
    template <bool gaps, class Cell, class Report>
    bool walk_segment(rows<Cell> dense, const uint8_t* text, uint32_t at, uint32_t end,
                      Report& report);
    static void push_merged(scratch_array<span>& spans, uint32_t start, uint32_t last);
    template <bool gaps, class Cell>
    outcome find_in(rows<Cell> dense, const uint8_t* text, uint32_t length);
    template <bool gaps, class Cell>
    outcome censor_in(rows<Cell> dense, uint8_t* text, uint32_t* length);
    rows<uint16_t> narrow_rows_view(bool gaps) const noexcept {
        return {narrow_.cells(), narrow_.limit(), narrow_.columns(gaps)};
    }
    template <bool gaps>
    outcome find_by(const uint8_t* text, uint32_t length);
    template <bool gaps>
    outcome censor_by(uint8_t* text, uint32_t* length);
    template <bool gaps>
    void add_span(const uint8_t* text, uint32_t last, uint32_t bytes);
    bool excluded_at(const uint8_t* text, uint32_t at, uint32_t length) const noexcept;

    const byte_automaton& automaton_;
    const narrow_rows& narrow_;
    const uint8_t* classes_;
    const excluded_set* excluded_;
    uint32_t value_ = 0;  // the automaton's state between segments

    static constexpr size_t inline_bytes = 8192;
    alignas(std::max_align_t) unsigned char inline_[inline_bytes];
    scratch_area area_{inline_, inline_bytes};
    scratch_array<span> spans_{area_};
    // A long segment is walked as up to parts_ parts at once; the spans of
    // all but the first, until the segment's end merges them into spans_.
    static constexpr int parts_ = 6;
    scratch_array<span> part_spans_[parts_ - 1] = {
        scratch_array<span>{area_}, scratch_array<span>{area_}, scratch_array<span>{area_},
        scratch_array<span>{area_}, scratch_array<span>{area_}};
};

}  // namespace tarvo

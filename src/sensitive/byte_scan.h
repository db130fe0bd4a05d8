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
#include "sensitive/scratch.h"

namespace tarvo {

class byte_scan {
public:
    // The classes of the text's bytes: the automaton's own (mode 0), or
    // mode 1's with the excluded characters' classes; excluded: null in
    // mode 0. Both outlive the scan.
    byte_scan(const byte_automaton& automaton, const uint8_t* classes,
              const excluded_set* excluded) noexcept
        : automaton_(automaton), classes_(classes), excluded_(excluded) {}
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

    template <bool gaps, class Report>
    bool walk(const uint8_t* text, uint32_t at, uint32_t end, Report& report);
    template <bool gaps, class Report>
    bool walk_parts(const uint8_t* text, uint32_t at, uint32_t end, Report& report);
    static void push_merged(scratch_array<span>& spans, uint32_t start, uint32_t last);
    template <bool gaps>
    outcome find_in(const uint8_t* text, uint32_t length);
    template <bool gaps>
    outcome censor_in(uint8_t* text, uint32_t* length);
    template <bool gaps>
    void add_span(const uint8_t* text, uint32_t last, uint32_t bytes);
    bool excluded_at(const uint8_t* text, uint32_t at, uint32_t length) const noexcept;

    const byte_automaton& automaton_;
    const uint8_t* classes_;
    const excluded_set* excluded_;
    uint32_t value_ = 0;  // the automaton's state between segments

    static constexpr size_t inline_bytes = 8192;
    alignas(std::max_align_t) unsigned char inline_[inline_bytes];
    scratch_area area_{inline_, inline_bytes};
    scratch_array<span> spans_{area_};
    // Mode 0 walks a segment as parts_ parts at once; the spans of all
    // but the first, until the segment's end merges them into spans_.
    static constexpr int parts_ = 4;
    scratch_array<span> part_spans_[parts_ - 1] = {
        scratch_array<span>{area_}, scratch_array<span>{area_}, scratch_array<span>{area_}};
};

}  // namespace tarvo

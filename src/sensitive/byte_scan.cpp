#include "sensitive/byte_scan.h"

#include <algorithm>

#include "core/invariant.h"
#include "sensitive/builtins.h"
#include "sensitive/char_span.h"
#include "sensitive/mask_writer.h"
#include "sensitive/well_formed.h"

namespace tarvo {
namespace {

constexpr uint32_t first_segment = 1024;
constexpr uint32_t last_segment = 65536;

bool is_continuation(uint8_t b) noexcept { return (b & 0xC0) == 0x80; }

// The first character boundary at or after want (a byte that is not a
// continuation byte), or length.
uint32_t boundary_from(const uint8_t* text, uint32_t want, uint32_t length) noexcept {
    while (want < length && is_continuation(text[want])) ++want;
    return want;
}

}  // namespace

bool byte_scan::excluded_at(const uint8_t* text, uint32_t at, uint32_t length) const noexcept {
    const uint32_t c = classes_[text[at]];
    if (c == automaton_.skip_class()) return true;
    if (c != automaton_.check_class()) return false;
    const uint32_t n = std::min<uint32_t>(char_length_rule(text[at]), length - at);
    return excluded_->contains(fnv1a(text + at, n));
}

// Walks the bytes [at, end) from the state value_, which it leaves in
// value_; report(last byte, bytes of the longest word ending there) for
// each byte that ends a word, true from it stops the walk (and the walk
// returns true). A dense state without output costs one table load per
// byte; the rest (outputs, deep states, mode 1's excluded characters)
// leaves the inner loop.
template <bool gaps, class Report>
TARVO_ALWAYS_INLINE bool byte_scan::walk(const uint8_t* text, uint32_t at, uint32_t end,
                                         Report& report) {
    const uint32_t* dense = automaton_.dense();
    const uint8_t* classes = classes_;
    const uint32_t skip = automaton_.skip_class();
    const uint32_t check = automaton_.check_class();
    uint32_t v = value_;
    uint32_t i = at;
    while (i < end) {
        if (v < byte_automaton::output) {
            for (; i < end; ++i) {
                const uint32_t next = dense[v + classes[text[i]]];
                if (next >= byte_automaton::output) break;
                v = next;
            }
            if (i == end) break;
        }
        uint32_t c = classes[text[i]];
        if (gaps && c == skip) {  // a deep state over an excluded byte: unchanged
            ++i;
            continue;
        }
        if (gaps && c == check) {
            const uint32_t n = char_length_rule(text[i]);  // well formed: within end
            if (excluded_->contains(fnv1a(text + i, n))) {
                i += n;
                continue;
            }
            c = automaton_.classes()[text[i]];
        }
        const uint32_t next = automaton_.step(v, c);
        TARVO_INVARIANT(next != byte_automaton::check_value);
        if ((next & byte_automaton::output) != 0) {
            if (report(i, automaton_.longest_at(next))) {
                value_ = byte_automaton::without_output(next);
                return true;
            }
        }
        v = byte_automaton::without_output(next);
        ++i;
    }
    value_ = v;
    return false;
}

template <bool gaps>
byte_scan::outcome byte_scan::find_in(const uint8_t* text, uint32_t length) {
    value_ = 0;
    auto found = [](uint32_t, uint32_t) { return true; };
    uint32_t segment = first_segment;
    for (uint32_t at = 0; at < length;) {
        const uint32_t end =
            length - at <= segment ? length : boundary_from(text, at + segment, length);
        if (!well_formed(text + at, end - at)) return outcome::malformed;
        if (walk<gaps>(text, at, end, found)) return outcome::found;
        at = end;
        segment = std::min(segment * 2, last_segment);
    }
    return outcome::none;
}

// A word of bytes bytes ends at last. Spans stay disjoint and in order:
// the new one swallows those it overlaps or touches. Mode 0 knows its
// start at once; mode 1 walks back over the word's bytes, stepping over
// excluded characters, and over a span it meets by the bytes it keeps, so
// that every byte is walked at most once however the words overlap.
template <bool gaps>
void byte_scan::add_span(const uint8_t* text, uint32_t last, uint32_t bytes) {
    TARVO_INVARIANT(bytes >= 1 && bytes <= last + 1);
    if (!gaps) {
        uint32_t start = last + 1 - bytes;
        while (spans_.size() != 0 && start <= spans_.back().end + 1) {
            start = std::min(start, spans_.back().start);
            spans_.resize_for_overwrite(spans_.size() - 1);
        }
        spans_.push_back({start, last, 0});
        return;
    }
    uint32_t need = bytes;
    uint32_t kept = 0;
    uint32_t pos = last + 1;  // the walk's bytes are those before pos
    while (need != 0) {
        if (spans_.size() != 0 && pos == spans_.back().end + 1) {
            const span top = spans_.back();
            spans_.resize_for_overwrite(spans_.size() - 1);
            kept += top.kept;
            pos = top.start;
            need = need > top.kept ? need - top.kept : 0;
            continue;
        }
        uint32_t start = pos - 1;
        while (is_continuation(text[start])) --start;  // well formed: a lead byte comes first
        if (!excluded_at(text, start, last + 1)) {
            const uint32_t n = pos - start;
            TARVO_INVARIANT(n <= need);  // words end at character boundaries
            need -= n;
            kept += n;
        }
        pos = start;
    }
    spans_.push_back({pos, last, kept});
}

template <bool gaps>
byte_scan::outcome byte_scan::censor_in(uint8_t* text, uint32_t* length) {
    value_ = 0;
    spans_.clear();
    const uint32_t n = *length;
    auto keep = [&](uint32_t last, uint32_t bytes) {
        add_span<gaps>(text, last, bytes);
        return false;
    };
    uint32_t segment = first_segment;
    for (uint32_t at = 0; at < n;) {
        const uint32_t end = n - at <= segment ? n : boundary_from(text, at + segment, n);
        if (!well_formed(text + at, end - at)) return outcome::malformed;
        walk<gaps>(text, at, end, keep);
        at = end;
        segment = std::min(segment * 2, last_segment);
    }
    if (spans_.size() == 0) return outcome::none;
    mask_writer writer(text);
    for (size_t s = 0; s < spans_.size(); ++s) {
        const span covered = spans_[s];
        for (uint32_t at = covered.start; at <= covered.end;) {
            const uint32_t b = writer.length_at(at, n);
            if (!gaps || !excluded_at(text, at, n)) writer.mask(at, b);
            at += b;
        }
    }
    *length = writer.finish(n);
    return outcome::found;
}

byte_scan::outcome byte_scan::find(const uint8_t* text, uint32_t length) {
    if (automaton_.empty()) return well_formed(text, length) ? outcome::none : outcome::malformed;
    return excluded_ != nullptr ? find_in<true>(text, length) : find_in<false>(text, length);
}

byte_scan::outcome byte_scan::censor(uint8_t* text, uint32_t* length) {
    if (automaton_.empty()) {
        return well_formed(text, *length) ? outcome::none : outcome::malformed;
    }
    return excluded_ != nullptr ? censor_in<true>(text, length) : censor_in<false>(text, length);
}

}  // namespace tarvo

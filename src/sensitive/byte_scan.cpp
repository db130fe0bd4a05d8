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

// Mode 0, a long segment: its parts walked side by side, one byte of each
// in turn. One walk is a chain of dependent loads (the next row needs this
// one); four independent chains keep four loads, cache misses included, in
// flight at once. A part other than the first starts its walk the longest
// word's bytes less one before its own first byte, from the root: a word
// ending in the part then lies wholly in what it walked, so its state is
// the one a walk from the text's start would have there. Bytes before the
// part's own report nothing (the previous part reports them).
// report(part, last byte, bytes).
template <bool gaps, class Report>
bool byte_scan::walk_parts(const uint8_t* text, uint32_t at, uint32_t end, Report& report) {
    constexpr int k_parts = parts_;
    const uint32_t warm = automaton_.longest_word() - 1;
    const uint32_t n = end - at;
    if (n / k_parts < 16 + warm) {
        auto first = [&](uint32_t last, uint32_t bytes) { return report(0, last, bytes); };
        return walk<gaps>(text, at, end, first);
    }
    const uint32_t* dense = automaton_.dense();
    const uint8_t* classes = classes_;
    const uint32_t skip = automaton_.skip_class();
    const uint32_t check = automaton_.check_class();
    uint32_t i[k_parts], stop[k_parts], from[k_parts], v[k_parts];
    // Every part but the first walks warm bytes more than its own: its own
    // are that much fewer, so that all parts end together and none is left
    // to finish alone.
    const uint32_t walked = (n + (k_parts - 1) * warm) / k_parts;
    for (int k = 0; k < k_parts; ++k) {
        // Parts begin at characters: mode 1 takes an excluded one whole.
        const uint32_t own = static_cast<uint32_t>(k) * (walked - warm) + (k == 0 ? 0 : warm);
        from[k] = k == 0 ? at : boundary_from(text, at + own, end);
    }
    for (int k = 0; k < k_parts; ++k) {
        stop[k] = k + 1 < k_parts ? from[k + 1] : end;
        i[k] = from[k];
        v[k] = k == 0 ? value_ : 0;
        if (k == 0) continue;
        // Back over warm bytes that the automaton reads (mode 1 steps over
        // excluded characters); from the segment's start, where the state
        // is known, if there are fewer.
        uint32_t warm_bytes = 0;
        while (warm_bytes < warm && i[k] > at) {
            uint32_t start = i[k] - 1;
            while (is_continuation(text[start])) --start;
            if (!gaps || !excluded_at(text, start, end)) warm_bytes += i[k] - start;
            i[k] = start;
        }
        if (warm_bytes < warm) v[k] = value_;
    }
    // One byte of part k by the full step (in mode 1 one excluded
    // character, or a multi-byte one that is not), and on while it stays in
    // deep states: the side-by-side loop takes dense states without output
    // only.
    auto single = [&](int k) {
        do {
            uint32_t c = classes[text[i[k]]];
            if (gaps && c == skip && v[k] >= byte_automaton::output) {
                ++i[k];
                continue;
            }
            if (gaps && c == check) {
                const uint32_t bytes = char_length_rule(text[i[k]]);
                if (excluded_->contains(fnv1a(text + i[k], bytes))) {
                    i[k] += bytes;
                    continue;
                }
                c = automaton_.classes()[text[i[k]]];
            }
            const uint32_t next = automaton_.step(v[k], c);
            if ((next & byte_automaton::output) != 0 && i[k] >= from[k] &&
                report(k, i[k], automaton_.longest_at(next))) {
                return true;
            }
            v[k] = byte_automaton::without_output(next);
            ++i[k];
        } while (v[k] >= byte_automaton::output && i[k] < stop[k]);
        return false;
    };
    if (v[0] >= byte_automaton::output && single(0)) return true;
    for (;;) {
        uint32_t room = UINT32_MAX;
        for (int k = 0; k < k_parts; ++k) room = std::min(room, stop[k] - i[k]);
        if (room == 0) break;
        uint32_t s = 0;
        for (; s < room; ++s) {
            const uint32_t n0 = dense[v[0] + classes[text[i[0] + s]]];
            const uint32_t n1 = dense[v[1] + classes[text[i[1] + s]]];
            const uint32_t n2 = dense[v[2] + classes[text[i[2] + s]]];
            const uint32_t n3 = dense[v[3] + classes[text[i[3] + s]]];
            if ((n0 | n1 | n2 | n3) >= byte_automaton::output) break;
            v[0] = n0;
            v[1] = n1;
            v[2] = n2;
            v[3] = n3;
        }
        for (int k = 0; k < k_parts; ++k) i[k] += s;
        if (s == room) continue;
        // Some part met an output or a deep state: one byte of each.
        for (int k = 0; k < k_parts; ++k) {
            const uint32_t next = dense[v[k] + classes[text[i[k]]]];
            if (next < byte_automaton::output) {
                v[k] = next;
                ++i[k];
            } else if (single(k)) {
                return true;
            }
        }
    }
    for (int k = 0; k < k_parts; ++k) {
        while (i[k] < stop[k]) {
            const uint32_t next = dense[v[k] + classes[text[i[k]]]];
            if (next < byte_automaton::output) {
                v[k] = next;
                ++i[k];
            } else if (single(k)) {
                return true;
            }
        }
    }
    value_ = v[k_parts - 1];
    return false;
}

void byte_scan::push_merged(scratch_array<span>& spans, uint32_t start, uint32_t last) {
    while (spans.size() != 0 && start <= spans.back().end + 1) {
        start = std::min(start, spans.back().start);
        spans.resize_for_overwrite(spans.size() - 1);
    }
    spans.push_back({start, last, 0});
}

template <bool gaps>
byte_scan::outcome byte_scan::find_in(const uint8_t* text, uint32_t length) {
    value_ = 0;
    auto found = [](auto...) { return true; };
    uint32_t segment = first_segment;
    for (uint32_t at = 0; at < length;) {
        const uint32_t end =
            length - at <= segment ? length : boundary_from(text, at + segment, length);
        if (!well_formed(text + at, end - at)) return outcome::malformed;
        if (walk_parts<gaps>(text, at, end, found)) {
            return outcome::found;
        }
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
        push_merged(spans_, last + 1 - bytes, last);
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
    // Mode 0 merges each part's spans as they come; mode 1's walk back
    // over a span needs the spans before it, so a later part's words wait
    // until the parts before it are done.
    auto keep_by_part = [&](int part, uint32_t last, uint32_t bytes) {
        TARVO_INVARIANT(bytes >= 1 && bytes <= last + 1);
        if (part == 0) {
            add_span<gaps>(text, last, bytes);
        } else if (gaps) {
            part_spans_[part - 1].push_back({last, bytes, 0});
        } else {
            push_merged(part_spans_[part - 1], last + 1 - bytes, last);
        }
        return false;
    };
    uint32_t segment = first_segment;
    for (uint32_t at = 0; at < n;) {
        const uint32_t end = n - at <= segment ? n : boundary_from(text, at + segment, n);
        if (!well_formed(text + at, end - at)) return outcome::malformed;
        walk_parts<gaps>(text, at, end, keep_by_part);
        // Each part's words end after the previous part's.
        for (scratch_array<span>& part : part_spans_) {
            for (size_t k = 0; k < part.size(); ++k) {
                if (gaps) {
                    add_span<gaps>(text, part[k].start, part[k].end);  // (last, bytes)
                } else {
                    push_merged(spans_, part[k].start, part[k].end);
                }
            }
            part.clear();
        }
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

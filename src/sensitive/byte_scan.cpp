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

// Four walks a byte each in turn while all stay in dense states without
// output, at most room bytes; how many bytes each walked.
template <int parts>
TARVO_ALWAYS_INLINE uint32_t side_by_side(byte_scan_rows<uint32_t> dense, const uint8_t* classes,
                                          const uint8_t* text, const uint32_t* i, uint32_t room,
                                          uint32_t* v) noexcept {
    static_assert(parts == 4, "the wide rows' loop walks four parts");
    const uint32_t* cells = dense.cells;
    uint32_t s = 0;
    for (; s < room; ++s) {
        const uint32_t n0 = cells[v[0] + classes[text[i[0] + s]]];
        const uint32_t n1 = cells[v[1] + classes[text[i[1] + s]]];
        const uint32_t n2 = cells[v[2] + classes[text[i[2] + s]]];
        const uint32_t n3 = cells[v[3] + classes[text[i[3] + s]]];
        if ((n0 | n1 | n2 | n3) >= byte_automaton::output) break;
        v[0] = n0;
        v[1] = n1;
        v[2] = n2;
        v[3] = n3;
    }
    return s;
}

// The cell after byte b from a state of value v in the inner loops'
// rows: the automaton's by class, the narrow ones by their own columns
// (which order the classes their own way).
inline uint32_t cell_after(byte_scan_rows<uint32_t> dense, const uint8_t* classes, uint8_t b,
                           uint32_t v) noexcept {
    return dense.cells[v + classes[b]];
}
inline uint32_t cell_after(byte_scan_rows<uint16_t> dense, const uint8_t*, uint8_t b,
                           uint32_t v) noexcept {
    return dense.columns[b][v];
}

// With the narrow rows, whose cells that leave the loop lead to a row that
// never does, the four walks go a block of bytes without asking, and the
// block is taken again one byte at a time when some walk ended in the trap.
constexpr uint32_t narrow_block = 8;

// One block of each walk: per step the text byte (out of an 8-byte load of
// the part), its class's column and the state's cell in it, the chain
// from state to state that one load. The parts' steps interleave so that
// their chains overlap. On x86-64 written out by hand: the compiler, short
// of registers around the loop, keeps its counter or some states in
// memory, and a store and a load on a chain cost more than the step.
template <int parts>
TARVO_ALWAYS_INLINE void narrow_block_steps(const uint16_t* const* columns, uint64_t* q,
                                            size_t* x) noexcept {
    for (uint32_t j = 0; j < narrow_block; ++j) {
        for (int k = 0; k < parts; ++k) {
            x[k] = columns[static_cast<uint8_t>(q[k])][x[k]];
            q[k] >>= 8;
        }
    }
}
// The same with the text bytes read one by one: on a short text fewer
// parts, with the registers for their pointers.
template <int parts>
TARVO_ALWAYS_INLINE void narrow_block_steps(const uint16_t* const* columns, const uint8_t* const* t,
                                            size_t* x) noexcept {
    for (uint32_t j = 0; j < narrow_block; ++j) {
        for (int k = 0; k < parts; ++k) x[k] = columns[t[k][j]][x[k]];
    }
}
#if defined(__GNUC__) && defined(__x86_64__) && defined(__OPTIMIZE__) &&                           \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// One step of part k: byte j of its text (by pointer, or the low byte of
// its 8-byte load, then shifted out), its column, the state's cell there.
#define TARVO_STEP_AT(j, k)                                                                        \
    "movzbl " #j "(%[t" #k                                                                         \
    "]), %k[c]\n\t"                                                                                \
    "movq (%[columns], %q[c], 8), %q[c]\n\t"                                                       \
    "movzwl (%q[c], %q[x" #k "], 2), %k[x" #k "]\n\t"
#define TARVO_STEP_LOW(k)                                                                          \
    "movzbl %b[q" #k                                                                               \
    "], %k[c]\n\t"                                                                                 \
    "shrq $8, %[q" #k                                                                              \
    "]\n\t"                                                                                        \
    "movq (%[columns], %q[c], 8), %q[c]\n\t"                                                       \
    "movzwl (%q[c], %q[x" #k "], 2), %k[x" #k "]\n\t"
#define TARVO_STEPS_AT(j)                                                                          \
    TARVO_STEP_AT(j, 0) TARVO_STEP_AT(j, 1) TARVO_STEP_AT(j, 2) TARVO_STEP_AT(j, 3)
#define TARVO_STEPS_LOW                                                                            \
    TARVO_STEP_LOW(0)                                                                              \
    TARVO_STEP_LOW(1) TARVO_STEP_LOW(2) TARVO_STEP_LOW(3) TARVO_STEP_LOW(4) TARVO_STEP_LOW(5)

template <>
TARVO_ALWAYS_INLINE void narrow_block_steps<4>(const uint16_t* const* columns,
                                               const uint8_t* const* t, size_t* x) noexcept {
    size_t c;
    __asm__(TARVO_STEPS_AT(0) TARVO_STEPS_AT(1) TARVO_STEPS_AT(2) TARVO_STEPS_AT(3)
                TARVO_STEPS_AT(4) TARVO_STEPS_AT(5) TARVO_STEPS_AT(6) TARVO_STEPS_AT(7)
            : [x0] "+r"(x[0]), [x1] "+r"(x[1]), [x2] "+r"(x[2]), [x3] "+r"(x[3]), [c] "=&r"(c)
            : [t0] "r"(t[0]), [t1] "r"(t[1]), [t2] "r"(t[2]), [t3] "r"(t[3]), [columns] "r"(columns)
            : "memory");
}

template <>
TARVO_ALWAYS_INLINE void narrow_block_steps<6>(const uint16_t* const* columns, uint64_t* q,
                                               size_t* x) noexcept {
    size_t c;
    __asm__(TARVO_STEPS_LOW TARVO_STEPS_LOW TARVO_STEPS_LOW TARVO_STEPS_LOW TARVO_STEPS_LOW
                TARVO_STEPS_LOW TARVO_STEPS_LOW TARVO_STEPS_LOW
            : [q0] "+r"(q[0]), [q1] "+r"(q[1]), [q2] "+r"(q[2]), [q3] "+r"(q[3]), [q4] "+r"(q[4]),
              [q5] "+r"(q[5]), [x0] "+r"(x[0]), [x1] "+r"(x[1]), [x2] "+r"(x[2]), [x3] "+r"(x[3]),
              [x4] "+r"(x[4]), [x5] "+r"(x[5]), [c] "=&r"(c)
            : [columns] "r"(columns)
            : "memory");
}
#undef TARVO_STEPS_LOW
#undef TARVO_STEPS_AT
#undef TARVO_STEP_LOW
#undef TARVO_STEP_AT
#endif

// Eight bytes, the first in the low byte whatever the machine's order.
inline uint64_t load_le64(const uint8_t* p) noexcept {
    uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v |= uint64_t{p[k]} << (8 * k);
    return v;
}

inline uint32_t side_by_side_block(byte_scan_rows<uint32_t>) noexcept { return 1; }

inline uint32_t side_by_side_block(byte_scan_rows<uint16_t>) noexcept { return narrow_block; }

template <int parts>
TARVO_ALWAYS_INLINE uint32_t side_by_side(byte_scan_rows<uint16_t> dense, const uint8_t*,
                                          const uint8_t* text, const uint32_t* at, uint32_t room,
                                          uint32_t* v) noexcept {
    const size_t limit = dense.limit;
    size_t state[parts];
    for (int k = 0; k < parts; ++k) state[k] = v[k];
    uint32_t s = 0;
    for (; s + narrow_block <= room; s += narrow_block) {
        size_t x[parts];
        for (int k = 0; k < parts; ++k) x[k] = state[k];
        if constexpr (parts == 4) {
            const uint8_t* t[parts];
            for (int k = 0; k < parts; ++k) t[k] = text + at[k] + s;
            narrow_block_steps<parts>(dense.columns, t, x);
        } else {
            uint64_t q[parts];
            for (int k = 0; k < parts; ++k) q[k] = load_le64(text + at[k] + s);
            narrow_block_steps<parts>(dense.columns, q, x);
        }
        size_t highest = 0;
        for (int k = 0; k < parts; ++k) highest = std::max(highest, x[k]);
        if (highest >= limit) break;
        for (int k = 0; k < parts; ++k) state[k] = x[k];
    }
    for (int k = 0; k < parts; ++k) v[k] = static_cast<uint32_t>(state[k]);
    return s;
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
template <bool gaps, class Cell, class Report>
TARVO_ALWAYS_INLINE bool byte_scan::walk(rows<Cell> dense, const uint8_t* text, uint32_t at,
                                         uint32_t end, Report& report) {
    const uint32_t limit = dense.limit;
    const uint8_t* classes = classes_;
    const uint32_t skip = automaton_.skip_class();
    const uint32_t check = automaton_.check_class();
    uint32_t v = value_;
    uint32_t i = at;
    while (i < end) {
        if (v < limit) {
            for (; i < end; ++i) {
                const uint32_t next = cell_after(dense, classes, text[i], v);
                if (next >= limit) break;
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
template <bool gaps, int k_parts, class Cell, class Report>
bool byte_scan::walk_parts(rows<Cell> dense, const uint8_t* text, uint32_t at, uint32_t end,
                           Report& report) {
    const uint32_t warm = automaton_.longest_word() - 1;
    const uint32_t n = end - at;
    if (n / k_parts < 16 + warm) {
        auto first = [&](uint32_t last, uint32_t bytes) { return report(0, last, bytes); };
        return walk<gaps>(dense, text, at, end, first);
    }
    const uint32_t limit = dense.limit;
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
        } while (v[k] >= limit && i[k] < stop[k]);
        return false;
    };
    // Part k one byte at a time up to target; true when a report stops it.
    auto careful_to = [&](int k, uint32_t target) {
        while (i[k] < target) {
            const uint32_t next = cell_after(dense, classes, text[i[k]], v[k]);
            if (next < limit) {
                v[k] = next;
                ++i[k];
            } else if (single(k)) {
                return true;
            }
        }
        return false;
    };
    if (v[0] >= limit && single(0)) return true;
    for (;;) {
        uint32_t room = UINT32_MAX;
        for (int k = 0; k < k_parts; ++k) room = std::min(room, stop[k] - i[k]);
        if (room == 0) break;
        const uint32_t s = side_by_side<k_parts>(dense, classes, text, i, room, v);
        for (int k = 0; k < k_parts; ++k) i[k] += s;
        if (s == room) continue;
        // Some part met an output or a deep state within the next bytes
        // (one, or a block of the narrow rows' loop): those bytes of each
        // part one at a time.
        const uint32_t careful = std::min(room - s, side_by_side_block(dense));
        for (int k = 0; k < k_parts; ++k) {
            if (careful_to(k, std::min(i[k] + careful, stop[k]))) return true;
        }
    }
    for (int k = 0; k < k_parts; ++k) {
        if (careful_to(k, stop[k])) return true;
    }
    value_ = v[k_parts - 1];
    return false;
}

// Four parts, or with the narrow rows on a long segment six: their loop
// has the registers for six chains, whose overlap then pays for the
// longer start of each part.
template <bool gaps, class Cell, class Report>
bool byte_scan::walk_segment(rows<Cell> dense, const uint8_t* text, uint32_t at, uint32_t end,
                             Report& report) {
    if constexpr (sizeof(Cell) == sizeof(uint16_t)) {
        if (end - at >= 4096) return walk_parts<gaps, 6>(dense, text, at, end, report);
    }
    return walk_parts<gaps, 4>(dense, text, at, end, report);
}

void byte_scan::push_merged(scratch_array<span>& spans, uint32_t start, uint32_t last) {
    while (spans.size() != 0 && start <= spans.back().end + 1) {
        start = std::min(start, spans.back().start);
        spans.resize_for_overwrite(spans.size() - 1);
    }
    spans.push_back({start, last, 0});
}

template <bool gaps, class Cell>
byte_scan::outcome byte_scan::find_in(rows<Cell> dense, const uint8_t* text, uint32_t length) {
    value_ = 0;
    auto found = [](auto...) { return true; };
    uint32_t segment = first_segment;
    for (uint32_t at = 0; at < length;) {
        const uint32_t end =
            length - at <= segment ? length : boundary_from(text, at + segment, length);
        if (!well_formed(text + at, end - at)) return outcome::malformed;
        if (walk_segment<gaps>(dense, text, at, end, found)) {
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

template <bool gaps, class Cell>
byte_scan::outcome byte_scan::censor_in(rows<Cell> dense, uint8_t* text, uint32_t* length) {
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
        walk_segment<gaps>(dense, text, at, end, keep_by_part);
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

template <bool gaps>
byte_scan::outcome byte_scan::find_by(const uint8_t* text, uint32_t length) {
    if (!narrow_.empty()) {
        return find_in<gaps>(narrow_rows_view(gaps), text, length);
    }
    return find_in<gaps>(rows<uint32_t>{automaton_.dense(), byte_automaton::output, nullptr}, text,
                         length);
}

template <bool gaps>
byte_scan::outcome byte_scan::censor_by(uint8_t* text, uint32_t* length) {
    if (!narrow_.empty()) {
        return censor_in<gaps>(narrow_rows_view(gaps), text, length);
    }
    return censor_in<gaps>(rows<uint32_t>{automaton_.dense(), byte_automaton::output, nullptr},
                           text, length);
}

byte_scan::outcome byte_scan::find(const uint8_t* text, uint32_t length) {
    if (automaton_.empty()) return well_formed(text, length) ? outcome::none : outcome::malformed;
    return excluded_ != nullptr ? find_by<true>(text, length) : find_by<false>(text, length);
}

byte_scan::outcome byte_scan::censor(uint8_t* text, uint32_t* length) {
    if (automaton_.empty()) {
        return well_formed(text, *length) ? outcome::none : outcome::malformed;
    }
    return excluded_ != nullptr ? censor_by<true>(text, length) : censor_by<false>(text, length);
}

}  // namespace tarvo

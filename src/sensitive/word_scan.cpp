#include "sensitive/word_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "sensitive/char_span.h"

namespace tarvo {
namespace {

constexpr uint32_t no_class = UINT32_MAX;
constexpr uint32_t nil = UINT32_MAX;
constexpr int32_t not_completed = INT32_MIN;

// The slot of a character hash in a table of 2^(64 - shift) slots: the
// high bits of one product, which depend on all bits of the hash.
size_t slot_of(uint64_t hash, unsigned shift) noexcept {
    return static_cast<size_t>((hash * 0x9e3779b97f4a7c15ull) >> shift);
}

// The forward scan's inner step, kept out of a call: it runs for every node
// the text reaches.
#if defined(__GNUC__)
#define TARVO_SCAN_INLINE __attribute__((always_inline)) inline
#else
#define TARVO_SCAN_INLINE inline
#endif

unsigned shift_for(size_t slots) noexcept {
    unsigned shift = 64;
    for (size_t s = slots; s > 1; s >>= 1) --shift;
    return shift;
}

}  // namespace

bool word_scan::find(const uint8_t* text, uint32_t length) {
    cut(text, length);
    return scan_forward(true);
}

bool word_scan::censor(uint8_t* text, uint32_t* length) {
    cut(text, *length);
    // Some word occurs exactly when some position is masked.
    if (!scan_forward(false)) return false;
    scan_backward();
    *length = write_masked(text, *length);
    return true;
}

// Only characters that some edge of the dictionary carries can take part
// in a word, and gaps of any kind are allowed: the scan works on the
// sequence of those characters alone, the others are skipped after one
// filter test (and a table probe on a false hit of the filter).
void word_scan::cut(const uint8_t* text, uint32_t length) {
    // Every character is written and only the kept ones are counted: no
    // branch that the mix of kept and skipped characters would make
    // unpredictable, so there is always room for one more. Room for a long
    // text grows as it fills rather than being taken for every byte at
    // once, which a system that commits memory on allocation may refuse.
    size_t room = std::min<size_t>(length, size_t{1} << 16);
    chars_ = allocate_chars(room);
    uint32_t count = 0;
    auto cut_all = [&](auto may_fill) {
        for (uint64_t offset = 0; offset < length;) {
            if (decltype(may_fill)::value && count == room) {
                text_char* bigger = allocate_chars(room * 2);
                std::memcpy(bigger, chars_, room * sizeof(text_char));
                chars_ = bigger;  // the arena takes the old room back with the rest
                room *= 2;
            }
            const char_span c = cut_char(text, offset, length);
            text_char& slot = chars_[count];
            slot.offset = static_cast<uint32_t>(offset);
            slot.length = static_cast<uint32_t>(c.length);
            slot.hash = c.hash;
            count += dictionary_.may_label_edge(c.hash) ? 1 : 0;
            offset += c.length;
        }
    };
    // Room for every byte of a text up to the first room's size: no check.
    if (room == length) {
        cut_all(std::false_type{});
    } else {
        cut_all(std::true_type{});
    }
    char_count_ = count;

    // Sized for the kept characters; grown beyond a modest size as
    // distinct ones turn up.
    size_t slots = 16;
    while (slots < 2 * size_t{count} && slots < (size_t{1} << 16)) slots *= 2;
    slots_.assign(slots, 0);
    slot_shift_ = shift_for(slots);
    classes_.clear();
    classes_.reserve(std::min<uint32_t>(count, 1024));
    for (uint32_t p = 0; p < count; ++p) {
        const uint64_t hash = chars_[p].hash;
        chars_[p].as = classified{class_of(hash, p), not_completed};
    }
    // Written for every position, kept for the last occurrences only.
    by_last_.resize(classes_.size() + 1);
    uint32_t k = 0;
    for (uint32_t p = count; p-- > 0;) {
        const uint32_t id = chars_[p].as.id;
        by_last_[k] = id;
        k += classes_[id].last == p ? 1 : 0;
    }
    by_last_.resize(classes_.size());
}

word_scan::text_char* word_scan::allocate_chars(size_t count) {
    if (count > SIZE_MAX / sizeof(text_char)) throw std::bad_alloc();
    auto* chars =
        static_cast<text_char*>(arena_.allocate(count * sizeof(text_char), alignof(text_char)));
    std::uninitialized_default_construct_n(chars, count);
    return chars;
}

uint32_t word_scan::lookup_class(uint64_t hash) const noexcept {
    const size_t mask = slots_.size() - 1;
    for (size_t i = slot_of(hash, slot_shift_);; i = (i + 1) & mask) {
        const uint32_t slot = slots_[i];
        if (slot == 0) return no_class;
        if (classes_[slot - 1].hash == hash) return slot - 1;
    }
}

uint32_t word_scan::class_of(uint64_t hash, uint32_t position) {
    const size_t mask = slots_.size() - 1;
    size_t i = slot_of(hash, slot_shift_);
    for (;; i = (i + 1) & mask) {
        const uint32_t slot = slots_[i];
        if (slot == 0) break;
        if (classes_[slot - 1].hash == hash) {
            classes_[slot - 1].last = position;
            return slot - 1;
        }
    }
    classes_.push_back({hash, position, position, nil, not_completed});
    const uint32_t id = static_cast<uint32_t>(classes_.size() - 1);
    slots_[i] = id + 1;
    if (classes_.size() * 2 > slots_.size()) grow_slots();
    return id;
}

void word_scan::grow_slots() {
    std::pmr::vector<uint32_t> bigger(slots_.size() * 2, 0, &arena_);
    const size_t mask = bigger.size() - 1;
    const unsigned shift = shift_for(bigger.size());
    for (uint32_t id = 0; id < classes_.size(); ++id) {
        size_t i = slot_of(classes_[id].hash, shift);
        while (bigger[i] != 0) i = (i + 1) & mask;
        bigger[i] = id + 1;
    }
    slots_.swap(bigger);
    slot_shift_ = shift;
}

// Only edges whose character still occurs after the node's position can
// ever be taken: a node walks its children or looks up each character that
// is still to come, whichever are fewer, so a node with thousands of
// children costs a short message no more than its own length.
TARVO_SCAN_INLINE void word_scan::wait_for_children(uint32_t reached_index) {
    const uint32_t node = reached_[reached_index].node;
    const trie_node& parent = dictionary_.node(node);
    if (parent.child_count == 0) return;
    auto wait = [&](uint32_t child, uint32_t id) {
        edges_.push_back({child, reached_index, classes_[id].head});
        classes_[id].head = static_cast<uint32_t>(edges_.size() - 1);
        if (dictionary_.node(child).is_end) word_ahead_ = true;
    };
    if (parent.child_count <= alive_) {
        const uint32_t p = static_cast<uint32_t>(reached_[reached_index].earliest);
        for (uint32_t child = parent.first_child; child != trie::none;
             child = dictionary_.node(child).next_sibling) {
            const uint32_t id = lookup_class(dictionary_.node(child).hash);
            if (id != no_class && classes_[id].last > p) wait(child, id);
        }
    } else {
        for (uint32_t k = 0; k < alive_; ++k) {
            const uint32_t id = by_last_[k];
            const uint32_t child = dictionary_.find_child(node, classes_[id].hash);
            if (child != trie::none) wait(child, id);
        }
    }
}

// Every reached node waits, under the character of each of its edges, for
// that character's next occurrence; the first one fixes the child's earliest
// end, so each edge is taken once and the scan never looks back.
bool word_scan::scan_forward(bool stop_at_first_word) {
    // About one of each per distinct character is usual; reserving that
    // spares the first few regrowths.
    edges_.clear();
    edges_.reserve(classes_.size() + 32);
    reached_.clear();
    reached_.reserve(classes_.size() + 32);
    reached_.push_back({trie::root, 0, no_class, -1, not_completed, nil});

    // A word end that waits for a character still to come will be reached:
    // find need not scan on to it.
    bool found = false;
    word_ahead_ = false;
    auto reach = [&](uint32_t child, uint32_t parent, uint32_t id, uint32_t p) {
        reached_.push_back({child, parent, id, static_cast<int32_t>(p), not_completed, nil});
        if (dictionary_.node(child).is_end) found = true;
        wait_for_children(static_cast<uint32_t>(reached_.size() - 1));
        return stop_at_first_word && (found || word_ahead_);
    };
    alive_ = static_cast<uint32_t>(classes_.size());
    for (uint32_t p = 0; p < char_count_; ++p) {
        const uint32_t id = chars_[p].as.id;
        text_class& c = classes_[id];
        alive_ -= c.last == p ? 1 : 0;
        // Edges that start waiting below (children of the nodes reached
        // here) may only be taken by a later position.
        uint32_t e = c.head;
        c.head = nil;
        // The root is reached before the text begins, so its child for a
        // character is reached by that character's first occurrence. Looked
        // up only here, so that find stopping early spares the rest.
        if (c.first == p) {
            const uint32_t root_child = dictionary_.find_child(trie::root, c.hash);
            if (root_child != trie::none && reach(root_child, 0, id, p)) return true;
        }
        while (e != nil) {
            const waiting_edge edge = edges_[e];  // edges_ may grow below
            if (reach(edge.child, edge.parent, id, p)) return true;
            e = edge.next;
        }
    }
    return found;
}

// The mirror image: a node whose latest completion is known waits, under the
// character of the edge into it, for the last occurrence at or before that
// position; the first child to be met so gives its parent the latest
// completion. A word end can be completed after any position.
void word_scan::scan_backward() {
    const int32_t n = static_cast<int32_t>(char_count_);
    for (text_class& c : classes_) c.head = nil;
    for (uint32_t r = 1; r < reached_.size(); ++r) {
        reached& v = reached_[r];
        if (!dictionary_.node(v.node).is_end) continue;
        v.latest = n;
        v.next = classes_[v.id].head;
        classes_[v.id].head = r;
    }
    for (int32_t p = n - 1; p >= 0; --p) {
        const uint32_t id = chars_[static_cast<uint32_t>(p)].as.id;
        uint32_t r = classes_[id].head;
        if (r == nil) continue;
        // A parent settled here may only use a position before p.
        classes_[id].head = nil;
        while (r != nil) {
            const uint32_t next = reached_[r].next;
            const uint32_t u = reached_[r].parent;
            reached& parent = reached_[u];
            // The root's completion is never asked for.
            if (u != 0 && parent.latest == not_completed) {
                parent.latest = p - 1;
                parent.next = classes_[parent.id].head;
                classes_[parent.id].head = u;
            }
            r = next;
        }
    }
}

// For an edge u -> v labelled c, the positions of c after earliest(u) begin
// at earliest(v); so p is masked exactly when some reached v with the
// character of p has earliest(v) <= p <= latest(v). One sweep keeps, per
// character, the greatest latest(v) among the v that have begun, and writes
// as it goes: a masked character becomes "*", runs of kept characters move
// toward the start as blocks. The write position never passes the read
// position, and nothing at or past length is read.
uint32_t word_scan::write_masked(uint8_t* text, uint32_t length) noexcept {
    for (uint32_t r = 1; r < reached_.size(); ++r) {
        const reached& v = reached_[r];
        int32_t& best = chars_[static_cast<uint32_t>(v.earliest)].as.best;
        best = std::max(best, v.latest);
    }
    for (text_class& c : classes_) c.reach = not_completed;

    uint32_t out = 0;
    uint32_t kept_from = 0;  // first byte not yet written back
    for (uint32_t p = 0; p < char_count_; ++p) {
        const text_char& c = chars_[p];
        int32_t& reach = classes_[c.as.id].reach;
        reach = std::max(reach, c.as.best);
        if (reach < static_cast<int32_t>(p)) continue;
        if (out != kept_from) std::memmove(text + out, text + kept_from, c.offset - kept_from);
        out += c.offset - kept_from;
        text[out++] = '*';
        kept_from = c.offset + c.length;
    }
    if (out != kept_from) std::memmove(text + out, text + kept_from, length - kept_from);
    out += length - kept_from;
    text[out] = 0;
    return out;
}

}  // namespace tarvo

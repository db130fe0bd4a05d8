#include "sensitive/word_scan.h"

#include <algorithm>
#include <cstring>

#include "sensitive/char_span.h"

namespace tarvo {
namespace {

constexpr uint32_t no_id = UINT32_MAX;
constexpr uint32_t nil = UINT32_MAX;
constexpr int32_t not_completed = INT32_MIN;

uint64_t stir(uint64_t hash) noexcept {
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return hash;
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
    mark_masked();
    *length = write_masked(text, *length);
    return true;
}

void word_scan::cut(const uint8_t* text, uint32_t length) {
    chars_.clear();
    chars_.reserve(length);
    distinct_.clear();
    size_t slots = 16;
    while (slots < 2 * std::min<size_t>(length, 512)) slots *= 2;
    id_table_.assign(slots, id_slot{0, no_id});
    for (uint64_t offset = 0; offset < length;) {
        const char_span c = cut_char(text, offset, length);
        chars_.push_back({static_cast<uint32_t>(offset), char_id(c.hash)});
        offset += c.length;
    }
}

uint32_t word_scan::lookup_id(uint64_t hash) const noexcept {
    const size_t mask = id_table_.size() - 1;
    for (size_t i = stir(hash) & mask;; i = (i + 1) & mask) {
        const id_slot& slot = id_table_[i];
        if (slot.id == no_id) return no_id;
        if (slot.hash == hash) return slot.id;
    }
}

uint32_t word_scan::char_id(uint64_t hash) {
    const size_t mask = id_table_.size() - 1;
    size_t i = stir(hash) & mask;
    for (;; i = (i + 1) & mask) {
        const id_slot& slot = id_table_[i];
        if (slot.id == no_id) break;
        if (slot.hash == hash) return slot.id;
    }
    const uint32_t id = static_cast<uint32_t>(distinct_.size());
    distinct_.push_back(hash);
    id_table_[i] = id_slot{hash, id};
    if (distinct_.size() * 2 > id_table_.size()) grow_ids();
    return id;
}

void word_scan::grow_ids() {
    std::vector<id_slot> bigger(id_table_.size() * 2, id_slot{0, no_id});
    const size_t mask = bigger.size() - 1;
    for (uint32_t id = 0; id < distinct_.size(); ++id) {
        size_t i = stir(distinct_[id]) & mask;
        while (bigger[i].id != no_id) i = (i + 1) & mask;
        bigger[i] = id_slot{distinct_[id], id};
    }
    id_table_.swap(bigger);
}

// Every reached node waits, under the character of each of its edges, for
// that character's next occurrence; the first one fixes the child's earliest
// end, so each edge is taken once and the scan never looks back.
bool word_scan::scan_forward(bool stop_at_first_word) {
    heads_.assign(distinct_.size(), nil);
    edges_.clear();
    reached_.clear();
    reached_.push_back({trie::root, 0, no_id, -1, not_completed, nil});
    wait_for_children(0);

    bool found = false;
    for (uint32_t p = 0; p < chars_.size(); ++p) {
        const uint32_t id = chars_[p].id;
        uint32_t e = heads_[id];
        if (e == nil) continue;
        // Edges that start waiting below (children of the nodes reached
        // here) may only be taken by a later position.
        heads_[id] = nil;
        while (e != nil) {
            const waiting_edge edge = edges_[e];  // edges_ may grow below
            reached_.push_back(
                {edge.child, edge.parent, id, static_cast<int32_t>(p), not_completed, nil});
            if (dictionary_.node(edge.child).is_end) {
                if (stop_at_first_word) return true;
                found = true;
            }
            wait_for_children(static_cast<uint32_t>(reached_.size() - 1));
            e = edge.next;
        }
    }
    return found;
}

// Only edges whose character the text holds can ever be taken: a node walks
// its children or looks up each distinct character of the text, whichever
// is fewer, so a root with thousands of children costs a short message no
// more than its own length.
void word_scan::wait_for_children(uint32_t reached_index) {
    const uint32_t node = reached_[reached_index].node;
    const trie_node& parent = dictionary_.node(node);
    if (parent.child_count == 0) return;
    auto wait = [&](uint32_t child, uint32_t id) {
        edges_.push_back({child, reached_index, heads_[id]});
        heads_[id] = static_cast<uint32_t>(edges_.size() - 1);
    };
    if (parent.child_count <= distinct_.size()) {
        for (uint32_t child = parent.first_child; child != trie::none;
             child = dictionary_.node(child).next_sibling) {
            const uint32_t id = lookup_id(dictionary_.node(child).hash);
            if (id != no_id) wait(child, id);
        }
    } else {
        for (uint32_t id = 0; id < distinct_.size(); ++id) {
            const uint32_t child = dictionary_.find_child(node, distinct_[id]);
            if (child != trie::none) wait(child, id);
        }
    }
}

// The mirror image: a node whose latest completion is known waits, under the
// character of the edge into it, for the last occurrence at or before that
// position; the first child to be met so gives its parent the latest
// completion. A word end can be completed after any position.
void word_scan::scan_backward() {
    const int32_t n = static_cast<int32_t>(chars_.size());
    heads_.assign(distinct_.size(), nil);
    for (uint32_t r = 1; r < reached_.size(); ++r) {
        reached& v = reached_[r];
        if (!dictionary_.node(v.node).is_end) continue;
        v.latest = n;
        v.next = heads_[v.id];
        heads_[v.id] = r;
    }
    for (int32_t p = n - 1; p >= 0; --p) {
        const uint32_t id = chars_[static_cast<uint32_t>(p)].id;
        uint32_t r = heads_[id];
        if (r == nil) continue;
        // A parent settled here may only use a position before p.
        heads_[id] = nil;
        while (r != nil) {
            const uint32_t next = reached_[r].next;
            const uint32_t u = reached_[r].parent;
            reached& parent = reached_[u];
            // The root's completion is never asked for.
            if (u != 0 && parent.latest == not_completed) {
                parent.latest = p - 1;
                parent.next = heads_[parent.id];
                heads_[parent.id] = u;
            }
            r = next;
        }
    }
}

// For an edge u -> v labelled c, the positions of c after earliest(u) begin
// at earliest(v); so p is masked exactly when some reached v with the
// character of p has earliest(v) <= p <= latest(v). One sweep keeps, per
// character, the greatest latest(v) among the v that have begun.
void word_scan::mark_masked() {
    const uint32_t n = static_cast<uint32_t>(chars_.size());
    best_.assign(n, not_completed);
    for (uint32_t r = 1; r < reached_.size(); ++r) {
        const reached& v = reached_[r];
        if (v.latest < v.earliest) continue;
        int32_t& best = best_[static_cast<uint32_t>(v.earliest)];
        best = std::max(best, v.latest);
    }
    reach_.assign(distinct_.size(), not_completed);
    masked_.assign(n, 0);
    for (uint32_t p = 0; p < n; ++p) {
        int32_t& reach = reach_[chars_[p].id];
        reach = std::max(reach, best_[p]);
        masked_[p] = reach >= static_cast<int32_t>(p) ? 1 : 0;
    }
}

// One pass toward the start: a masked character becomes "*", runs of kept
// characters move as blocks. The write position never passes the read
// position, and nothing at or past length is read.
uint32_t word_scan::write_masked(uint8_t* text, uint32_t length) const noexcept {
    const uint32_t n = static_cast<uint32_t>(chars_.size());
    uint32_t out = 0;
    uint32_t p = 0;
    while (p < n) {
        if (masked_[p] != 0) {
            text[out++] = '*';
            ++p;
            continue;
        }
        uint32_t q = p + 1;
        while (q < n && masked_[q] == 0) ++q;
        const uint32_t begin = chars_[p].offset;
        const uint32_t end = q < n ? chars_[q].offset : length;
        if (out != begin) std::memmove(text + out, text + begin, end - begin);
        out += end - begin;
        p = q;
    }
    text[out] = 0;
    return out;
}

}  // namespace tarvo

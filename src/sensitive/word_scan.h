// Finding and masking the words of a dictionary in a text, where a word
// occurs when its characters appear in the text in order with anything in
// between.
//
// Position p is masked exactly when some word can be laid over positions
// p1 < ... < pk with p among them. Trying every such laying costs up to
// n^k; instead one scan forward finds, for every dictionary node the text
// reaches, the earliest position at which the path to it can end, one scan
// backward finds the latest position after which some word below it can
// still be completed, and p (character c) is masked exactly when an edge
// u -> v labelled c has earliest(u) < p <= latest(v).
//
// Cost: linear in the text plus the part of the dictionary it reaches
// (each reached node looks at min(its children, distinct characters of the
// text) edges). Memory: a few words per character and per reached node, for
// the length of the call. The dictionary is only read, so any number of
// scans may run on one dictionary at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <vector>

#include "sensitive/trie.h"

namespace tarvo {

class word_scan {
public:
    explicit word_scan(const trie& dictionary) noexcept : dictionary_(dictionary) {}
    word_scan(const word_scan&) = delete;
    word_scan& operator=(const word_scan&) = delete;

    // Whether some word occurs in the length bytes at text.
    bool find(const uint8_t* text, uint32_t length);

    // Replaces every masked character by one "*" (its other bytes removed,
    // the rest moved toward the start), writes a zero byte after the new
    // end, stores the new length and returns true. Returns false, having
    // written nothing, when nothing is masked.
    bool censor(uint8_t* text, uint32_t* length);

private:
    // A character of the text that the dictionary may hold; positions
    // count these alone.
    struct classified {
        uint32_t id;   // dense number of the character's hash in this text
        int32_t best;  // greatest latest() of the nodes whose earliest() is here
    };
    struct text_char {
        uint32_t offset;
        uint32_t length;  // bytes present
        union {
            uint64_t hash;  // until classified
            classified as;
        };
    };
    // One distinct character of the text.
    struct text_class {
        uint64_t hash;
        uint32_t first;  // positions of its first and last occurrences
        uint32_t last;
        uint32_t head;   // first waiting edge (forward) or reached node (backward)
        int32_t reach;   // masking sweep
    };
    // A dictionary node that the text reaches.
    struct reached {
        uint32_t node;
        uint32_t parent;  // index into reached_
        uint32_t id;      // character on the edge into node
        int32_t earliest;
        int32_t latest;   // not_completed until the backward scan settles it
        uint32_t next;    // backward waiting list
    };
    // An edge out of a reached node, waiting for its character.
    struct waiting_edge {
        uint32_t child;
        uint32_t parent;  // index into reached_
        uint32_t next;
    };

    void cut(const uint8_t* text, uint32_t length);
    text_char* allocate_chars(size_t count);
    uint32_t class_of(uint64_t hash, uint32_t position);
    uint32_t lookup_class(uint64_t hash) const noexcept;
    void grow_slots();
    bool scan_forward(bool stop_at_first_word);
    void wait_for_children(uint32_t reached_index);
    void scan_backward();
    uint32_t write_masked(uint8_t* text, uint32_t length) noexcept;

    const trie& dictionary_;
    // All working arrays of one call come from here: a chat message's fit
    // in the inline bytes (on the caller's stack), longer texts spill to the
    // heap. Nothing is given back before the scan ends.
    static constexpr size_t inline_bytes = 16384;
    alignas(std::max_align_t) unsigned char inline_[inline_bytes];
    std::pmr::monotonic_buffer_resource arena_{inline_, inline_bytes};
    // The kept characters, and room for at least one more.
    text_char* chars_ = nullptr;
    uint32_t char_count_ = 0;
    std::pmr::vector<text_class> classes_{&arena_};
    std::pmr::vector<uint32_t> slots_{&arena_};  // open addressing: class id + 1, 0 free
    // Class ids by last occurrence, latest first: while the forward scan is
    // at p, the first alive_ of them are those that still occur after p.
    std::pmr::vector<uint32_t> by_last_{&arena_};
    uint32_t alive_ = 0;
    bool word_ahead_ = false;  // an edge to a word end waits for its character
    unsigned slot_shift_ = 64;
    std::pmr::vector<waiting_edge> edges_{&arena_};
    std::pmr::vector<reached> reached_{&arena_};
};

}  // namespace tarvo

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
// text still to come) edges, reading its children's labels as one run).
// Memory: 4 bytes and one bit per character the dictionary may hold, one
// bit per other character (a long text reserves the 4 bytes for all its
// characters, and writes them for those kept), a few words per distinct
// character and per reached node, and 2 bytes per character of the
// dictionary when those are few beside the text, for the length of the
// call; a chat message fits in the inline bytes. The dictionary is only
// read, so any number of scans may run on one dictionary at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sensitive/mask_writer.h"
#include "sensitive/scratch.h"
#include "sensitive/trie.h"

namespace tarvo {

class word_scan {
public:
    explicit word_scan(const trie& dictionary) noexcept : dictionary_(dictionary) {}
    word_scan(const word_scan&) = delete;
    word_scan& operator=(const word_scan&) = delete;

    // Whether some word occurs in the length bytes at text. A dictionary
    // that is not sealed holds no word. Throws std::bad_alloc when the
    // working memory cannot be had.
    bool find(const uint8_t* text, uint32_t length);

    // Replaces every masked character by one "*" (its other bytes removed,
    // the rest moved toward the start), writes a zero byte after the new
    // end, stores the new length and returns true. Returns false, having
    // written nothing, when nothing is masked. Throws std::bad_alloc, the
    // text untouched, when the working memory cannot be had.
    bool censor(uint8_t* text, uint32_t* length);

    // The work of the last call, for measuring: dictionary nodes reached
    // (the root not counted), and edges looked at (children read in a run,
    // probes of the edge table, words of a label set compared and the
    // common labels found there).
    size_t nodes_reached() const noexcept { return reached_.size() > 0 ? reached_.size() - 1 : 0; }
    uint64_t edges_examined() const noexcept { return edges_examined_; }

private:
    // One distinct character of the text that the dictionary may hold.
    struct text_class {
        uint32_t label;       // the dictionary's number, trie::no_label for false hits
        uint32_t last;        // position of its last occurrence
        uint32_t head;        // first waiting edge (forward) or reached node (backward)
        int32_t reach;        // masking sweep
        uint32_t root_child;  // the root's child for the character, or trie::none
    };
    // A dictionary node that the text reaches.
    struct reached {
        uint32_t node;
        uint32_t parent;  // index into reached_
        uint32_t id;      // class of the character on the edge into node
        int32_t earliest;
        int32_t latest;  // word ends: past the last position; others not_completed
                         // until the backward scan settles it
        uint32_t next;   // backward waiting list
    };
    // An edge out of a reached node, waiting for its character.
    struct waiting_edge {
        uint32_t child;
        uint32_t parent;  // index into reached_
        uint32_t next;
    };

    // What the cut keeps for writing the masked text back.
    enum class keep { nothing, offsets, map };
    template <keep where>
    void split_characters(const uint8_t* text, uint32_t length);
    void start_classes(uint32_t length);
    template <keep where>
    void reserve_kept(const uint8_t* text, uint32_t length);
    uint32_t split_block_mapped(const uint8_t* text, uint32_t length, uint64_t& offset,
                                uint64_t* hashes);
    template <keep where>
    uint32_t split_block_listed(const uint8_t* text, uint32_t length, uint64_t& offset,
                                uint64_t* hashes, uint32_t* offsets);
    void classify_kept(const uint64_t* hashes, uint32_t kept, uint32_t first);
    void order_by_last();
    uint32_t class_of(uint64_t hash, uint32_t position);
    uint32_t unlabelled_class(uint32_t position);
    uint32_t new_class(uint32_t label, uint32_t position, uint32_t root_child);
    void grow_class_slots();
    void index_labels();
    uint32_t class_with_label(uint32_t label) const noexcept;
    template <bool stop_at_first_word>
    bool scan_forward();
    template <bool stop_at_first_word>
    void wait_at_root();
    template <bool stop_at_first_word>
    void wait_for_children(uint32_t reached_index);
    template <bool stop_at_first_word>
    void wait(uint32_t reached_index, uint32_t child, const trie_node& record, uint32_t id);
    template <bool stop_at_first_word>
    void wait_by_label_set(uint32_t reached_index, const trie_node& parent);
    template <bool stop_at_first_word>
    void wait_by_run(uint32_t reached_index, const trie_node& parent);
    template <bool stop_at_first_word>
    void wait_by_lookup(uint32_t reached_index);
    void scan_backward();
    uint32_t write_masked(uint8_t* text, uint32_t length) noexcept;
    void write_masked_by_map(const uint8_t* text, uint32_t length, mask_writer& writer) noexcept;

    const trie& dictionary_;
    // Every working array of one call starts here (on the caller's stack)
    // and moves to the heap only when it outgrows it.
    static constexpr size_t inline_bytes = 16384;
    alignas(std::max_align_t) unsigned char inline_[inline_bytes];
    scratch_area area_{inline_, inline_bytes};

    // Per kept character (one the dictionary may hold): its class.
    // Positions count these alone.
    scratch_array<uint32_t> ids_{area_};
    uint32_t char_count_ = 0;
    // Censor only: of a short text, the offset of each kept character; of a
    // long one (where 4 more bytes per character would count), bit i set
    // when character i of the whole text is kept.
    scratch_array<uint32_t> offsets_{area_};
    scratch_array<int32_t> best_{area_};  // per kept position, for masking
    scratch_array<uint64_t> kept_map_{area_};
    bool have_offsets_ = false;
    scratch_array<text_class> classes_{area_};
    // The class of each label the text holds, found one of two ways: when
    // the dictionary's characters are few beside the text (a table of them
    // is cheap to clear), by label: class id + 1, 0 for none; otherwise
    // through a table sized for the text's own characters, by the label's
    // slot: class id + 1, 0 free.
    bool by_label_ = false;
    scratch_array<uint16_t> class_by_label_{area_};
    scratch_array<uint32_t> class_slots_{area_};
    unsigned class_shift_ = 64;
    // The one class of every character that passed the dictionary's
    // filter without being one of its characters.
    uint32_t unlabelled_ = 0;
    // The labels of the text's classes: a bit set (exact when the
    // dictionary has few distinct characters) in front of the tables
    // above, made when first needed.
    scratch_array<uint64_t> label_bits_{area_};
    uint32_t label_bit_mask_ = 0;
    bool labels_indexed_ = false;
    // Class ids by last occurrence, latest first: while the forward scan is
    // at p, the first alive_ of them are those that still occur after p.
    scratch_array<uint32_t> by_last_{area_};
    uint32_t alive_ = 0;
    bool word_ahead_ = false;  // an edge to a word end waits for its character
    scratch_array<waiting_edge> edges_{area_};
    scratch_array<reached> reached_{area_};
    uint64_t edges_examined_ = 0;
};

}  // namespace tarvo

// A sensitive-word filter: the dictionary of a ";"-separated word list
// (after an optional UTF-8 byte-order mark), and the finding and masking of
// its words in texts. A word occurs in a text when its characters appear
// there in order, anything standing between them.
//
// How a word occurs is the filter's mode: with anything between its
// characters (mode 2, as loaded, and every value but 0 and 1); with only
// excluded characters between them (mode 1); with nothing between them
// (mode 0).
//
// The dictionary is complete when a loader returns and never changes
// afterwards, so find and censor may run on one filter from several threads
// at once. exclude and setmode change the filter and must run alone.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/scoped_mem_buf.h"
#include "sensitive/byte_automaton.h"
#include "sensitive/excluded_set.h"
#include "sensitive/narrow_rows.h"
#include "sensitive/trie.h"
#include "tarvo/tarvo.h"

namespace tarvo {

struct sensitive_filter {
    int32_t mode = 2;
    trie root;                              // the dictionary, grown from its root node
    std::unordered_set<uint64_t> excluded;  // character hashes
    excluded_set gaps;                      // the same, as mode 1 scans them
    // The words again as bytes, for modes 0 and 1 on well-formed texts,
    // built when one of those modes is first set (mode 2 never needs
    // them); with_bytes once built. Until then the loaded list stays, with
    // where its well-formed words are.
    byte_automaton bytes;
    narrow_rows narrow;  // its first rows with 16-bit cells
    bool with_bytes = false;
    scoped_mem_buf waiting_list;
    uint64_t list_bytes = 0;
    std::vector<uint64_t> waiting_starts;
    std::vector<uint32_t> waiting_counts;
    // The excluded characters of 1 to 4 well-formed bytes, packed in
    // order of their bytes from the low one, and mode 1's byte classes:
    // the automaton's, an excluded byte's class skip, a multi-byte
    // excluded character's lead byte check.
    std::vector<uint32_t> gap_chars;
    uint8_t gap_classes[256] = {};

    // Loaders: read (and with unzip decompress) the list, then parse it.
    // false, after logging why, when the bytes could not be had; the filter
    // may then hold nothing useful and is to be thrown away.
    bool read_file(const char* path, bool unzip);
    bool read_asset(const char* asset_root, const char* asset_name, bool unzip);
    bool read_mem(mem_slice source, bool unzip);

    // Adds every word of the list and seals the dictionary. A word whose
    // last character is cut by its end leaves its nodes but is never a
    // word end. Throws std::bad_alloc.
    void parse_word_list(const mem_buf* list);

    // A negative length is the empty text. Throws std::bad_alloc.
    bool find(const uint8_t* text, int32_t length) const;
    // Masks in place; needs *length + 1 bytes when anything is masked.
    void censor(uint8_t* text, int32_t* length) const;
    void exclude(const uint8_t* text, int32_t length);
    // Modes 0 and 1 build the byte automaton when first set; if that
    // fails for memory, they match by characters.
    void setmode(int32_t new_mode) noexcept;

private:
    // Parses the list, decompressed first with unzip; the status of the
    // decompression (0 when none was asked for or it succeeded).
    int32_t load(scoped_mem_buf& list, bool unzip);
    const excluded_set* gap_characters() const noexcept;
    bool by_bytes() const noexcept;
    void build_bytes() noexcept;
    size_t byte_room() const noexcept;
    void refresh_gap_classes() noexcept;
};

}  // namespace tarvo

// The object behind the host's filter handle.
struct sensitive_handle {
    tarvo::sensitive_filter filter;
};

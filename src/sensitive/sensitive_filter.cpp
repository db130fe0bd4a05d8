#include "sensitive/sensitive_filter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/log.h"
#include "os/os.h"
#include "sensitive/builtins.h"
#include "sensitive/byte_scan.h"
#include "sensitive/char_span.h"
#include "sensitive/gap_scan.h"
#include "sensitive/well_formed.h"
#include "sensitive/word_scan.h"
#include "tools/file_tools.h"

namespace tarvo {
namespace {

// Adds words several at a time, one character of each in turn. A word's
// next step needs the node its previous step found, so one word at a time
// waits for every table miss in a row; with the table slot of each word's
// next character prefetched a round ahead, the misses of different words
// overlap. The dictionary that results does not depend on the order.
class word_adder {
public:
    word_adder(trie& dictionary, const uint8_t* list) noexcept
        : dictionary_(dictionary), list_(list) {}

    void add(uint64_t start, uint64_t count) {
        if (count == 0) return;
        while (active_ == width) round();
        lane& l = lanes_[active_++];
        l.pos = start;
        l.end = start + count;
        l.node = trie::root;
        next_char(l);
    }

    void finish() {
        while (active_ > 0) round();
    }

private:
    static constexpr int width = 8;
    struct lane {
        uint64_t pos;
        uint64_t end;
        uint64_t hash;
        uint64_t length;
        uint32_t node;
        bool cut_short;  // the character runs past the end of the word
    };

    void next_char(lane& l) noexcept {
        l.cut_short = char_length_rule(list_[l.pos]) > l.end - l.pos;
        const char_span c = cut_char(list_, l.pos, l.end);
        l.hash = c.hash;
        l.length = c.length;
        dictionary_.prefetch_child(l.node, l.hash);
    }

    // One character of every word in hand; finished words leave.
    void round() {
        for (int i = 0; i < active_;) {
            lane& l = lanes_[i];
            l.node = dictionary_.add_child(l.node, l.hash);
            l.pos += l.length;
            if (l.pos < l.end) {
                next_char(l);
                ++i;
                continue;
            }
            // A word whose last character is cut by its end is no word.
            if (!l.cut_short) dictionary_.set_end(l.node);
            l = lanes_[--active_];
        }
    }

    trie& dictionary_;
    const uint8_t* list_;
    lane lanes_[width];
    int active_ = 0;
};

}  // namespace

// Memory that runs out while a list is read or built is a failure of the
// read like the others, with the code -530 in its record.
bool sensitive_filter::read_file(const char* path, bool unzip) {
    try {
        scoped_mem_buf list;
        const int32_t code = ::tarvo::read_file(path, list.get());
        if (code != TARVO_OK) {
            TARVO_LOG_ERR("read_file", "read file %s fail: %d", os::unmarked(path), code);
            return false;
        }
        const int32_t unzip_code = load(list, unzip);
        if (unzip_code != TARVO_OK) {
            TARVO_LOG_ERR("read_file", "unzip file %s fail: %d", os::unmarked(path), unzip_code);
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        TARVO_LOG_ERR("read_file", "read file %s fail: %d", os::unmarked(path),
                      TARVO_ERR_NO_MEMORY);
        return false;
    }
}

bool sensitive_filter::read_asset(const char* asset_root, const char* asset_name, bool unzip) {
    try {
        scoped_mem_buf list;
        const int32_t code = read_asset_file(asset_root, asset_name, list.get());
        if (code != TARVO_OK) {
            TARVO_LOG_ERR("read_asset", "read asset %s / %s fail: %d", os::unmarked(asset_root),
                          asset_name, code);
            return false;
        }
        const int32_t unzip_code = load(list, unzip);
        if (unzip_code != TARVO_OK) {
            TARVO_LOG_ERR("read_asset", "unzip asset %s / %s fail: %d", os::unmarked(asset_root),
                          asset_name, unzip_code);
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        TARVO_LOG_ERR("read_asset", "read asset %s / %s fail: %d", os::unmarked(asset_root),
                      asset_name, TARVO_ERR_NO_MEMORY);
        return false;
    }
}

bool sensitive_filter::read_mem(mem_slice source, bool unzip) {
    scoped_mem_buf list;
    list.append(source);
    // The copy reports no status of its own; a list cut short by a failed
    // growth must not pass for a shorter list.
    if (list.size() != mem_slice_len(source)) throw std::bad_alloc();
    const int32_t unzip_code = load(list, unzip);
    if (unzip_code != TARVO_OK) {
        TARVO_LOG_ERR("read_mem", "unzip mem fail: %d", unzip_code);
        return false;
    }
    return true;
}

int32_t sensitive_filter::load(scoped_mem_buf& list, bool unzip) {
    if (unzip) {
        scoped_mem_buf plain;
        // A list too large to hand over is refused like a broken one, before
        // a bomb of a stream can fill memory.
        const int32_t code = list.uncompress_into(plain);
        if (code != TARVO_OK) return code;
        list.swap(plain);
    }
    parse_word_list(list.get());
    waiting_list.swap(list);  // for the byte automaton, should mode 0 or 1 be set
    return TARVO_OK;
}

void sensitive_filter::parse_word_list(const mem_buf* list) {
    const uint8_t* bytes = list->data;
    const uint64_t n = list->length;
    uint64_t start = 0;
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) start = 3;
    // The characters of well-formed UTF-8 (lead bytes and single bytes
    // other than the separator) bound the number of nodes: sizing the
    // dictionary for them once spares rebuilding its table while it grows.
    uint64_t characters = 1;
    for (uint64_t i = start; i < n; ++i) {
        const uint8_t b = bytes[i];
        characters += (b < 0x80 && b != ';') || b >= 0xC0 ? 1 : 0;
    }
    // Only a guess: a list of many repeated words may ask for far more
    // than it needs, and loading goes on without the room (sealing gives
    // back what building used).
    try {
        root.reserve(static_cast<size_t>(std::min<uint64_t>(characters, UINT32_MAX)));
    } catch (const std::bad_alloc&) {
    }
    word_adder adder(root, bytes);
    // The words that can occur in a well-formed text, for the automaton.
    std::vector<uint64_t> kept_starts;
    std::vector<uint32_t> kept_counts;
    while (start < n) {
        const void* found = std::memchr(bytes + start, ';', static_cast<size_t>(n - start));
        const uint64_t end = found != nullptr
                                 ? static_cast<uint64_t>(static_cast<const uint8_t*>(found) - bytes)
                                 : n;
        adder.add(start, end - start);
        if (end > start && end - start < UINT32_MAX && well_formed(bytes + start, end - start)) {
            kept_starts.push_back(start);
            kept_counts.push_back(static_cast<uint32_t>(end - start));
        }
        start = end + 1;
    }
    adder.finish();
    root.seal();
    waiting_starts.swap(kept_starts);
    list_bytes = n;
    waiting_counts.swap(kept_counts);
}

void sensitive_filter::setmode(int32_t new_mode) noexcept {
    mode = new_mode;
    if ((mode == 0 || mode == 1) && !with_bytes && root.sealed() &&
        waiting_list.size() == list_bytes) {
        build_bytes();
    }
}

// The automaton's share of a filter's memory, which stays within 64 bytes
// per byte of the list and a MiB: what the dictionary (about 24 bytes a
// node with its tables) and a margin leave. Its rows speed the matching of
// long lists the more of them there are.
size_t sensitive_filter::byte_room() const noexcept {
    const uint64_t limit = 56 * list_bytes + (uint64_t{1} << 20);
    const uint64_t dictionary = 24 * uint64_t{root.node_count()};
    return limit > dictionary
               ? static_cast<size_t>(std::min<uint64_t>(limit - dictionary, SIZE_MAX))
               : 0;
}

void sensitive_filter::build_bytes() noexcept {
    try {
        bytes.build(waiting_list.get()->data, waiting_starts, waiting_counts, byte_room());
    } catch (...) {
        // Out of memory, or too large for the automaton's numbers: the
        // character scans answer, and a later setmode tries again.
        return;
    }
    with_bytes = true;
    try {
        narrow.build(bytes, byte_room());
    } catch (const std::bad_alloc&) {
        narrow.clear();  // the walk reads the automaton's own rows
    }
    scoped_mem_buf().swap(waiting_list);
    std::vector<uint64_t>().swap(waiting_starts);
    std::vector<uint32_t>().swap(waiting_counts);
    refresh_gap_classes();
}

// An excluded character that no listed word holds: a byte of its own
// skips, a multi-byte one's lead byte asks. One on a word's edge makes
// mode 1 branch (the character scan); a malformed one never stands in a
// well-formed text, and is not among gap_chars.
void sensitive_filter::refresh_gap_classes() noexcept {
    std::memcpy(gap_classes, bytes.classes(), sizeof(gap_classes));
    for (const uint32_t packed : gap_chars) {
        const uint8_t lead = static_cast<uint8_t>(packed);
        if (lead < 0x80) {
            if (!bytes.holds_byte(lead)) {
                gap_classes[lead] = static_cast<uint8_t>(bytes.skip_class());
            }
        } else {
            gap_classes[lead] = static_cast<uint8_t>(bytes.check_class());
        }
    }
    narrow.set_gap_classes(gap_classes);
}

namespace {

bool gaps_limited(int32_t mode) noexcept { return mode == 0 || mode == 1; }

// One scan object per call, each in a frame of its own: both keep their
// working memory inline, and a call needs only one of them.
template <class Scan, class... Setup>
TARVO_NOINLINE auto find_with(const uint8_t* text, uint32_t length, const Setup&... setup) {
    Scan scan(setup...);
    return scan.find(text, length);
}

template <class Scan, class... Setup>
TARVO_NOINLINE auto censor_with(uint8_t* text, uint32_t* length, const Setup&... setup) {
    Scan scan(setup...);
    return scan.censor(text, length);
}

// The character scans cut and index the whole text before they walk. An
// occurrence in a beginning of the text is one in the text, so a long text
// is first asked about its first characters: a word near the start then
// costs a few KiB, and a text without one about 1/256 more.
template <class Scan, class... Setup>
bool find_beginning_first(const uint8_t* text, uint32_t length, const Setup&... setup) {
    constexpr uint32_t beginning = 4096;
    if (length >= 64 * beginning) {
        uint32_t beginning_end = 0;  // a character boundary of the whole text
        while (beginning_end < beginning) beginning_end += char_length_rule(text[beginning_end]);
        if (find_with<Scan>(text, beginning_end, setup...)) return true;
    }
    return find_with<Scan>(text, length, setup...);
}

}  // namespace

// Mode 1 without excluded characters is mode 0.
const excluded_set* sensitive_filter::gap_characters() const noexcept {
    return mode == 1 && !gaps.empty() ? &gaps : nullptr;
}

// Modes 0 and 1 match bytes when the automaton is there and no excluded
// character is a word's (then an occurrence only ever steps over them).
bool sensitive_filter::by_bytes() const noexcept {
    return gaps_limited(mode) && with_bytes && (gap_characters() == nullptr || !gaps.on_edges());
}

bool sensitive_filter::find(const uint8_t* text, int32_t length) const {
    if (text == nullptr || length <= 0) return false;
    const uint32_t n = static_cast<uint32_t>(length);
    if (by_bytes()) {
        const excluded_set* excluded = gap_characters();
        const uint8_t* classes = excluded != nullptr ? gap_classes : bytes.classes();
        const byte_scan::outcome o =
            find_with<byte_scan>(text, n, bytes, narrow, classes, excluded);
        if (o != byte_scan::outcome::malformed) return o == byte_scan::outcome::found;
    }
    if (gaps_limited(mode)) {
        return find_beginning_first<gap_scan>(text, n, root, gap_characters());
    }
    return find_beginning_first<word_scan>(text, n, root);
}

void sensitive_filter::censor(uint8_t* text, int32_t* length) const {
    if (text == nullptr || length == nullptr || *length <= 0) return;
    uint32_t new_length = static_cast<uint32_t>(*length);
    bool masked = false;
    if (by_bytes()) {
        const excluded_set* excluded = gap_characters();
        const uint8_t* classes = excluded != nullptr ? gap_classes : bytes.classes();
        const byte_scan::outcome o =
            censor_with<byte_scan>(text, &new_length, bytes, narrow, classes, excluded);
        if (o != byte_scan::outcome::malformed) {
            if (o == byte_scan::outcome::found) *length = static_cast<int32_t>(new_length);
            return;
        }
    }
    masked = gaps_limited(mode) ? censor_with<gap_scan>(text, &new_length, root, gap_characters())
                                : censor_with<word_scan>(text, &new_length, root);
    if (masked) *length = static_cast<int32_t>(new_length);
}

void sensitive_filter::exclude(const uint8_t* text, int32_t length) {
    if (text == nullptr || length <= 0) return;
    // All of the text's characters or none: the new ones are gathered
    // apart and both views given room for them, so that what may fail
    // comes before either view changes.
    std::unordered_set<uint64_t> fresh;
    std::vector<uint32_t> fresh_chars;
    const uint64_t end = static_cast<uint64_t>(length);
    for (uint64_t offset = 0; offset < end;) {
        const char_span c = cut_char(text, offset, end);
        if (excluded.count(c.hash) == 0 && fresh.insert(c.hash).second && c.length <= 4 &&
            well_formed(text + offset, c.length)) {
            uint32_t packed = 0;
            for (uint64_t k = 0; k < c.length; ++k) packed |= uint32_t{text[offset + k]} << (8 * k);
            fresh_chars.push_back(packed);
        }
        offset += c.length;
    }
    if (fresh.empty()) return;
    gaps.reserve(fresh.size());
    excluded.reserve(excluded.size() + fresh.size());
    gap_chars.reserve(gap_chars.size() + fresh_chars.size());
    for (const uint64_t hash : fresh) gaps.insert(hash, root.label_of(hash) != trie::no_label);
    gap_chars.insert(gap_chars.end(), fresh_chars.begin(), fresh_chars.end());
    if (with_bytes) refresh_gap_classes();
    // Hands the records over without allocating: the buckets are there.
    excluded.merge(fresh);
}

}  // namespace tarvo

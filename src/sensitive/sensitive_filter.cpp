#include "sensitive/sensitive_filter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/log.h"
#include "os/os.h"
#include "sensitive/builtins.h"
#include "sensitive/char_span.h"
#include "sensitive/gap_scan.h"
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
    while (start < n) {
        const void* found = std::memchr(bytes + start, ';', static_cast<size_t>(n - start));
        const uint64_t end = found != nullptr
                                 ? static_cast<uint64_t>(static_cast<const uint8_t*>(found) - bytes)
                                 : n;
        adder.add(start, end - start);
        start = end + 1;
    }
    adder.finish();
    root.seal();
}

namespace {

bool gaps_limited(int32_t mode) noexcept { return mode == 0 || mode == 1; }

// One scan object per call, each in a frame of its own: both keep their
// working memory inline, and a call needs only one of them.
template <class Scan, class... Setup>
TARVO_NOINLINE bool find_with(const uint8_t* text, uint32_t length, const Setup&... setup) {
    Scan scan(setup...);
    return scan.find(text, length);
}

template <class Scan, class... Setup>
TARVO_NOINLINE bool censor_with(uint8_t* text, uint32_t* length, const Setup&... setup) {
    Scan scan(setup...);
    return scan.censor(text, length);
}

}  // namespace

// Mode 1 without excluded characters is mode 0.
const excluded_set* sensitive_filter::gap_characters() const noexcept {
    return mode == 1 && !gaps.empty() ? &gaps : nullptr;
}

bool sensitive_filter::find(const uint8_t* text, int32_t length) const {
    if (text == nullptr || length <= 0) return false;
    const uint32_t n = static_cast<uint32_t>(length);
    if (gaps_limited(mode)) return find_with<gap_scan>(text, n, root, gap_characters());
    return find_with<word_scan>(text, n, root);
}

void sensitive_filter::censor(uint8_t* text, int32_t* length) const {
    if (text == nullptr || length == nullptr || *length <= 0) return;
    uint32_t new_length = static_cast<uint32_t>(*length);
    const bool masked = gaps_limited(mode)
                            ? censor_with<gap_scan>(text, &new_length, root, gap_characters())
                            : censor_with<word_scan>(text, &new_length, root);
    if (masked) *length = static_cast<int32_t>(new_length);
}

void sensitive_filter::exclude(const uint8_t* text, int32_t length) {
    if (text == nullptr || length <= 0) return;
    // All of the text's characters or none: the new ones are gathered
    // apart and both views given room for them, so that what may fail
    // comes before either view changes.
    std::unordered_set<uint64_t> fresh;
    const uint64_t end = static_cast<uint64_t>(length);
    for (uint64_t offset = 0; offset < end;) {
        const char_span c = cut_char(text, offset, end);
        if (excluded.count(c.hash) == 0) fresh.insert(c.hash);
        offset += c.length;
    }
    if (fresh.empty()) return;
    gaps.reserve(fresh.size());
    excluded.reserve(excluded.size() + fresh.size());
    for (const uint64_t hash : fresh) gaps.insert(hash, root.label_of(hash) != trie::no_label);
    // Hands the records over without allocating: the buckets are there.
    excluded.merge(fresh);
}

}  // namespace tarvo

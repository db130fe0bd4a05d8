#include "sensitive/sensitive_filter.h"

#include <cstring>
#include <new>

#include "core/log.h"
#include "sensitive/char_span.h"
#include "sensitive/word_scan.h"
#include "tools/file_tools.h"

namespace tarvo {

bool sensitive_filter::read_file(const char* path, bool unzip) {
    scoped_mem_buf list;
    const int32_t code = ::tarvo::read_file(path, list.get());
    if (code != TARVO_OK) {
        TARVO_LOG_ERR("read_file", "read file %s fail: %d", path, code);
        return false;
    }
    const int32_t unzip_code = load(list, unzip);
    if (unzip_code != TARVO_OK) {
        TARVO_LOG_ERR("read_file", "unzip file %s fail: %d", path, unzip_code);
        return false;
    }
    return true;
}

bool sensitive_filter::read_asset(const char* asset_root, const char* asset_name, bool unzip) {
    scoped_mem_buf list;
    const int32_t code = read_asset_file(asset_root, asset_name, list.get());
    if (code != TARVO_OK) {
        TARVO_LOG_ERR("read_asset", "read asset %s / %s fail: %d", asset_root, asset_name, code);
        return false;
    }
    const int32_t unzip_code = load(list, unzip);
    if (unzip_code != TARVO_OK) {
        TARVO_LOG_ERR("read_asset", "unzip asset %s / %s fail: %d", asset_root, asset_name,
                      unzip_code);
        return false;
    }
    return true;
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
        const int32_t code = list.uncompress_into(plain);
        if (code != TARVO_OK) return code;
        list.swap(plain);
    }
    parse_word_list(list.get());
    return TARVO_OK;
}

bool sensitive_filter::parse_word_list(const mem_buf* list) {
    const uint8_t* bytes = list->data;
    const uint64_t n = list->length;
    uint64_t start = 0;
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) start = 3;
    while (start < n) {
        const void* found = std::memchr(bytes + start, ';', static_cast<size_t>(n - start));
        const uint64_t end =
            found != nullptr ? static_cast<uint64_t>(static_cast<const uint8_t*>(found) - bytes) : n;
        add_word(bytes, start, end - start);
        start = end + 1;
    }
    root.shrink_to_fit();
    return true;
}

void sensitive_filter::add_word(const uint8_t* list, uint64_t start, uint64_t count) {
    if (count == 0) return;
    const uint64_t end = start + count;
    uint32_t node = trie::root;
    for (uint64_t pos = start; pos < end;) {
        const bool cut_short = char_length_rule(list[pos]) > end - pos;
        const char_span c = cut_char(list, pos, end);
        node = root.add_child(node, c.hash);
        pos += c.length;
        if (pos == end && !cut_short) root.set_end(node);
    }
}

bool sensitive_filter::find(const uint8_t* text, int32_t length) const {
    if (text == nullptr || length <= 0) return false;
    word_scan scan(root);
    return scan.find(text, static_cast<uint32_t>(length));
}

void sensitive_filter::censor(uint8_t* text, int32_t* length) const {
    if (text == nullptr || length == nullptr || *length <= 0) return;
    word_scan scan(root);
    uint32_t new_length = static_cast<uint32_t>(*length);
    if (scan.censor(text, &new_length)) *length = static_cast<int32_t>(new_length);
}

void sensitive_filter::exclude(const uint8_t* text, int32_t length) {
    if (text == nullptr || length <= 0) return;
    const uint64_t end = static_cast<uint64_t>(length);
    for (uint64_t offset = 0; offset < end;) {
        const char_span c = cut_char(text, offset, end);
        excluded.insert(c.hash);
        offset += c.length;
    }
}

}  // namespace tarvo

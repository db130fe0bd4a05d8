// Word lists and censoring: arbitrary lists, loaded raw and compressed (any
// non-zero unzip byte), and arbitrary texts with malformed UTF-8, cut
// characters and zero or negative lengths. find and censor are compared
// with the literal recursive walk whenever its work is small enough, and in
// modes 0 and 1 with the per-position walk of those modes; always,
// censor must never grow the text nor write past length + 1 (the buffer is
// a heap block of exactly that size), must leave everything untouched when
// it masks nothing, must mask only when find says a word occurs, and must
// turn the text into itself with some characters of listed words made "*".
//
// Input: a mode byte, the unzip byte, then the list and the texts. In
// alphabet mode each input byte picks one of a few characters (malformed
// ones among them), so that words really occur in texts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "sensitive/gap_reference.h"
#include "sensitive/reference_walk.h"
#include "support/payload_reference.h"
#include "tarvo/tarvo.h"

namespace {

// The walk's calls, counted the way it makes them, up to a budget.
constexpr uint64_t walk_budget = 5000;

struct filter_deleter {
    void operator()(sensitive_handle* h) const { sensitive_dispose(h); }
};
using filter_ptr = std::unique_ptr<sensitive_handle, filter_deleter>;

filter_ptr load(const std::string& bytes, uint8_t unzip) {
    const fuzz::exact_block block(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return filter_ptr(
        sensitive_read_mem(mem_block{block.data(), static_cast<int32_t>(bytes.size()), 0}, unzip));
}

const char* const alphabet[] = {"a",
                                "b",
                                "a",
                                "b",
                                "c",
                                "*",
                                " ",
                                ";",
                                "\xC3\xA9",
                                "\xE4\xB8\xAD",
                                "\xF0\x9F\x98\x80",
                                "\x80",
                                "\xE4",
                                "\xE4\xB8",
                                "\xF0",
                                "\xFF"};

std::string take_string(FuzzedDataProvider& fdp, bool alphabet_mode, size_t max) {
    if (!alphabet_mode) return fdp.ConsumeRandomLengthString(max);
    std::string s;
    const std::string picks = fdp.ConsumeRandomLengthString(max);
    for (unsigned char c : picks) s += alphabet[c % (sizeof alphabet / sizeof *alphabet)];
    return s;
}

uint64_t walk_cost(const reference::trie_node& node, size_t next,
                   const std::vector<reference::char_span>& chars,
                   std::map<std::pair<const void*, size_t>, uint64_t>& memo) {
    const auto key = std::make_pair(static_cast<const void*>(&node), next);
    const auto known = memo.find(key);
    if (known != memo.end()) return known->second;
    uint64_t cost = 1;
    if (!node.children.empty()) {
        for (size_t j = next; j < chars.size() && cost <= walk_budget; ++j) {
            const auto it = node.children.find(chars[j].hash);
            if (it != node.children.end()) cost += walk_cost(*it->second, j + 1, chars, memo);
        }
    }
    memo[key] = cost;
    return cost;
}

bool walk_is_small(const reference::dictionary& d, const std::string& text) {
    const auto chars = reference::cut_text(text);
    std::map<std::pair<const void*, size_t>, uint64_t> memo;
    uint64_t cost = 0;
    for (size_t i = 0; i < chars.size() && cost <= walk_budget; ++i) {
        const auto it = d.root.children.find(chars[i].hash);
        if (it != d.root.children.end()) cost += walk_cost(*it->second, i + 1, chars, memo);
    }
    return cost <= walk_budget;
}

void collect_characters(const reference::trie_node& node, std::set<uint64_t>& out) {
    for (const auto& child : node.children) {
        out.insert(child.first);
        collect_characters(*child.second, out);
    }
}

// Whether masked is text with some characters, each of a listed word, made
// one "*" and every other character kept as it was.
bool is_masking_of(const std::string& text, const std::string& masked,
                   const std::set<uint64_t>& word_characters) {
    size_t p = 0;
    for (const auto& c : reference::cut_text(text)) {
        const std::string bytes = text.substr(c.offset, c.length);
        if (masked.compare(p, bytes.size(), bytes) == 0) {
            p += bytes.size();
        } else if (p < masked.size() && masked[p] == '*' && word_characters.count(c.hash) != 0) {
            p += 1;
        } else {
            return false;
        }
    }
    return p == masked.size();
}

struct censor_outcome {
    std::string buffer;
    int32_t length;
};

// Censors length bytes of text in a heap block of exactly length + 1 bytes
// (the last one '#'); for a length of 0 or less, a block of the text alone.
censor_outcome censor(sensitive_handle* h, const std::string& text, int32_t length) {
    const size_t size = length > 0 ? static_cast<size_t>(length) + 1 : text.size();
    fuzz::exact_block block(size);
    std::memcpy(block.data(), text.data(), std::min(size, text.size()));
    if (length > 0) block.data()[length] = '#';
    int32_t n = length;
    sensitive_censor(h, reinterpret_cast<char*>(block.data()), &n);
    return {std::string(reinterpret_cast<char*>(block.data()), size), n};
}

bool find(sensitive_handle* h, const std::string& text, int32_t length) {
    const size_t size = length > 0 ? static_cast<size_t>(length) : text.size();
    const fuzz::exact_block block(reinterpret_cast<const uint8_t*>(text.data()), size);
    return sensitive_find(h, reinterpret_cast<const char*>(block.data()), length);
}

// What the raw filter's mode asks of a text: the walk of mode 2 (and every
// value but 0 and 1), or the per-position walk of modes 0 and 1.
struct expectation {
    const reference::dictionary& d;
    reference::gap_model* gaps;  // null: the walk of mode 2
};

// Only the raw filter has its mode set; the compressed one stays in mode 2.
void check_text(sensitive_handle* h, sensitive_handle* h_compressed, const expectation& expected_by,
                const std::set<uint64_t>& word_characters, const std::string& text,
                int32_t length) {
    const reference::dictionary& d = expected_by.d;
    const bool found = find(h, text, length);
    const censor_outcome got = censor(h, text, length);
    FUZZ_CHECK(expected_by.gaps != nullptr || find(h_compressed, text, length) == found,
               "the compressed list's filter finds otherwise");
    const censor_outcome got_compressed = censor(h_compressed, text, length);
    FUZZ_CHECK(expected_by.gaps != nullptr ||
                   (got_compressed.buffer == got.buffer && got_compressed.length == got.length),
               "the compressed list's filter censors otherwise");

    if (length <= 0) {
        FUZZ_CHECK(!found, "a length of %d finds a word", length);
        FUZZ_CHECK(got.length == length && got.buffer == text.substr(0, got.buffer.size()),
                   "a length of %d censors", length);
        return;
    }
    const std::string entry = text.substr(0, static_cast<size_t>(length)) + "#";
    FUZZ_CHECK(got.length <= length && got.length >= 0, "censor grew the text: %d of %d",
               got.length, length);
    if (got.buffer == entry && got.length == length) {
        FUZZ_CHECK(!found, "find sees a word that censor does not mask");
    } else {
        FUZZ_CHECK(found, "censor masked without a word found");
        FUZZ_CHECK(got.buffer[static_cast<size_t>(got.length)] == '\0',
                   "no zero byte after the censored text");
        FUZZ_CHECK(
            is_masking_of(entry.substr(0, static_cast<size_t>(length)),
                          got.buffer.substr(0, static_cast<size_t>(got.length)), word_characters),
            "the censored text is not a masking of the text");
    }
    const std::string cut = text.substr(0, static_cast<size_t>(length));
    if (expected_by.gaps != nullptr) {
        reference::gap_model& model = *expected_by.gaps;
        const bool expected_find = model.find(cut);
        if (model.gave_up()) return;
        FUZZ_CHECK(found == expected_find, "find %d in mode 0 or 1, the walk says otherwise",
                   found);
        std::string expected = entry;
        const int32_t expected_length = model.censor(expected, length);
        FUZZ_CHECK(got.length == expected_length,
                   "censored length %d in mode 0 or 1, the walk gives %d", got.length,
                   expected_length);
        const size_t defined = found ? static_cast<size_t>(expected_length) + 1 : expected.size();
        FUZZ_CHECK(got.buffer.compare(0, defined, expected, 0, defined) == 0,
                   "censored bytes in mode 0 or 1 differ from the walk's");
        return;
    }
    if (!walk_is_small(d, cut)) return;
    FUZZ_CHECK(found == reference::find(d, cut), "find %d, the walk says otherwise", found);
    std::string expected = entry;
    const int32_t expected_length = reference::censor(d, expected, length);
    FUZZ_CHECK(got.length == expected_length, "censored length %d, the walk gives %d", got.length,
               expected_length);
    const size_t defined = found ? static_cast<size_t>(expected_length) + 1 : expected.size();
    FUZZ_CHECK(got.buffer.compare(0, defined, expected, 0, defined) == 0,
               "censored bytes differ from the walk's");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cpp_set_logger(nullptr, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    FuzzedDataProvider fdp(input, size);
    const uint8_t mode = fdp.ConsumeIntegral<uint8_t>();
    const uint8_t unzip = fdp.ConsumeIntegralInRange<uint8_t>(1, 255);
    const bool alphabet_mode = (mode & 1) != 0;
    const std::string list = take_string(fdp, alphabet_mode, 256);

    const filter_ptr raw = load(list, 0);
    FUZZ_CHECK(raw != nullptr, "a raw list is refused");
    tarvo_test::bytes payload;
    tarvo_test::reference_compress_into(reinterpret_cast<const uint8_t*>(list.data()), list.size(),
                                        (mode >> 1) % 11 - 1, payload);
    const filter_ptr compressed = load(std::string(payload.begin(), payload.end()), unzip);
    FUZZ_CHECK(compressed != nullptr, "a compressed list is refused");

    // The list's bytes taken for a payload: loads exactly when they are one.
    const auto plain = tarvo_test::reference_uncompress(
        {}, reinterpret_cast<const uint8_t*>(list.data()), list.size());
    FUZZ_CHECK((load(list, unzip) != nullptr) == (plain.result == 0),
               "loading the list as a payload: the payload decompresses with %d", plain.result);

    // Refused sources: nothing read.
    const mem_block negative{reinterpret_cast<uint8_t*>(const_cast<char*>(list.data())),
                             -1 - static_cast<int32_t>(list.size()), 0};
    FUZZ_CHECK(sensitive_read_mem(negative, mode & 0x40 ? unzip : 0) == nullptr,
               "a negative length loads");
    FUZZ_CHECK(sensitive_read_mem(mem_block{nullptr, 1 + (mode >> 4), 0}, 0) == nullptr,
               "no data with a positive length loads");

    const reference::dictionary d(list);
    std::set<uint64_t> word_characters;
    collect_characters(d.root, word_characters);

    // Modes 0 and 1 match by their own walk; every other value as loaded.
    std::unique_ptr<reference::gap_model> gaps;
    if (mode & 0x80) {
        const std::string excluded = take_string(fdp, alphabet_mode, 8);
        sensitive_exclude(raw.get(), excluded.data(), static_cast<int32_t>(excluded.size()));
        const int32_t new_mode = fdp.ConsumeIntegral<int32_t>();
        sensitive_setmode(raw.get(), new_mode);
        if (new_mode == 0 || new_mode == 1) {
            std::set<uint64_t> gap_characters;
            if (new_mode == 1 && !excluded.empty()) {
                for (const auto& c : reference::cut_text(excluded)) gap_characters.insert(c.hash);
            }
            gaps = std::make_unique<reference::gap_model>(list, gap_characters);
            gaps->budget = walk_budget;
        }
    }
    const expectation expected_by{d, gaps.get()};

    for (int t = 0; t < 4 && fdp.remaining_bytes() > 0; ++t) {
        const uint8_t length_how = fdp.ConsumeIntegral<uint8_t>();
        const std::string text = take_string(fdp, alphabet_mode, 64);
        int32_t length = static_cast<int32_t>(text.size());
        if (length_how >= 250)
            length = fdp.ConsumeIntegralInRange<int32_t>(INT32_MIN, 0);
        else if (length_how >= 200 && length > 0)
            length = fdp.ConsumeIntegralInRange<int32_t>(0, length);
        check_text(raw.get(), compressed.get(), expected_by, word_characters, text, length);
    }

    // A null handle: nothing found, nothing written.
    std::string text = "ab#";
    int32_t length = 2;
    FUZZ_CHECK(!sensitive_find(nullptr, text.data(), length), "find(NULL)");
    sensitive_censor(nullptr, &text[0], &length);
    FUZZ_CHECK(text == "ab#" && length == 2, "censor(NULL) wrote");
    return 0;
}

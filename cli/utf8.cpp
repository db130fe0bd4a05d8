/*
 * Decodes UTF-8 one code point at a time, and finds the first bad byte by running that decoder
 * over the text.
 */
#include "utf8.h"

namespace tarvo::cli {

// The caller must ensure that at is below text.size(), since the first byte is read unchecked.
long next_code_point(std::string_view text, size_t& at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    const size_t length = first < 0x80                    ? 1
                          : first >= 0xC2 && first < 0xE0 ? 2
                          : first >= 0xE0 && first < 0xF0 ? 3
                          : first >= 0xF0 && first < 0xF5 ? 4
                                                          : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return -1;
    }
    // The mask keeps the lead byte's value bits: C3 A9 gives 3, then 3 << 6 | 0x29, which is 0xE9.
    long value = length == 1 ? first : first & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return -1;
        }
        value = value << 6 | (byte(at + i) & 0x3F);
    }
    // Indexed by length, to refuse overlong forms: E0 80 80 decodes to 0, below 0x800.
    static const long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) {
        ++at;
        return -1;
    }
    at += length;
    return value;
}

size_t first_invalid_utf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        if (next_code_point(text, at) < 0) return start;
    }
    return std::string_view::npos;
}

}  // namespace tarvo::cli

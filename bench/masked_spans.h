// The yardsticks' masked text: each character one '*' where some match
// covers any of its bytes, the rest moved down over the gap. opened holds,
// per byte, the matches that start there minus those that ended before it
// (n + 1 entries); the text holds n bytes and a terminator.
#pragma once

#include <cstdint>
#include <cstring>

namespace yardstick {

inline int32_t write_masked(char* text, size_t n, const int32_t* opened) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    size_t out = 0;
    int32_t open = 0;
    for (size_t i = 0; i < n;) {
        size_t b = 1;
        if (bytes[i] >= 0x80) {
            b = 2;
            for (int bit = 5; bit >= 0 && ((bytes[i] >> bit) & 1u) != 0; --bit) ++b;
        }
        if (b > n - i) b = n - i;
        const bool covered = open + opened[i] > 0;
        for (size_t k = 0; k < b; ++k) open += opened[i + k];
        if (covered) {
            text[out++] = '*';
        } else {
            std::memmove(text + out, text + i, b);
            out += b;
        }
        i += b;
    }
    text[out] = 0;
    return static_cast<int32_t>(out);
}

}  // namespace yardstick

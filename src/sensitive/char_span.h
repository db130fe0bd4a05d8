// Characters as the word filter sees them: a byte string is cut from its
// first byte onward, each character's length taken from its first byte
// alone, and each character is known by a 64-bit FNV-1a hash of its bytes.
// Equal hashes are the same character; bytes are never compared.
#pragma once

#include <cstdint>

namespace tarvo {

struct char_span {
    uint64_t offset;  // of the first byte in its string
    uint64_t length;  // bytes present: the first-byte rule, cut at the string's end
    uint64_t hash;
};

// Below 0x80 one byte; otherwise 2 plus the run of one-bits from bit 5
// downward (bit 6 is not looked at), so stray continuation bytes and invalid
// lead bytes start characters of 2 to 8 bytes and are never resynchronised.
constexpr uint32_t char_length_rule(uint8_t first) noexcept {
    if (first < 0x80) return 1;
    uint32_t length = 2;
    for (int bit = 5; bit >= 0 && ((first >> bit) & 1u) != 0; --bit) ++length;
    return length;
}

constexpr uint64_t fnv1a_basis = 0xcbf29ce484222325ull;
constexpr uint64_t fnv1a_prime = 0x100000001b3ull;

inline uint64_t fnv1a(const uint8_t* bytes, uint64_t count) noexcept {
    uint64_t hash = fnv1a_basis;
    for (uint64_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= fnv1a_prime;
    }
    return hash;
}

// The character at offset, for offset < end. A character whose first byte
// promises more bytes than remain before end is cut at end and hashed over
// the bytes that are there: nothing at or past end is read.
inline char_span cut_char(const uint8_t* bytes, uint64_t offset, uint64_t end) noexcept {
    uint64_t length = char_length_rule(bytes[offset]);
    if (length > end - offset) length = end - offset;
    return {offset, length, fnv1a(bytes + offset, length)};
}

}  // namespace tarvo

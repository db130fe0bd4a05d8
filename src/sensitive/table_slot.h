// Where a key goes in the word filter's open-addressing tables and bit
// filters. Every table has 2^(64 - shift) slots; a key's slot is the high
// bits of one product, which depend on all bits of the key, so small
// consecutive keys (labels, node numbers) spread as well as hashes do.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

// The shift of a table of slots entries (a power of two, at least 2: a
// shift of 64 would not be defined).
inline unsigned shift_for(size_t slots) noexcept {
    unsigned shift = 64;
    for (size_t s = slots; s > 1; s >>= 1) --shift;
    return shift;
}

inline size_t slot_of(uint64_t key, unsigned shift) noexcept {
    return static_cast<size_t>((key * 0x9e3779b97f4a7c15ull) >> shift);
}

// The slot of an already mixed key in a table of any number of slots: the
// high half of key * slots, so that a table need not round its size up to
// a power of two (up to twice the memory) to find slots by a shift.
inline size_t scaled_slot(uint64_t mixed, size_t slots) noexcept {
#if defined(__SIZEOF_INT128__)
    return static_cast<size_t>((static_cast<unsigned __int128>(mixed) * slots) >> 64);
#else
    const uint64_t n = slots;
    const uint64_t a_lo = mixed & 0xffffffffu, a_hi = mixed >> 32;
    const uint64_t b_lo = n & 0xffffffffu, b_hi = n >> 32;
    const uint64_t lo_lo = a_lo * b_lo, hi_lo = a_hi * b_lo, lo_hi = a_lo * b_hi;
    const uint64_t cross = (lo_lo >> 32) + (hi_lo & 0xffffffffu) + lo_hi;
    return static_cast<size_t>(a_hi * b_hi + (hi_lo >> 32) + (cross >> 32));
#endif
}

// The bit of a character hash in a filter of 2^(64 - shift) bits. Another
// multiplier than the tables': a character's filter bit and its table
// slot are then not one and the same bits of its hash.
inline uint64_t filter_bit(uint64_t hash, unsigned shift) noexcept {
    return (hash * 0xc2b2ae3d27d4eb4full) >> shift;
}

}  // namespace tarvo

// The few compiler builtins the word filter leans on, each with a portable
// fallback, so that no other file of it needs an #if for a compiler.
#pragma once

#include <cstdint>

#if defined(__GNUC__)
#define TARVO_ALWAYS_INLINE __attribute__((always_inline)) inline
#define TARVO_NOINLINE __attribute__((noinline))
#else
#define TARVO_ALWAYS_INLINE inline
#define TARVO_NOINLINE
#endif

namespace tarvo {

inline uint32_t popcount64(uint64_t bits) noexcept {
#if defined(__GNUC__) && defined(__POPCNT__)
    return static_cast<uint32_t>(__builtin_popcountll(bits));
#else
    // Without the instruction the builtin is a library call; this is the
    // same count in a few register operations.
    bits -= (bits >> 1) & 0x5555555555555555ull;
    bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
    bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return static_cast<uint32_t>((bits * 0x0101010101010101ull) >> 56);
#endif
}

inline uint32_t lowest_bit(uint64_t bits) noexcept {  // bits != 0
#if defined(__GNUC__)
    return static_cast<uint32_t>(__builtin_ctzll(bits));
#else
    uint32_t index = 0;
    while ((bits & 1u) == 0) {
        bits >>= 1;
        ++index;
    }
    return index;
#endif
}

// Starts fetching the cache line at address, to be read soon.
inline void prefetch_read(const void* address) noexcept {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// Starts fetching the cache line at address, to be written soon.
inline void prefetch_write(const void* address) noexcept {
#if defined(__GNUC__)
    __builtin_prefetch(address, 1);
#else
    (void)address;
#endif
}

}  // namespace tarvo

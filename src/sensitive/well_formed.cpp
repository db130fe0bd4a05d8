#include "sensitive/well_formed.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
// The 32-byte check, chosen at run time. Not in the Windows DLL: its
// compiler does not keep the stack aligned for spilled 32-byte registers.
#define TARVO_WELL_FORMED_AVX2 1
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "sensitive/char_span.h"

namespace tarvo {

bool well_formed_bytewise(const uint8_t* text, size_t length) noexcept {
    for (size_t i = 0; i < length;) {
        const uint8_t b = text[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b < 0xC0 || b >= 0xF8) return false;
        const size_t n = char_length_rule(b);
        if (n > length - i) return false;
        for (size_t k = 1; k < n; ++k) {
            if ((text[i + k] & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

#if defined(__SSE2__)
namespace {

// v moved k bytes toward the end, the last k bytes of before coming in
// at its start.
template <int k>
__m128i carried(__m128i v, __m128i before) noexcept {
    return _mm_or_si128(_mm_slli_si128(v, k), _mm_srli_si128(before, 16 - k));
}

// Per block: a byte must be a continuation byte exactly when a lead byte
// up to three places before it asks for one (a lead of 2+ bytes the next,
// of 3+ the one after, of 4 the third). Bytes compare as signed: 0x80-0xBF
// are -128..-65, leads 0xC0-0xF7 are -64..-9, 0xF8-0xFF (never a lead
// here) -8..-1.
struct block_check {
    __m128i ge2 = _mm_setzero_si128();
    __m128i ge3 = _mm_setzero_si128();
    __m128i ge4 = _mm_setzero_si128();
    __m128i error = _mm_setzero_si128();

    void add(__m128i x) noexcept {
        const __m128i high = _mm_cmplt_epi8(x, _mm_setzero_si128());
        const __m128i bad = _mm_and_si128(high, _mm_cmpgt_epi8(x, _mm_set1_epi8(-9)));
        const __m128i continuation = _mm_cmpgt_epi8(_mm_set1_epi8(-64), x);
        const __m128i lead =
            _mm_andnot_si128(bad, _mm_and_si128(high, _mm_cmpgt_epi8(x, _mm_set1_epi8(-65))));
        const __m128i lead3 = _mm_and_si128(lead, _mm_cmpgt_epi8(x, _mm_set1_epi8(-33)));
        const __m128i lead4 = _mm_and_si128(lead, _mm_cmpgt_epi8(x, _mm_set1_epi8(-17)));
        const __m128i wanted = _mm_or_si128(
            carried<1>(lead, ge2), _mm_or_si128(carried<2>(lead3, ge3), carried<3>(lead4, ge4)));
        error = _mm_or_si128(error, _mm_or_si128(bad, _mm_xor_si128(wanted, continuation)));
        ge2 = lead;
        ge3 = lead3;
        ge4 = lead4;
    }
};

}  // namespace

bool well_formed_sse2(const uint8_t* text, size_t length) noexcept {
    block_check check;
    size_t i = 0;
    for (; i + 16 <= length; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        // A block of plain ASCII after a complete character asks nothing.
        if (_mm_movemask_epi8(_mm_or_si128(x, _mm_or_si128(check.ge2, check.error))) == 0) {
            continue;
        }
        check.add(x);
    }
    // The tail, and then zero bytes, which a lead byte cut off at the end
    // finds where it wants continuation bytes.
    unsigned char tail[16] = {};
    std::memcpy(tail, text + i, length - i);
    check.add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tail)));
    check.add(_mm_setzero_si128());
    return _mm_movemask_epi8(check.error) == 0;
}
#if defined(TARVO_WELL_FORMED_AVX2)
namespace {

// As block_check, 32 bytes at a time: a byte's carry from the bytes before
// it crosses the middle of the register (permute2x128 brings the previous
// half in, alignr takes the bytes across).
template <int k>
__attribute__((target("avx2"))) __m256i carried32(__m256i v, __m256i before) noexcept {
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(before, v, 0x21), 16 - k);
}

struct block_check32 {
    __m256i ge2, ge3, ge4, error;
};

__attribute__((target("avx2"))) inline void add32(block_check32& c, __m256i x) noexcept {
    const __m256i high = _mm256_cmpgt_epi8(_mm256_setzero_si256(), x);
    const __m256i bad = _mm256_and_si256(high, _mm256_cmpgt_epi8(x, _mm256_set1_epi8(-9)));
    const __m256i continuation = _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), x);
    const __m256i lead = _mm256_andnot_si256(
        bad, _mm256_and_si256(high, _mm256_cmpgt_epi8(x, _mm256_set1_epi8(-65))));
    const __m256i lead3 = _mm256_and_si256(lead, _mm256_cmpgt_epi8(x, _mm256_set1_epi8(-33)));
    const __m256i lead4 = _mm256_and_si256(lead, _mm256_cmpgt_epi8(x, _mm256_set1_epi8(-17)));
    const __m256i wanted =
        _mm256_or_si256(carried32<1>(lead, c.ge2),
                        _mm256_or_si256(carried32<2>(lead3, c.ge3), carried32<3>(lead4, c.ge4)));
    c.error =
        _mm256_or_si256(c.error, _mm256_or_si256(bad, _mm256_xor_si256(wanted, continuation)));
    c.ge2 = lead;
    c.ge3 = lead3;
    c.ge4 = lead4;
}

__attribute__((target("avx2"))) bool well_formed_avx2(const uint8_t* text, size_t length) noexcept {
    block_check32 c;
    c.ge2 = c.ge3 = c.ge4 = c.error = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= length; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        if (_mm256_movemask_epi8(_mm256_or_si256(x, _mm256_or_si256(c.ge2, c.error))) == 0) {
            continue;
        }
        add32(c, x);
    }
    unsigned char tail[32] = {};
    std::memcpy(tail, text + i, length - i);
    add32(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tail)));
    add32(c, _mm256_setzero_si256());
    return _mm256_movemask_epi8(c.error) == 0;
}

bool have_avx2() noexcept {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool os_saves_ymm = (c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0;
    if (!os_saves_ymm) return false;
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6) != 6) return false;  // the system saves xmm and ymm state
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & bit_AVX2) != 0;
}

}  // namespace
#endif

bool well_formed(const uint8_t* text, size_t length) noexcept {
#if defined(TARVO_WELL_FORMED_AVX2)
    static const bool avx2 = have_avx2();
    if (avx2) return well_formed_avx2(text, length);
#endif
    return well_formed_sse2(text, length);
}
#else
bool well_formed_sse2(const uint8_t* text, size_t length) noexcept {
    return well_formed_bytewise(text, length);
}

bool well_formed(const uint8_t* text, size_t length) noexcept {
    return well_formed_bytewise(text, length);
}
#endif

}  // namespace tarvo

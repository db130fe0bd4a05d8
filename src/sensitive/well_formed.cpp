#include "sensitive/well_formed.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

bool well_formed(const uint8_t* text, size_t length) noexcept {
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
#else
bool well_formed(const uint8_t* text, size_t length) noexcept {
    return well_formed_bytewise(text, length);
}
#endif

}  // namespace tarvo

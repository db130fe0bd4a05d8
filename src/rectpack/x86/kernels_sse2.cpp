// The SSE2 kernel set of the free-list scans, the group bounds in SSE2 and
// the search for a returned block.
#include "rectpack/scan_kernels.h"

#if TARVO_SCAN_X86
#include <immintrin.h>

#include "rectpack/x86/lane_table.h"
#include "rectpack/x86/x86_kernels.h"

namespace tarvo::rectpack {
namespace {

// SSE2 is part of every x86-64 processor.
#define KFN(name) name##_sse2
#define KATTR
#define vec __m128i
#define LANES size_t(4)
#define vload(p) _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
#define vset(v) _mm_set1_epi32(v)
#define vgt(a, b) _mm_cmpgt_epi32(a, b)
#define veq(a, b) _mm_cmpeq_epi32(a, b)
#define vand(a, b) _mm_and_si128(a, b)
#define vor(a, b) _mm_or_si128(a, b)
#define vandnot(a, b) _mm_andnot_si128(a, b)
#define vadd(a, b) _mm_add_epi32(a, b)
#define vmask(v) static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(v)))
// Writes first + k for each lane k set in mask (4 bits) to dst, lowest
// first; dst has room for 4 values whatever the mask.
#define vlist(dst, first, mask)                                                                    \
    _mm_storeu_si128(                                                                              \
        reinterpret_cast<__m128i*>(dst),                                                           \
        _mm_add_epi32(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>( \
                                                               passed_lanes.lanes[mask])),         \
                                                           _mm_setzero_si128()),                   \
                                         _mm_setzero_si128()),                                     \
                      _mm_set1_epi32(static_cast<int32_t>(first))))
#include "rectpack/x86/free_scan_kernels.inc"

// SSE2 has no 32-bit max or min: a compare and a select.
inline __m128i max_sse2(__m128i a, __m128i b) noexcept {
    const __m128i a_greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(a_greater, a), _mm_andnot_si128(a_greater, b));
}
inline __m128i min_sse2(__m128i a, __m128i b) noexcept {
    const __m128i a_greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(a_greater, b), _mm_andnot_si128(a_greater, a));
}
// The largest of lanes 0 and 2 and of lanes 1 and 3 of a and of b.
inline __m128i max_pairs_sse2(__m128i a, __m128i b) noexcept {
    return max_sse2(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
}
// The largest lane of each of a, b, c and d, in that order.
inline __m128i max_four_sse2(__m128i a, __m128i b, __m128i c, __m128i d) noexcept {
    const __m128 ab = _mm_castsi128_ps(max_pairs_sse2(a, b));
    const __m128 cd = _mm_castsi128_ps(max_pairs_sse2(c, d));
    return max_sse2(_mm_castps_si128(_mm_shuffle_ps(ab, cd, _MM_SHUFFLE(2, 0, 2, 0))),
                    _mm_castps_si128(_mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 1, 3, 1))));
}
// 2^k for each lane k in 0..31 (k = 31 gives the sign bit alone), through
// the exponent of a float: SSE2 has no shift by a count per lane.
inline __m128i power_of_two_sse2(__m128i k) noexcept {
    const __m128i bits = _mm_add_epi32(_mm_slli_epi32(k, 23), _mm_set1_epi32(0x3f800000));
    return _mm_cvttps_epi32(_mm_castsi128_ps(bits));
}
inline void bounds_one_sse2(const int32_t* xs, const int32_t* ys, const int32_t* ws,
                            const int32_t* hs, int band_shift, int32_t* out,
                            size_t stride) noexcept {
    auto load = [](const int32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    const __m128i x0 = load(xs), x1 = load(xs + 4), y0 = load(ys), y1 = load(ys + 4);
    const __m128i w0 = load(ws), w1 = load(ws + 4), h0 = load(hs), h1 = load(hs + 4);
    const __m128i b0 = _mm_add_epi32(y0, h0), b1 = _mm_add_epi32(y1, h1);
    const __m128i ones = _mm_set1_epi32(-1);
    // The smallest x and y as the largest of their complements (~v
    // reverses the order without overflow).
    const __m128i first =
        max_four_sse2(_mm_xor_si128(min_sse2(x0, x1), ones), _mm_xor_si128(min_sse2(y0, y1), ones),
                      max_sse2(_mm_add_epi32(x0, w0), _mm_add_epi32(x1, w1)), max_sse2(b0, b1));
    const __m128i second = max_four_sse2(max_sse2(w0, w1), max_sse2(h0, h1),
                                         max_sse2(min_sse2(w0, h0), min_sse2(w1, h1)), ones);
    int32_t lanes[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 4), second);
    constexpr uint8_t in_order[7] = {0, 1, 2, 3, 4, 5, 6};
    write_bounds(lanes, in_order, out, stride);
    // band_mask lane by lane: bands lo..hi of a span that does not wrap,
    // (2^hi * 2 - 1) & -2^lo; every band otherwise.
    const __m128i count = _mm_cvtsi32_si128(band_shift);
    const __m128i zero = _mm_setzero_si128(), last = _mm_set1_epi32(31);
    auto band = [&](__m128i v) { return min_sse2(max_sse2(_mm_sra_epi32(v, count), zero), last); };
    auto span = [&](__m128i y, __m128i b) {
        const __m128i lo = power_of_two_sse2(band(y));
        const __m128i hi = power_of_two_sse2(band(_mm_sub_epi32(b, _mm_set1_epi32(1))));
        const __m128i bands = _mm_and_si128(_mm_sub_epi32(_mm_add_epi32(hi, hi), _mm_set1_epi32(1)),
                                            _mm_sub_epi32(zero, lo));
        // b <= y: the span is empty or wraps.
        return _mm_or_si128(bands, _mm_xor_si128(_mm_cmpgt_epi32(b, y), ones));
    };
    __m128i all = _mm_or_si128(span(y0, b0), span(y1, b1));
    all = _mm_or_si128(all, _mm_shuffle_epi32(all, 0x4E));
    all = _mm_or_si128(all, _mm_shuffle_epi32(all, 0xB1));
    out[7 * stride] = _mm_cvtsi128_si32(all);
}

}  // namespace

// A rect is one 16-byte compare.
size_t find_equal_sse2(const rect* rects, size_t n, const rect& b) noexcept {
    size_t i = 0;
    const __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&b));
    auto same = [&](size_t k) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rects + k));
        return _mm_movemask_epi8(_mm_cmpeq_epi32(r, want)) == 0xFFFF;
    };
    for (; i + 4 <= n; i += 4) {
        const __m128i r0 =
            _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rects + i)), want);
        const __m128i r1 =
            _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rects + i + 1)), want);
        const __m128i r2 =
            _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rects + i + 2)), want);
        const __m128i r3 =
            _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rects + i + 3)), want);
        // Each lane of a rect must match; a lane of every compare set in one
        // of the four is only a hint.
        const __m128i any = _mm_or_si128(_mm_or_si128(r0, r1), _mm_or_si128(r2, r3));
        if (_mm_movemask_epi8(any) != 0xFFFF) continue;
        for (size_t k = i; k < i + 4; ++k)
            if (same(k)) return k;
    }
    for (; i < n; ++i)
        if (same(i)) return i;
    return n;
}

const kernels sse2_kernels = {
    position_sse2,   overlaps_sse2, neighbour_sse2, prune_sse2, bounds_of_groups<bounds_one_sse2>,
    find_equal_sse2, "sse2"};

}  // namespace tarvo::rectpack
#endif

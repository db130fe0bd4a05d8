// The AVX2 kernel set of the free-list scans and the group bounds in AVX2,
// built with the set's target attribute so that the rest of the library
// runs on any x86-64 processor.
#include "rectpack/scan_kernels.h"

#if TARVO_SCAN_X86
#include "rectpack/x86/x86_kernels.h"
#endif

#if TARVO_SCAN_AVX2
#include <immintrin.h>

#include "rectpack/x86/lane_table.h"

namespace tarvo::rectpack {
namespace {

// AVX2, chosen at run time where the processor has it.
#define KFN(name) name##_avx2
#define KATTR __attribute__((target("avx2")))
#define vec __m256i
#define LANES size_t(8)
#define vload(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
#define vset(v) _mm256_set1_epi32(v)
#define vgt(a, b) _mm256_cmpgt_epi32(a, b)
#define veq(a, b) _mm256_cmpeq_epi32(a, b)
#define vand(a, b) _mm256_and_si256(a, b)
#define vor(a, b) _mm256_or_si256(a, b)
#define vandnot(a, b) _mm256_andnot_si256(a, b)
#define vadd(a, b) _mm256_add_epi32(a, b)
#define vmask(v) static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(v)))
#define vlist(dst, first, mask)                                                                    \
    _mm256_storeu_si256(                                                                           \
        reinterpret_cast<__m256i*>(dst),                                                           \
        _mm256_add_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(                                     \
                             reinterpret_cast<const __m128i*>(&passed_lanes.lanes[mask]))),        \
                         _mm256_set1_epi32(static_cast<int32_t>(first))))
#include "rectpack/x86/free_scan_kernels.inc"

// The largest of each lane pair across the halves, and of each pair of
// 64-bit elements: steps of a reduction of several vectors at once.
__attribute__((target("avx2"))) __m256i max_halves(__m256i a, __m256i b) noexcept {
    return _mm256_max_epi32(_mm256_permute2x128_si256(a, b, 0x20),
                            _mm256_permute2x128_si256(a, b, 0x31));
}
__attribute__((target("avx2"))) __m256i max_pairs(__m256i a, __m256i b) noexcept {
    return _mm256_max_epi32(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b));
}
__attribute__((target("avx2"))) int32_t reduce_or(__m256i v) noexcept {
    v = _mm256_or_si256(v, _mm256_permute2x128_si256(v, v, 1));
    v = _mm256_or_si256(v, _mm256_shuffle_epi32(v, 0x4E));
    v = _mm256_or_si256(v, _mm256_shuffle_epi32(v, 0xB1));
    return _mm256_cvtsi256_si32(v);
}
__attribute__((target("avx2"))) inline void bounds_one_avx2(const int32_t* xs, const int32_t* ys,
                                                            const int32_t* ws, const int32_t* hs,
                                                            int band_shift, int32_t* out,
                                                            size_t stride) noexcept {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ys));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ws));
    const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hs));
    const __m256i ones = _mm256_set1_epi32(-1);
    // Seven reductions in one tree: the smallest x and y as the largest of
    // their complements (~v reverses the order without overflow), and the
    // last reduction repeated to fill the eighth place.
    const __m256i a0 = _mm256_xor_si256(x, ones), a1 = _mm256_xor_si256(y, ones);
    const __m256i a2 = _mm256_add_epi32(x, w), a3 = _mm256_add_epi32(y, h);
    const __m256i a6 = _mm256_min_epi32(w, h);
    const __m256i w0 = max_pairs(max_halves(a0, a1), max_halves(a2, a3));
    const __m256i w1 = max_pairs(max_halves(w, h), max_halves(a6, a6));
    const __m256 f0 = _mm256_castsi256_ps(w0), f1 = _mm256_castsi256_ps(w1);
    // Lanes: ~x, r, w, short, then ~y, b, h, short.
    const __m256i all =
        _mm256_max_epi32(_mm256_castps_si256(_mm256_shuffle_ps(f0, f1, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm256_castps_si256(_mm256_shuffle_ps(f0, f1, _MM_SHUFFLE(3, 1, 3, 1))));
    // Unaligned: a 32-byte aligned stack slot is not to be had everywhere.
    int32_t lanes[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), all);
    constexpr uint8_t interleaved[7] = {0, 4, 1, 5, 2, 6, 3};
    write_bounds(lanes, interleaved, out, stride);
    // band_mask lane by lane: bands lo..hi of a span that does not wrap,
    // every band otherwise.
    const __m256i b = _mm256_add_epi32(y, h);
    const __m128i count = _mm_cvtsi32_si128(band_shift);
    const __m256i zero = _mm256_setzero_si256(), last = _mm256_set1_epi32(31);
    const __m256i lo = _mm256_min_epi32(_mm256_max_epi32(_mm256_sra_epi32(y, count), zero), last);
    const __m256i hi = _mm256_min_epi32(
        _mm256_max_epi32(_mm256_sra_epi32(_mm256_sub_epi32(b, _mm256_set1_epi32(1)), count), zero),
        last);
    const __m256i span = _mm256_and_si256(_mm256_sllv_epi32(ones, lo),
                                          _mm256_srlv_epi32(ones, _mm256_sub_epi32(last, hi)));
    // b <= y: the span is empty or wraps.
    const __m256i whole = _mm256_xor_si256(_mm256_cmpgt_epi32(b, y), ones);
    out[7 * stride] = reduce_or(_mm256_or_si256(span, whole));
}
__attribute__((target("avx2"))) void bounds_avx2(const int32_t* xs, const int32_t* ys,
                                                 const int32_t* ws, const int32_t* hs,
                                                 int band_shift, const uint32_t* groups,
                                                 size_t count, int32_t* out,
                                                 size_t stride) noexcept {
    for (size_t k = 0; k < count; ++k) {
        const size_t g = groups[k], base = g * group;
        bounds_one_avx2(xs + base, ys + base, ws + base, hs + base, band_shift, out + g, stride);
    }
}

// Finding a returned block gains nothing from wider vectors.
const kernels avx2_set = {position_avx2, overlaps_avx2,   neighbour_avx2, prune_avx2,
                          bounds_avx2,   find_equal_sse2, "avx2"};

}  // namespace

const kernels* const avx2_kernels = &avx2_set;

}  // namespace tarvo::rectpack
#elif TARVO_SCAN_X86
namespace tarvo::rectpack {
const kernels* const avx2_kernels = nullptr;
}
#endif

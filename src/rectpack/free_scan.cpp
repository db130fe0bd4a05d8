// The free-list scans of the position search, the carving and the merging.
// They return exactly what a walk over the list in order returns; the
// columns of rect_list let them test 4 or 8 entries per compare, and only
// the entries that pass go through the ordered walk.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rectpack/rectpack.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define TARVO_SCAN_X86 1
#include <immintrin.h>
// GCC for Windows cannot align the stack to 32 bytes for spilled 256-bit
// values, so AVX2 code built there may fault unless the build has the
// assembler write aligned vector moves as unaligned ones.
#if !defined(_WIN32) || defined(TARVO_UNALIGNED_VECTOR_MOVES)
#define TARVO_SCAN_AVX2 1
#endif
#endif

namespace tarvo::rectpack {
namespace {

constexpr size_t group = rect_list::group;

// One entry of the position search, in list order. True when the search
// ends here; result and best_x carry the search's state.
inline bool visit_position(int32_t fx, int32_t fy, int32_t fw, int32_t fh, int32_t index,
                           const position_query& q, int32_t& best_x, int32_t& result) noexcept {
    // A free rectangle at or past the used extent in both directions takes
    // the item without its spacing.
    const bool bare = fx >= q.pack_width && fy >= q.pack_height;
    const int32_t tw = bare ? q.w : q.pw;
    const int32_t th = bare ? q.h : q.ph;
    const int32_t r = wrap_add(fx, fw);
    const bool edge = bare ? r < q.width : r <= q.width;
    if (fx >= best_x) return false;
    if (tw > fw || th > fh) return false;
    result = index;
    if (tw == fw && fw <= fh && edge) return true;
    if (th == fh && fh <= fw) return true;
    best_x = fx;
    return false;
}

int32_t position_scalar(const rect_list& list, const position_query& q) noexcept {
    const int32_t *xs = list.xs(), *ys = list.ys(), *ws = list.ws(), *hs = list.hs();
    int32_t best_x = q.best_x;
    int32_t result = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (visit_position(xs[i], ys[i], ws[i], hs[i], static_cast<int32_t>(i), q, best_x, result))
            break;
    return result;
}

size_t overlaps_scalar(const rect_list& list, const rect& u, uint32_t* hits, bool) noexcept {
    size_t count = 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (overlaps(list[i], u)) hits[count++] = static_cast<uint32_t>(i);
    return count;
}

void prune_scalar(piece_list& pieces) noexcept {
    const int32_t *xs = pieces.xs(), *ys = pieces.ys(), *rs = pieces.rs(), *bs = pieces.bs();
    for (size_t i = pieces.size(); i-- > 0;) {
        for (size_t j = pieces.size(); j-- > 0;) {
            if (j != i && xs[j] <= xs[i] && rs[j] >= rs[i] && ys[j] <= ys[i] && bs[j] >= bs[i]) {
                pieces.swap_remove(i);
                break;
            }
        }
    }
}

int32_t neighbour_scalar(const int32_t* xs, const int32_t* ys, const int32_t* ws, const int32_t* hs,
                         size_t n, const rect& m) noexcept {
    const int32_t mr = right(m), mb = bottom(m);
    for (size_t i = 0; i < n; ++i) {
        const int32_t fx = xs[i], fy = ys[i], fw = ws[i], fh = hs[i];
        const bool side = (fx == mr || wrap_add(fx, fw) == m.x) && fy == m.y && fh == m.h;
        const bool stack = (fy == mb || wrap_add(fy, fh) == m.y) && fx == m.x && fw == m.w;
        if (side || stack) return static_cast<int32_t>(i);
    }
    return -1;
}

#if TARVO_SCAN_X86

// For each 8-bit mask: the positions of its set bits, one per byte from the
// lowest byte up, and their number; lets a scan list the lanes that passed
// without a branch on each.
struct lane_table {
    uint64_t lanes[256];
    uint8_t count[256];
};
constexpr lane_table make_lane_table() {
    lane_table t{};
    for (uint32_t m = 0; m < 256; ++m) {
        uint64_t packed = 0;
        uint8_t c = 0;
        for (uint32_t k = 0; k < 8; ++k)
            if ((m >> k) & 1) packed |= uint64_t{k} << (8 * c++);
        t.lanes[m] = packed;
        t.count[m] = c;
    }
    return t;
}
constexpr lane_table passed_lanes = make_lane_table();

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
#include "rectpack/free_scan_kernels.inc"

#if TARVO_SCAN_AVX2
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
#include "rectpack/free_scan_kernels.inc"
#endif

#endif

// The bounds of one group of eight entries: smallest x and y, largest
// wrapped right and bottom edge, largest w, h and min(w, h), and the bands
// they reach.
inline void bounds_one(const int32_t* xs, const int32_t* ys, const int32_t* ws, const int32_t* hs,
                       int band_shift, int32_t* out, size_t stride) noexcept {
    int32_t min_x = INT32_MAX, min_y = INT32_MAX, max_r = INT32_MIN, max_b = INT32_MIN;
    int32_t max_w = INT32_MIN, max_h = INT32_MIN, max_short = INT32_MIN;
    uint32_t bands = 0;
    for (size_t k = 0; k < group; ++k) {
        bands |= band_mask(ys[k], wrap_add(ys[k], hs[k]), band_shift);
        min_x = std::min(min_x, xs[k]);
        min_y = std::min(min_y, ys[k]);
        max_r = std::max(max_r, wrap_add(xs[k], ws[k]));
        max_b = std::max(max_b, wrap_add(ys[k], hs[k]));
        max_w = std::max(max_w, ws[k]);
        max_h = std::max(max_h, hs[k]);
        max_short = std::max(max_short, std::min(ws[k], hs[k]));
    }
    const int32_t values[] = {min_x, min_y, max_r,     max_b,
                              max_w, max_h, max_short, static_cast<int32_t>(bands)};
    for (size_t k = 0; k < 8; ++k) out[k * stride] = values[k];
}
// The bounds of each listed group, by one of the forms above (AVX2 keeps its
// own loop: its form inlines only into code built for that set).
template <void (*one)(const int32_t*, const int32_t*, const int32_t*, const int32_t*, int, int32_t*,
                      size_t) noexcept>
void bounds_of_groups(const int32_t* xs, const int32_t* ys, const int32_t* ws, const int32_t* hs,
                      int band_shift, const uint32_t* groups, size_t count, int32_t* out,
                      size_t stride) noexcept {
    for (size_t k = 0; k < count; ++k) {
        const size_t g = groups[k], base = g * group;
        one(xs + base, ys + base, ws + base, hs + base, band_shift, out + g, stride);
    }
}

#if TARVO_SCAN_X86
// The first seven bounds of a group from the lanes of a vector reduction:
// bound k in lane at[k], the smallest x and y (bounds 0 and 1) reduced as
// the largest of their complements.
inline void write_bounds(const int32_t* lanes, const uint8_t (&at)[7], int32_t* out,
                         size_t stride) noexcept {
    for (size_t k = 0; k < 7; ++k) out[k * stride] = k < 2 ? ~lanes[at[k]] : lanes[at[k]];
}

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
#endif

#if TARVO_SCAN_AVX2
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
#endif

using bounds_fn = void (*)(const int32_t*, const int32_t*, const int32_t*, const int32_t*, int,
                           const uint32_t*, size_t, int32_t*, size_t);
using position_fn = int32_t (*)(const rect_list&, const position_query&);
using overlaps_fn = size_t (*)(const rect_list&, const rect&, uint32_t*, bool);
using prune_fn = void (*)(piece_list&);
using neighbour_fn = int32_t (*)(const int32_t*, const int32_t*, const int32_t*, const int32_t*,
                                 size_t, const rect&);

struct kernels {
    position_fn position;
    overlaps_fn overlaps;
    neighbour_fn neighbour;
    prune_fn prune;
    bounds_fn bounds;
    const char* name;
};

const kernels scalar_kernels = {
    position_scalar, overlaps_scalar, neighbour_scalar, prune_scalar, bounds_of_groups<bounds_one>,
    "scalar"};
#if TARVO_SCAN_X86
const kernels sse2_kernels = {
    position_sse2, overlaps_sse2, neighbour_sse2, prune_sse2, bounds_of_groups<bounds_one_sse2>,
    "sse2"};
#endif
#if TARVO_SCAN_AVX2
const kernels avx2_kernels = {position_avx2, overlaps_avx2, neighbour_avx2,
                              prune_avx2,    bounds_avx2,   "avx2"};

bool have_avx2() noexcept {
    // Runs from a static constructor, possibly before the runtime's own
    // processor detection.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

kernels best_kernels() noexcept {
#if TARVO_SCAN_AVX2
    if (have_avx2()) return avx2_kernels;
#endif
#if TARVO_SCAN_X86
    return sse2_kernels;
#else
    return scalar_kernels;
#endif
}

// Chosen during static initialisation, before any packer exists.
kernels active = best_kernels();

}  // namespace

int32_t scan_position(const rect_list& list, const position_query& q) noexcept {
    return active.position(list, q);
}

size_t scan_overlaps(const rect_list& list, const rect& region, uint32_t* hits,
                     bool by_groups) noexcept {
    return active.overlaps(list, region, hits, by_groups);
}

int32_t scan_neighbour(const rect_list& list, const rect& m) noexcept {
    return active.neighbour(list.xs(), list.ys(), list.ws(), list.hs(), list.size(), m);
}

void group_bounds(const int32_t* xs, const int32_t* ys, const int32_t* ws, const int32_t* hs,
                  int band_shift, const uint32_t* groups, size_t count, int32_t* out,
                  size_t stride) noexcept {
    active.bounds(xs, ys, ws, hs, band_shift, groups, count, out, stride);
}

void prune_pieces(piece_list& pieces) noexcept {
    // A cut's two pieces or a few tight ones cost less than a vector's setup.
    if (pieces.size() <= 4)
        prune_scalar(pieces);
    else
        active.prune(pieces);
}

size_t find_equal(const rect* rects, size_t n, const rect& b) noexcept {
    size_t i = 0;
#if TARVO_SCAN_X86
    // A rect is one 16-byte compare.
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
#else
    for (; i < n; ++i)
        if (equal(rects[i], b)) return i;
#endif
    return n;
}

const char* scan_kernel_name() noexcept { return active.name; }

bool use_scan_kernel(const char* name) noexcept {
    const std::string_view wanted = name ? name : "";
    if (wanted == "best") {
        active = best_kernels();
        return true;
    }
    if (wanted == "scalar") {
        active = scalar_kernels;
        return true;
    }
#if TARVO_SCAN_X86
    if (wanted == "sse2") {
        active = sse2_kernels;
        return true;
    }
#endif
#if TARVO_SCAN_AVX2
    if (wanted == "avx2" && have_avx2()) {
        active = avx2_kernels;
        return true;
    }
#endif
    return false;
}

}  // namespace tarvo::rectpack

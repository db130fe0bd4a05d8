// The x86 kernel sets of the free-list scans: SSE2, part of every x86-64
// processor, and AVX2, chosen at run time where the processor has it. Each
// set's file defines the template's vector operations and includes
// free_scan_kernels.inc; dispatch.cpp picks among them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rectpack/scan_kernels.h"

// GCC for Windows cannot align the stack to 32 bytes for spilled 256-bit
// values, so AVX2 code built there may fault unless the build has the
// assembler write aligned vector moves as unaligned ones.
#if !defined(_WIN32) || defined(TARVO_UNALIGNED_VECTOR_MOVES)
#define TARVO_SCAN_AVX2 1
#endif

namespace tarvo::rectpack {

extern const kernels sse2_kernels;
// Null where the build leaves the AVX2 set out.
extern const kernels* const avx2_kernels;

// find_equal for both sets.
size_t find_equal_sse2(const rect* rects, size_t n, const rect& b) noexcept;

// The first seven bounds of a group from the lanes of a vector reduction:
// bound k in lane at[k], the smallest x and y (bounds 0 and 1) reduced as
// the largest of their complements.
inline void write_bounds(const int32_t* lanes, const uint8_t (&at)[7], int32_t* out,
                         size_t stride) noexcept {
    for (size_t k = 0; k < 7; ++k) out[k * stride] = k < 2 ? ~lanes[at[k]] : lanes[at[k]];
}

}  // namespace tarvo::rectpack

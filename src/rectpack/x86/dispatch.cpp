// Which x86 kernel set the scans use: AVX2 where the processor and the
// build have it, SSE2 otherwise.
#include "rectpack/scan_kernels.h"

#if TARVO_SCAN_X86
#include "rectpack/x86/x86_kernels.h"

namespace tarvo::rectpack {
namespace {

bool have_avx2() noexcept {
    if (avx2_kernels == nullptr) return false;
    // Runs from a static constructor, possibly before the runtime's own
    // processor detection.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace

const kernels* vector_kernels(std::string_view name) noexcept {
    if (name == "best") return have_avx2() ? avx2_kernels : &sse2_kernels;
    if (name == "sse2") return &sse2_kernels;
    if (name == "avx2" && have_avx2()) return avx2_kernels;
    return nullptr;
}

}  // namespace tarvo::rectpack
#endif

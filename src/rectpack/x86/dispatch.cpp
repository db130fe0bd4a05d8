// Which x86 kernel set the scans use: AVX2 where the processor, the system
// and the build have it, SSE2 otherwise.
#include "rectpack/scan_kernels.h"

#if TARVO_SCAN_X86
#include <cpuid.h>

#include <cstdint>

#include "rectpack/x86/x86_kernels.h"

namespace tarvo::rectpack {
namespace {

// The processor is asked directly rather than through
// __builtin_cpu_supports: that needs the compiler runtime's processor
// model, which some runtimes lack (macOS builds fail to link) or leave
// unfilled (every answer false).
bool processor_runs_avx2() noexcept {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(1, 0, eax, ebx, ecx, edx);
    const unsigned osxsave = 1u << 27, avx = 1u << 28;
    if ((ecx & (osxsave | avx)) != (osxsave | avx)) return false;
    // The system must save the 256-bit registers on a switch (XCR0's SSE
    // and AVX state bits), or their upper halves are lost.
    unsigned xcr0_low = 0, xcr0_high = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 0x6u) != 0x6u) return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & (1u << 5)) != 0;
}

bool have_avx2() noexcept { return avx2_kernels != nullptr && processor_runs_avx2(); }

}  // namespace

const kernels* vector_kernels(std::string_view name) noexcept {
    if (name == "best") return have_avx2() ? avx2_kernels : &sse2_kernels;
    if (name == "sse2") return &sse2_kernels;
    if (name == "avx2" && have_avx2()) return avx2_kernels;
    return nullptr;
}

}  // namespace tarvo::rectpack
#endif

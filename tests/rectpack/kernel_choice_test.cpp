// The scan kernels chosen at load are the widest the processor runs, in
// every build, the Windows DLL included: a build that quietly kept narrower
// kernels would pass every other test, only slower.
#include <gtest/gtest.h>

#include "rectpack/free_scan.h"

namespace rp = tarvo::rectpack;

TEST(scan_kernels, start_with_the_widest_the_processor_runs) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    EXPECT_STREQ(rp::scan_kernel_name(), __builtin_cpu_supports("avx2") ? "avx2" : "sse2");
#else
    EXPECT_STREQ(rp::scan_kernel_name(), "scalar");
#endif
}

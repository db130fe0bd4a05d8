// The scan kernels chosen at load are the widest the processor runs, in
// every build, the Windows DLL included: a build that quietly kept narrower
// kernels would pass every other test, only slower.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rectpack/free_scan.h"
#include "rectpack/helpers.h"
#include "rectpack/rect_list.h"
#include "support/platform_limits.h"

namespace rp = tarvo::rectpack;

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
// Whether this machine runs AVX2, asked of someone other than the library:
// Linux's own list of the processor's usable features (which leaves AVX2
// out when the system does not save its registers), elsewhere the compiler
// runtime (some runtimes on Linux answer false throughout).
bool machine_runs_avx2() {
#ifdef __linux__
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream flags(line);
        for (std::string flag; flags >> flag;)
            if (flag == "avx2") return true;
        return false;
    }
    ADD_FAILURE() << "no flags line in /proc/cpuinfo";
    return false;
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#endif
}
#endif

TEST(ScanKernels, StartWithTheWidestTheProcessorRuns) {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
    EXPECT_STREQ(rp::scan_kernel_name(), machine_runs_avx2() ? "avx2" : "sse2");
#else
    EXPECT_STREQ(rp::scan_kernel_name(), "scalar");
#endif
}

// The bounds of a group decide which groups the scans skip: a kernel whose
// bounds were tighter than the entries' would skip a candidate, and only
// some layouts would show it. Every kernel gives the plain loop's values,
// extreme and wrapping coordinates and every band shift included.
TEST(ScanKernels, GroupBoundsAgreeWithThePlainLoop) {
    std::mt19937 rng(5);
    const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1,       0, 1, 31,
                                32,        INT32_MAX - 1, INT32_MAX};
    auto value = [&](int32_t lo, int32_t hi) {
        if (rng() % 8 == 0) return extremes[rng() % (sizeof extremes / sizeof extremes[0])];
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    constexpr size_t groups = 64, entries = groups * rp::rect_list::group;
    std::vector<int32_t> xs(entries), ys(entries), ws(entries), hs(entries);
    std::vector<uint32_t> listed(groups);
    for (uint32_t g = 0; g < groups; ++g) listed[g] = g;
    for (int round = 0; round < 200; ++round) {
        for (size_t i = 0; i < entries; ++i) {
            xs[i] = value(-100, 20000);
            ys[i] = value(-100, 20000);
            ws[i] = value(0, 5000);
            hs[i] = value(0, 5000);
        }
        const int band_shift = static_cast<int>(rng() % 32);
        std::vector<int32_t> expected(8 * groups), got(8 * groups);
        ASSERT_TRUE(rp::use_scan_kernel("scalar"));
        rp::group_bounds(xs.data(), ys.data(), ws.data(), hs.data(), band_shift, listed.data(),
                         groups, expected.data(), groups);
        for (const char* kernel : {"sse2", "avx2"}) {
            if (!rp::use_scan_kernel(kernel)) continue;
            std::fill(got.begin(), got.end(), 0);
            rp::group_bounds(xs.data(), ys.data(), ws.data(), hs.data(), band_shift, listed.data(),
                             groups, got.data(), groups);
            EXPECT_EQ(got, expected) << kernel << " round " << round;
        }
        rp::use_scan_kernel("best");
    }
}

// The kernels are switched while other threads pack: every set gives the
// same placements, so each pack matches the one made before, and (under
// TSan) the switch races with nothing.
TEST(ScanKernels, SwitchingWhileOtherThreadsPackChangesNoPlacement) {
    TARVO_SKIP_WITHOUT_THREADS();
    std::mt19937 rng(11);
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (int i = 0; i < 300; ++i)
        sizes.emplace_back(static_cast<int32_t>(2 + rng() % 30),
                           static_cast<int32_t>(2 + rng() % 30));
    auto pack_once = [&sizes] {
        rectpack_test::packer_handle packer(512, 512, 1);
        std::vector<pack_item> items = rectpack_test::items_from(sizes);
        rectpack_test::pack(packer.get(), items);
        return items;
    };
    const std::vector<pack_item> expected = pack_once();
    std::atomic<int> differing{0}, done{0};
    std::vector<std::thread> packers;
    for (int t = 0; t < 2; ++t) {
        packers.emplace_back([&] {
            for (int round = 0; round < 10; ++round)
                if (pack_once() != expected) ++differing;
            ++done;
        });
    }
    const char* names[] = {"scalar", "sse2", "avx2", "best"};
    for (int i = 0; done < 2; ++i) rp::use_scan_kernel(names[i % 4]);
    for (std::thread& t : packers) t.join();
    rp::use_scan_kernel("best");
    EXPECT_EQ(differing.load(), 0);
}

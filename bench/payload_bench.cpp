// pb_buf_compress / pb_buf_uncompress beside zlib's one-shot calls on the
// same text-like data. Every side pays for fresh memory as a call that hands
// memory over must; the "touched" variants write into memory already faulted
// in, which is the limit.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/scoped_mem_buf.h"
#include "tarvo/tarvo.h"

namespace {

std::vector<uint8_t> text_like(size_t n) {
    static const char* words[] = {"the ", "atlas ", "of ",      "block ", "page ",  "asset ",
                                  "and ", "unity ", "texture ", "game ",  "level ", "player ",
                                  "\n",   "score ", "42 ",      "sprite "};
    std::mt19937 rng(12345);
    std::vector<uint8_t> out;
    out.reserve(n + 16);
    while (out.size() < n) {
        const char* w = words[rng() % 16];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(n);
    return out;
}

struct corpus {
    std::vector<uint8_t> plain;
    std::vector<uint8_t> packed;
};

const corpus& data_of(size_t n) {
    static corpus small, large;
    corpus& c = n <= (1u << 20) ? small : large;
    if (c.plain.size() != n) {
        c.plain = text_like(n);
        uLongf bound = compressBound(static_cast<uLong>(n));
        c.packed.resize(bound);
        compress2(c.packed.data(), &bound, c.plain.data(), static_cast<uLong>(n), 6);
        c.packed.resize(bound);
    }
    return c;
}

void BM_pb_buf_uncompress(benchmark::State& state) {
    const corpus& c = data_of(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        tarvo::scoped_mem_buf out;
        int32_t rc =
            pb_buf_uncompress(out.get(), mem_slice_buf(c.packed.data(), c.packed.size()), nullptr);
        if (rc != 0 || out.size() != c.plain.size()) state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

void BM_zlib_uncompress_fresh(benchmark::State& state) {
    const corpus& c = data_of(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto* out = static_cast<Bytef*>(std::malloc(c.plain.size()));
        uLongf length = static_cast<uLongf>(c.plain.size());
        if (uncompress(out, &length, c.packed.data(), static_cast<uLong>(c.packed.size())) != Z_OK)
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

void BM_zlib_uncompress_touched(benchmark::State& state) {
    const corpus& c = data_of(static_cast<size_t>(state.range(0)));
    std::vector<Bytef> out(c.plain.size());
    for (auto _ : state) {
        uLongf length = static_cast<uLongf>(out.size());
        if (uncompress(out.data(), &length, c.packed.data(), static_cast<uLong>(c.packed.size())) !=
            Z_OK)
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

void BM_pb_buf_compress(benchmark::State& state) {
    const corpus& c = data_of(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        tarvo::scoped_mem_buf out;
        if (pb_buf_compress(out.get(), mem_slice_buf(c.plain.data(), c.plain.size()), 6, nullptr) !=
            0)
            state.SkipWithError("compress failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

void BM_zlib_compress2_fresh(benchmark::State& state) {
    const corpus& c = data_of(static_cast<size_t>(state.range(0)));
    const uLong bound = compressBound(static_cast<uLong>(c.plain.size()));
    for (auto _ : state) {
        auto* out = static_cast<Bytef*>(std::malloc(bound));
        uLongf length = bound;
        if (compress2(out, &length, c.plain.data(), static_cast<uLong>(c.plain.size()), 6) != Z_OK)
            state.SkipWithError("compress2 failed");
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

void BM_zlib_compress2_touched(benchmark::State& state) {
    const corpus& c = data_of(static_cast<size_t>(state.range(0)));
    std::vector<Bytef> out(compressBound(static_cast<uLong>(c.plain.size())));
    for (auto _ : state) {
        uLongf length = static_cast<uLongf>(out.size());
        if (compress2(out.data(), &length, c.plain.data(), static_cast<uLong>(c.plain.size()), 6) !=
            Z_OK)
            state.SkipWithError("compress2 failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

constexpr int64_t one_mib = 1 << 20;
constexpr int64_t sixty_four_mib = 64 << 20;

// Interleaved per size so that each pair runs close together in time.
#define PAYLOAD_CASES(size)                                                                        \
    BENCHMARK(BM_pb_buf_uncompress)->Arg(size)->Unit(benchmark::kMillisecond);                     \
    BENCHMARK(BM_zlib_uncompress_fresh)->Arg(size)->Unit(benchmark::kMillisecond);                 \
    BENCHMARK(BM_zlib_uncompress_touched)->Arg(size)->Unit(benchmark::kMillisecond);               \
    BENCHMARK(BM_pb_buf_compress)->Arg(size)->Unit(benchmark::kMillisecond);                       \
    BENCHMARK(BM_zlib_compress2_fresh)->Arg(size)->Unit(benchmark::kMillisecond);                  \
    BENCHMARK(BM_zlib_compress2_touched)->Arg(size)->Unit(benchmark::kMillisecond)

PAYLOAD_CASES(one_mib);
PAYLOAD_CASES(sixty_four_mib);

}  // namespace

BENCHMARK_MAIN();

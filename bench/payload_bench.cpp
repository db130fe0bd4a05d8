// pb_buf_compress / pb_buf_uncompress beside zlib's one-shot calls on the
// same text-like data. Every side pays for fresh memory as a call that hands
// memory over must; the "touched" variants write into memory already faulted
// in, which is the limit.
//
// After them, side by side in rounds of one call each (--rounds=N, default
// 15; 0 skips them): the three decompressing exports (pb_buf_uncompress,
// cpp_unzip, cpp_read_uncompress_file) against libdeflate's one call into
// huge-page memory (Debian's shared libdeflate where it is installed, and
// the library's own build of it), on 32 MiB of English-like text, JSON and
// binary game data, with the ratios beside their limit; the exit status is 1
// when one is over. --peak prints what one call of each export adds to the process's
// peak resident memory (Linux).
#include <benchmark/benchmark.h>
#include <zlib.h>
#if defined(TARVO_USE_LIBDEFLATE)
#include <libdeflate.h>
#endif
#if !defined(_WIN32)
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/scoped_mem_buf.h"
#include "tarvo/tarvo.h"

namespace {

// Times compression and decompression on generated data in two stages. Google Benchmark cases draw
// their input from a cache of plain and packed buffers. After them, three larger data sets are
// generated, packed with zlib, written to a temporary directory and handed either to the
// round-by-round comparison or to the peak memory report. Both of those walk one table of exports,
// whose wrappers end the process when a call fails. Inputs must be built before anything is timed,
// and the comparison relies on the first libdeflate's touched and fresh calls being first in its
// call list, since their medians are the divisors.
std::vector<uint8_t> text_like(size_t n) {
    static const char* words[] = {"the ", "atlas ", "of ",      "block ", "page ",  "asset ",
                                  "and ", "unity ", "texture ", "game ",  "level ", "player ",
                                  "\n",   "score ", "42 ",      "sprite "};
    // The fixed seed gives the same bytes on each run, so timings from separate runs compare like
    // with like.
    std::mt19937 rng(12345);
    std::vector<uint8_t> out;
    // The longest word has 8 bytes and the loop stops at n or more, so the overshoot is at most 7
    // bytes and the buffer never regrows.
    out.reserve(n + 16);
    while (out.size() < n) {
        const char* w = words[rng() % 16];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(n);
    return out;
}

// A plain buffer and its zlib form; data_of keeps the two in step by rebuilding both together.
struct corpus {
    std::vector<uint8_t> plain;
    std::vector<uint8_t> packed;
};

// Returns cached data, so repeated runs of a benchmark don't regenerate it. Sizes up to and
// including 1 MiB share one slot and larger ones the other; asking for another size in the same
// slot rebuilds it in place, which changes what earlier references see.
const corpus& data_of(size_t n) {
    static corpus small, large;
    corpus& c = n <= (1u << 20) ? small : large;
    if (c.plain.size() != n) {
        c.plain = text_like(n);
        // In and out: compress2 reads the capacity here and leaves the packed length, which the
        // second resize trims to.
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
        // Declared inside the loop, so making and destroying the output holder is timed, just as
        // malloc and free are in the zlib counterpart.
        tarvo::scoped_mem_buf out;
        int32_t rc =
            pb_buf_uncompress(out.get(), mem_slice_buf(c.packed.data(), c.packed.size()), nullptr);
        if (rc != 0 || out.size() != c.plain.size()) state.SkipWithError("uncompress failed");
        // Makes the pointer count as used, so the optimizer can't drop the work behind it.
        benchmark::DoNotOptimize(out.data());
    }
    // Counts plain bytes, not packed ones, in the compressing cases too, so every case reports
    // throughput on the same scale.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

void BM_zlib_uncompress_fresh(benchmark::State& state) {
    const corpus& c = data_of(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto* out = static_cast<Bytef*>(std::malloc(c.plain.size()));
        // Set again on each pass, because uncompress overwrites the capacity with the length it
        // produced.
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
    // The vector zero-fills itself, so its pages are already written before the timed loop starts.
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
    // compressBound is zlib's worst case for this input length; with less room compress2 could end
    // in Z_BUF_ERROR on data that packs badly.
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
    // Allocated and zeroed once outside the loop, so the iterations pay for compression but not
    // for first touches of the output.
    std::vector<Bytef> out(compressBound(static_cast<uLong>(c.plain.size())));
    for (auto _ : state) {
        // The full capacity again, not the packed length that the previous pass left in it.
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

// Exactly 1 << 20, which data_of still puts in its small slot; the 64 MiB cases use the other, so
// neither evicts the other.
PAYLOAD_CASES(one_mib);
PAYLOAD_CASES(sixty_four_mib);

// ---- side by side against libdeflate -----------------------------------------

constexpr size_t set_size = size_t{32} << 20;
// The highest accepted ratio of an export's median to the base median: with a base of 10 ms, an
// export may take about 12 ms.
constexpr double limit = 1.2;

// A xorshift step that advances the caller's state and returns it. The state must start non-zero,
// since zero maps to zero forever; each generator seeds its own, so one data set doesn't affect
// another.
uint64_t next(uint64_t& x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

// The dictionary's words in a fixed shuffle, drawn with a Zipf-like skew,
// in sentences and paragraphs: compresses about as English prose does.
std::vector<uint8_t> english(size_t n) {
    std::vector<std::string> words;
    std::ifstream dict("/usr/share/dict/words");
    for (std::string w; std::getline(dict, w);) {
        // Words with an apostrophe are left out, as are empty lines.
        if (!w.empty() && w.find('\'') == std::string::npos) words.push_back(w);
    }
    // Stands in for a missing or short word list. 10007 is prime, so the 5000 numbers are all
    // different: 0, 7919, 5831 and so on.
    if (words.size() < 1000) {
        for (int i = 0; i < 5000; ++i) words.push_back("word" + std::to_string(i * 7919 % 10007));
    }
    std::mt19937 rng(7);
    // Shuffled so that a word's rank doesn't follow its place in the alphabet; otherwise the
    // frequent words would all begin alike.
    std::shuffle(words.begin(), words.end(), rng);
    words.resize(std::min<size_t>(words.size(), 20000));
    std::string out;
    out.reserve(n + 64);
    uint64_t x = 0x2545F4914F6CDD1Du;
    bool start = true;
    while (out.size() < n) {
        // Rank ~ exp of a uniform: frequent words far more often than rare.
        const double u = static_cast<double>(next(x) % 1000000) / 1000000.0;
        // With 20000 words, u = 0 gives exp(0) - 1 = rank 0, and u = 0.5 gives the root of 20000,
        // about 141, so rank 140. Half of the draws thus come from the first 141 or so words. The
        // min keeps rounding near the top inside the vector.
        const size_t rank = std::min(words.size() - 1,
                                     static_cast<size_t>(std::exp(u * std::log(words.size()))) - 1);
        std::string w = words[rank];
        // The cast to unsigned char matters: toupper is undefined for negative values, which a
        // plain char can hold for non-ASCII bytes.
        if (start) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
        out += w;
        start = false;
        // Of 100 equally likely values, 8 end the sentence, one of those also the paragraph, 6
        // give a comma and 86 a plain space.
        const uint64_t r = next(x) % 100;
        if (r < 8) {
            out += ". ";
            start = true;
            if (r < 1) out += "\n\n";
        } else if (r < 14) {
            out += ", ";
        } else {
            out += ' ';
        }
    }
    // Cuts to the exact size, perhaps in the middle of a word.
    out.resize(n);
    return std::vector<uint8_t>(out.begin(), out.end());
}

// An array of level objects as a game's tools export them.
std::vector<uint8_t> json(size_t n) {
    static const char* const kinds[] = {"crate", "enemy", "door", "light", "spawn", "pickup"};
    static const char* const tags[] = {"static", "breakable", "red", "blue", "boss", "hidden"};
    std::string out = "[\n";
    uint64_t x = 0x9E3779B97F4A7C15u;
    char line[512];
    for (int id = 0; out.size() < n; ++id) {
        // Whole hundredths from -1000.00 to 999.99, so the two printed decimals lose nothing; the
        // height below runs from 0.00 to 199.99.
        const double px = static_cast<double>(next(x) % 200000) / 100.0 - 1000.0;
        const double py = static_cast<double>(next(x) % 20000) / 100.0;
        const double pz = static_cast<double>(next(x) % 200000) / 100.0 - 1000.0;
        std::snprintf(line, sizeof line,
                      "  {\"id\": %d, \"kind\": \"%s\", \"name\": \"%s_%d\", \"position\": [%.2f, "
                      "%.2f, %.2f], \"rotation\": %d, \"health\": %d, \"tags\": [\"%s\", \"%s\"], "
                      "\"active\": %s},\n",
                      id, kinds[next(x) % 6], kinds[next(x) % 6], id % 977, px, py, pz,
                      static_cast<int>(next(x) % 360), static_cast<int>(next(x) % 5) * 25,
                      tags[next(x) % 6], tags[next(x) % 6], next(x) % 4 != 0 ? "true" : "false");
        out += line;
    }
    // The cut can fall inside an object and no closing bracket follows: this is input for
    // compressors, not for a JSON parser.
    out.resize(n);
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Blocks of a mesh (float positions, normals and UVs on a smooth surface,
// 16-bit indices) between blocks of noisy texels.
std::vector<uint8_t> binary(size_t n) {
    std::vector<uint8_t> out;
    out.reserve(n + 65536);
    uint64_t x = 0xD1B54A32D192ED03u;
    // One pass adds 131072 bytes of vertices, 47628 of indices and 65536 of texels. The mesh is
    // the same each time, but its copies lie 244236 bytes apart, beyond deflate's 32 KiB window,
    // so a copy can't be packed as a match to the one before.
    while (out.size() < n) {
        for (int v = 0; v < 4096; ++v) {
            // A 64 by 64 grid: column v % 64, row v / 64. Dividing by 63 makes the last column and
            // row land on 1.0.
            const float u = static_cast<float>(v % 64) / 63.0f;
            const float w = static_cast<float>(v / 64) / 63.0f;
            const float vertex[8] = {
                u * 10.0f, std::sin(u * 6.0f) * std::cos(w * 4.0f), w * 10.0f, 0.0f, 1.0f, 0.0f, u,
                w};
            const auto* b = reinterpret_cast<const uint8_t*>(vertex);
            out.insert(out.end(), b, b + sizeof vertex);
        }
        for (int q = 0; q < 63 * 63; ++q) {
            // Maps a quad to its top-left vertex, skipping the last column, which has no right
            // neighbour: q = 62 gives 62, q = 63 gives 64. The last quad, 3968, gives 4030, and
            // 4030 + 65 = 4095 is the last vertex.
            const uint16_t i0 = static_cast<uint16_t>(q / 63 * 64 + q % 63);
            const uint16_t idx[6] = {i0,
                                     static_cast<uint16_t>(i0 + 1),
                                     static_cast<uint16_t>(i0 + 64),
                                     static_cast<uint16_t>(i0 + 1),
                                     static_cast<uint16_t>(i0 + 65),
                                     static_cast<uint16_t>(i0 + 64)};
            const auto* b = reinterpret_cast<const uint8_t*>(idx);
            out.insert(out.end(), b, b + sizeof idx);
        }
        uint8_t texel[4] = {0, 0, 0, 255};
        for (int t = 0; t < 16384; ++t) {
            const uint64_t r = next(x);
            for (int c = 0; c < 3; ++c) {
                // A random walk: each colour channel moves by -4 to 4 from the previous texel,
                // using its own byte of r, and wraps modulo 256. The fourth byte stays 255.
                texel[c] =
                    static_cast<uint8_t>(texel[c] + static_cast<int>((r >> (8 * c)) % 9) - 4);
            }
            out.insert(out.end(), texel, texel + 4);
        }
    }
    out.resize(n);
    return out;
}

// Packs at level 6, as the Google Benchmark cases do, and aborts on failure because every later
// measurement needs a valid payload.
std::vector<uint8_t> zlib_payload(const std::vector<uint8_t>& plain) {
    uLongf bound = compressBound(static_cast<uLong>(plain.size()));
    std::vector<uint8_t> packed(bound);
    if (compress2(packed.data(), &bound, plain.data(), static_cast<uLong>(plain.size()), 6) != Z_OK)
        std::abort();
    packed.resize(bound);
    return packed;
}

// One input in all the forms the exports take. The path may stay empty where only the in-memory
// payload is used, as in the size sweep of peaks.
struct data_set {
    const char* name;
    std::vector<uint8_t> plain;
    std::vector<uint8_t> packed;
    std::string path;  // the payload as a file, for the read
};

// Fresh memory with huge-page advice where the system has it.
uint8_t* huge_block(size_t size) {
#if defined(MADV_HUGEPAGE)
    // Anonymous pages are supplied zeroed at first touch, so whoever writes to a new block first
    // pays for the faults.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    // Only advice: the result is ignored, and the block works with ordinary pages too.
    madvise(p, size, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(p);
#else
    return static_cast<uint8_t*>(std::malloc(size));
#endif
}
// Takes the size given to huge_block, which munmap needs, and must use the same branch as the
// allocation.
void release_huge(uint8_t* p, size_t size) {
#if defined(MADV_HUGEPAGE)
    munmap(p, size);
#else
    (void)size;
    std::free(p);
#endif
}

// Times the whole callable, including any allocation and release it does, on a clock that never
// steps backwards.
double time_ms(const std::function<void()>& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Takes a copy, since sorting would disturb the caller's samples. Needs at least one value; for an
// even count it picks the upper middle, index 2 of 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Exits with 2, which keeps a failed call apart from the 1 that means a ratio over the limit.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s failed\n", what);
        std::exit(2);
    }
}

// The three exports, each checked against the plain bytes it must return.
void run_pb_buf_uncompress(const data_set& d) {
    tarvo::scoped_mem_buf out;
    check(pb_buf_uncompress(out.get(), mem_slice_buf(d.packed.data(), d.packed.size()), nullptr) ==
                  TARVO_OK &&
              out.size() == d.plain.size(),
          "pb_buf_uncompress");
}
void run_cpp_unzip(const data_set& d) {
    mem_block out{};
    check(cpp_unzip(d.packed.data(), static_cast<int32_t>(d.packed.size()), &out) == TARVO_OK &&
              static_cast<size_t>(out.length) == d.plain.size(),
          "cpp_unzip");
    // The release belongs to the run, so it is timed with the call, and repeated rounds don't pile
    // up output blocks.
    cpp_free_memory(out.data);
}
void run_cpp_read_uncompress_file(const data_set& d) {
    mem_block out{};
    check(cpp_read_uncompress_file(d.path.c_str(), &out) == TARVO_OK &&
              static_cast<size_t>(out.length) == d.plain.size(),
          "cpp_read_uncompress_file");
    cpp_free_memory(out.data);
}

struct contender {
    const char* name;
    void (*run)(const data_set&);
};
// Read by both side_by_side and peaks, so an entry added here appears in both reports, in this
// order.
const contender exports[] = {{"pb_buf_uncompress", run_pb_buf_uncompress},
                             {"cpp_unzip", run_cpp_unzip},
                             {"cpp_read_uncompress_file", run_cpp_read_uncompress_file}};

std::vector<data_set> make_sets(const std::filesystem::path& dir) {
    std::vector<data_set> sets;
    sets.push_back({"English text", english(set_size), {}, {}});
    sets.push_back({"JSON", json(set_size), {}, {}});
    sets.push_back({"binary", binary(set_size), {}, {}});
    for (data_set& d : sets) {
        d.packed = zlib_payload(d.plain);
        // Names the files by the first four characters, Engl.z, JSON.z and bina.z, so a new set's
        // name must differ from the others within those four.
        d.path = (dir / (std::string(d.name).substr(0, 4) + ".z")).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // anything reads it.
        std::ofstream(d.path, std::ios::binary)
            .write(reinterpret_cast<const char*>(d.packed.data()),
                   static_cast<std::streamsize>(d.packed.size()));
    }
    return sets;
}

// One libdeflate to measure against: Debian's shared library as its
// package ships it (loaded at run time, Linux), and the library's own build
// of the same sources, which refuses what zlib refuses.
struct yardstick {
    const char* name;
    void* (*alloc)();
    void (*release)(void*);
    int (*zlib_decompress)(void*, const void*, size_t, void*, size_t, size_t*);
};

std::vector<yardstick> yardsticks() {
    std::vector<yardstick> found;
#if defined(__linux__)
    // RTLD_LOCAL keeps these symbols from serving other libraries' lookups, which matters when a
    // second build has the same names. The handle stays open because the function pointers are
    // used until the comparison ends.
    if (void* so = dlopen("libdeflate.so.0", RTLD_NOW | RTLD_LOCAL)) {
        yardstick y{"Debian's libdeflate.so", nullptr, nullptr, nullptr};
        y.alloc = reinterpret_cast<void* (*)()>(dlsym(so, "libdeflate_alloc_decompressor"));
        y.release = reinterpret_cast<void (*)(void*)>(dlsym(so, "libdeflate_free_decompressor"));
        y.zlib_decompress =
            reinterpret_cast<int (*)(void*, const void*, size_t, void*, size_t, size_t*)>(
                dlsym(so, "libdeflate_zlib_decompress"));
        // A library lacking one of the three symbols is passed over whole.
        if (y.alloc != nullptr && y.release != nullptr && y.zlib_decompress != nullptr)
            found.push_back(y);
    }
#endif
#if defined(TARVO_USE_LIBDEFLATE)
    // Added second, so it becomes the base only where the shared library wasn't found. The lambdas
    // capture nothing, which lets them convert to plain function pointers.
    found.push_back(
        {"libdeflate, ours", [] { return static_cast<void*>(libdeflate_alloc_decompressor()); },
         [](void* d) { libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(d)); },
         [](void* d, const void* in, size_t n, void* out, size_t room, size_t* got) {
             return static_cast<int>(libdeflate_zlib_decompress(
                 static_cast<libdeflate_decompressor*>(d), in, n, out, room, got));
         }});
#endif
    return found;
}

// Returns false when a ratio is over its limit. The base is the first
// yardstick into touched huge-page memory.
bool side_by_side(const std::vector<data_set>& sets, int rounds) {
    const std::vector<yardstick> ys = yardsticks();
    if (ys.empty()) {
        std::printf("\nno libdeflate to measure against: no side-by-side ratios\n");
        // Nothing to compare counts as met, so the exit status stays 0.
        return true;
    }
    std::vector<void*> decompressors;
    // One decompressor per yardstick, at the same index, made before timing and reused by all its
    // calls.
    for (const yardstick& y : ys) decompressors.push_back(y.alloc());
    bool all_met = true;
    std::printf(
        "\nside by side, %d rounds of one call each; ratio = median time / the median of %s "
        "into touched memory; vs fresh = / its median into a fresh block per call (both with "
        "huge-page advice where the system has it: Linux)\n",
        rounds, ys[0].name);
    std::printf("%-13s %6s  %-34s %9s %7s %9s %7s\n", "data", "packed", "contender", "median ms",
                "ratio", "vs fresh", "limit");
    for (const data_set& set : sets) {
        const size_t n = set.plain.size();
        uint8_t* touched = huge_block(n);
        // Writing to the whole block faults its pages in before the first timed call.
        std::memset(touched, 1, n);
        auto into = [&set, n](const yardstick& y, void* d, uint8_t* to) {
            size_t produced = 0;
            // Zero is libdeflate's success code. The output must also have the exact length and
            // match the original bytes.
            check(
                y.zlib_decompress(d, set.packed.data(), set.packed.size(), to, n, &produced) == 0 &&
                    produced == n && std::memcmp(to, set.plain.data(), n) == 0,
                y.name);
        };
        std::vector<std::string> names;
        std::vector<std::function<void()>> calls;
        // Each yardstick adds its touched call, then its fresh one. The order is relied on below:
        // ms[0] and ms[1] are the two baselines.
        for (size_t k = 0; k < ys.size(); ++k) {
            names.push_back(std::string(ys[k].name) + " (touched)");
            // k is captured by value because it changes as the loop goes on; the rest is captured
            // by reference and outlives the calls, which all run within this pass over the sets.
            calls.push_back([&, k] { into(ys[k], decompressors[k], touched); });
            names.push_back(std::string(ys[k].name) + " (fresh)");
            calls.push_back([&, k] {
                uint8_t* fresh = huge_block(n);
                into(ys[k], decompressors[k], fresh);
                release_huge(fresh, n);
            });
        }
        // Twice the number of yardsticks, so 2 or 4; rows from this index on are held to the
        // limit.
        const size_t first_export = calls.size();
        for (const contender& c : exports) {
            names.push_back(c.name);
            calls.push_back([&set, &c] { c.run(set); });
        }
        std::vector<std::vector<double>> ms(calls.size());
        for (auto& call : calls) call();  // warm-up
        for (int r = 0; r < rounds; ++r) {
            // A different first contender each round: no side always runs
            // right after the same one.
            for (size_t k = 0; k < calls.size(); ++k) {
                // With five calls, round 0 runs 0 1 2 3 4 and round 1 runs 1 2 3 4 0. Each call
                // runs once a round, and its sample is stored under its own index whatever its
                // turn.
                const size_t i = (k + static_cast<size_t>(r)) % calls.size();
                ms[i].push_back(time_ms(calls[i]));
            }
        }
        // The touched calls hold a reference to this block, so none may run after this point.
        release_huge(touched, n);
        const double base = median(ms[0]);
        const double fresh = median(ms[1]);
        for (size_t i = 0; i < calls.size(); ++i) {
            const double m = median(ms[i]);
            char packed[16] = "";
            if (i == 0) {
                std::snprintf(packed, sizeof packed, "%.2f:1",
                              static_cast<double>(n) / static_cast<double>(set.packed.size()));
            }
            std::printf("%-13s %6s  %-34s %9.2f %7.2f %9.2f", i == 0 ? set.name : "", packed,
                        names[i].c_str(), m, m / base, m / fresh);
            if (i >= first_export) {
                // Compares the unrounded ratio, so 1.204 prints as 1.20 and is still marked OVER.
                const bool met = m / base <= limit;
                all_met = all_met && met;
                std::printf("  <= %.1f%s", limit, met ? "" : "  OVER");
            }
            std::printf("\n");
        }
    }
    for (size_t k = 0; k < ys.size(); ++k) ys[k].release(decompressors[k]);
    return all_met;
}

#if defined(__linux__)
// The process's resident memory: now, or at its peak since the last reset.
long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // Field names are passed with their colon. stol skips the blanks before the number and
        // stops at the unit, so a line such as "VmRSS:   2048 kB" gives 2048. Without a matching
        // line the result is -1.
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    }
    return -1;
}

void peaks(const std::vector<data_set>& sets) {
    std::printf("\npeak resident memory one call adds (MiB; output %zu MiB)\n", set_size >> 20);
    for (const data_set& set : sets) {
        for (const contender& c : exports) {
            c.run(set);  // caches, and the file in the page cache
            std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak
            // Read after the reset and just before the call, so the later peak minus this value is
            // what the call added, in KiB; dividing by 1024 gives MiB.
            const long before = status_kib("VmRSS:");
            c.run(set);
            const long peak = status_kib("VmHWM:");
            std::printf("%-13s %-26s %8.1f\n", set.name, c.name,
                        static_cast<double>(peak - before) / 1024.0);
        }
    }
    std::printf("\npb_buf_uncompress of English text by output size (MiB added at the peak)\n");
    for (size_t kib : {64, 1024, 3072, 6144, 20000}) {
        data_set d{"", english(kib << 10), {}, {}};
        d.packed = zlib_payload(d.plain);
        // An untimed first run, so memory that the process keeps from it is already in the
        // starting figure.
        run_pb_buf_uncompress(d);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = status_kib("VmRSS:");
        run_pb_buf_uncompress(d);
        std::printf("%8.2f MiB out %8.2f\n", static_cast<double>(kib) / 1024.0,
                    static_cast<double>(status_kib("VmHWM:") - before) / 1024.0);
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    bool peak = false;
    bool google = true;
    std::vector<char*> rest;
    // Starts at 0 because benchmark::Initialize expects the program name first. Options not
    // handled here are passed on to it.
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            // atoi gives 0 for text that isn't a number, which skips the comparison, as a negative
            // count does.
            rounds = std::atoi(argv[i] + 9);
        } else if (std::strcmp(argv[i], "--peak") == 0) {
            peak = true;
            // Skips the timed cases; further down, peak also rules out the side-by-side rounds, so
            // only the memory report remains.
            google = false;
        } else if (std::strcmp(argv[i], "--side-by-side") == 0) {
            google = false;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());
    // Initialize has removed the flags it knows, so anything left is a mistyped option; stopping
    // here comes before any file is written.
    if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 1;
    if (google) benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The random suffix keeps runs at the same time from sharing payload files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("tarvo-payload-bench-" + std::to_string(std::random_device()()));
    std::filesystem::create_directory(dir);
    const std::vector<data_set> sets = make_sets(dir);
    bool met = true;
#if defined(__linux__)
    if (peak) peaks(sets);
#endif
    if (!peak && rounds > 0) met = side_by_side(sets, rounds);
    // The overload with an error code doesn't throw, so a failed cleanup can't change the exit
    // status.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return met ? 0 : 1;
}

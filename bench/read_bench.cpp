// Whole-file reads against the plain system calls a game would otherwise
// make, side by side in one run:
//   cpp_read_file (+ cpp_free_memory)       vs open() + read() into fresh malloc'd memory
//   cpp_read_uncompress_file (+ free)        vs read() + one-shot uncompress() into fresh memory
// and both references once more into memory touched beforehand, which is the
// limit: on these machines first-touch page faults of fresh memory cost more
// than the copy out of the page cache. The *_hugepage references advise the
// kernel to back the fresh block with huge pages (Linux), to show how much of
// the first-touch cost that removes.
//
// The files live in a temporary directory that is removed at exit.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tarvo/tarvo.h"

namespace {

#if !defined(O_BINARY)
#define O_BINARY 0
#endif

constexpr size_t raw_size = size_t{256} << 20;
constexpr size_t plain_size = size_t{64} << 20;

struct bench_files {
    std::filesystem::path dir;
    std::string raw;     // raw_size bytes of noise
    std::string zipped;  // a payload of plain_size bytes of word salad
    size_t zipped_size = 0;

    bench_files() {
#if defined(_WIN32)
        dir = std::filesystem::temp_directory_path() /
              ("tarvo-read-bench-" + std::to_string(std::random_device()()));
        if (!std::filesystem::create_directory(dir)) std::abort();
#else
        char pattern[] = "/tmp/tarvo-read-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        dir = pattern;
#endif
        raw = (dir / "raw.bin").string();
        zipped = (dir / "zipped.bin").string();

        std::vector<uint8_t> bytes(raw_size);
        uint64_t x = 0x9E3779B97F4A7C15u;
        for (size_t i = 0; i < raw_size; i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(&bytes[i], &x, 8);
        }
        write(raw, bytes.data(), bytes.size());

        static const char* const words[] = {"tarvo ", "asset ", "block ", "page ",  "unity ",
                                            "level ", "mesh ",  "sound ", "atlas ", "game "};
        std::string plain;
        plain.reserve(plain_size + 16);
        while (plain.size() < plain_size) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            plain += words[x % 10];
            if (x % 7 == 0) plain += std::to_string(x % 100000);
        }
        plain.resize(plain_size);
        uLongf bound = compressBound(plain_size);
        std::vector<uint8_t> packed(bound);
        if (compress2(packed.data(), &bound, reinterpret_cast<const Bytef*>(plain.data()),
                      plain_size, 6) != Z_OK) {
            std::abort();
        }
        zipped_size = bound;
        write(zipped, packed.data(), zipped_size);
    }
    ~bench_files() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    static void write(const std::string& path, const void* data, size_t size) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(data, 1, size, file) != size) std::abort();
        std::fclose(file);
    }
};

bench_files& files() {
    static bench_files instance;
    return instance;
}

size_t read_into(const std::string& path, uint8_t* dst, size_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_BINARY);
    if (fd < 0) std::abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, dst + done, size - done);
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    return done;
}

size_t file_size(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) std::abort();
    return static_cast<size_t>(status.st_size);
}

void advise_huge(void* data, size_t size) {
#if defined(MADV_HUGEPAGE)
    const uintptr_t huge = uintptr_t{2} << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(huge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

// ---- whole raw file ---------------------------------------------------------

void BM_cpp_read_file(benchmark::State& state) {
    const std::string& path = files().raw;
    for (auto _ : state) {
        mem_block out{};
        if (cpp_read_file(path.c_str(), 0, &out) != TARVO_OK) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(out.data);
        cpp_free_memory(out.data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw_size));
}

void read_fresh(benchmark::State& state, bool huge) {
    const std::string& path = files().raw;
    for (auto _ : state) {
        const size_t size = file_size(path);
        auto* block = static_cast<uint8_t*>(std::malloc(size));
        if (huge) advise_huge(block, size);
        benchmark::DoNotOptimize(read_into(path, block, size));
        std::free(block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw_size));
}
void BM_read_fresh(benchmark::State& state) { read_fresh(state, false); }
void BM_read_fresh_hugepage(benchmark::State& state) { read_fresh(state, true); }

void BM_read_touched(benchmark::State& state) {
    const std::string& path = files().raw;
    std::vector<uint8_t> block(raw_size, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_into(path, block.data(), file_size(path)));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw_size));
}

// ---- compressed file ----------------------------------------------------------

void BM_cpp_read_uncompress_file(benchmark::State& state) {
    const std::string& path = files().zipped;
    for (auto _ : state) {
        mem_block out{};
        if (cpp_read_uncompress_file(path.c_str(), &out) != TARVO_OK ||
            static_cast<size_t>(out.length) != plain_size) {
            state.SkipWithError("read failed");
        }
        benchmark::DoNotOptimize(out.data);
        cpp_free_memory(out.data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain_size));
}

void uncompress_fresh(benchmark::State& state, bool huge) {
    const std::string& path = files().zipped;
    for (auto _ : state) {
        const size_t size = file_size(path);
        auto* packed = static_cast<uint8_t*>(std::malloc(size));
        read_into(path, packed, size);
        // The reference knows the decompressed size in advance; the library
        // cannot, a payload does not record it.
        auto* plain = static_cast<uint8_t*>(std::malloc(plain_size));
        if (huge) advise_huge(plain, plain_size);
        uLongf plain_length = plain_size;
        if (uncompress(plain, &plain_length, packed, size) != Z_OK) state.SkipWithError("zlib");
        benchmark::DoNotOptimize(plain);
        std::free(plain);
        std::free(packed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain_size));
}
void BM_uncompress_fresh(benchmark::State& state) { uncompress_fresh(state, false); }
void BM_uncompress_fresh_hugepage(benchmark::State& state) { uncompress_fresh(state, true); }

void BM_uncompress_touched(benchmark::State& state) {
    const std::string& path = files().zipped;
    std::vector<uint8_t> packed(files().zipped_size, 1);
    std::vector<uint8_t> plain(plain_size, 1);
    for (auto _ : state) {
        const size_t size = read_into(path, packed.data(), packed.size());
        uLongf plain_length = plain_size;
        if (uncompress(plain.data(), &plain_length, packed.data(), size) != Z_OK) {
            state.SkipWithError("zlib");
        }
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain_size));
}

// Interleaved, so that a change in the machine's load hits both sides.
BENCHMARK(BM_cpp_read_file)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_read_fresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_read_fresh_hugepage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_read_touched)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cpp_read_uncompress_file)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_uncompress_fresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_uncompress_fresh_hugepage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_uncompress_touched)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    files();  // written once, and so in the page cache for every run
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

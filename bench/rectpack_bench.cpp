// Rectangle packing speed: the four methods against stb_rect_pack on the
// same random items (fixed seed, array order, spacing 0), the grid method
// against a cell-by-cell scan, and a churn of returns and new items.
//
// stb_rect_pack normally sorts the rects by height first; its sort is
// replaced by nothing so that it packs in array order, as the packer does.
//
// After the runs a summary prints, per case, time, placed count, occupancy
// (placed area / used extent) and the time ratios to stb.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rectpack/rectpack.h"
#include "rectpack/reference.h"
#include "rectpack_workloads.h"
#include "tarvo/tarvo.h"

// Must stand before the include below, because stb only supplies its own sort when STBRP_SORT is
// undefined. The two void casts keep base and count from counting as unused. The compare functions
// stb passes in are then never called, which is why the unused-function warning is silenced around
// the include.
#define STBRP_SORT(base, count, size, compare) ((void)(base), (void)(count))
#define STB_RECT_PACK_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_rect_pack.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

namespace rp = tarvo::rectpack;
using rectpack_workloads::item_case;
using rectpack_workloads::item_cases;
using rectpack_workloads::make_items;

// What one packing run is judged by, whichever packer made it. Occupancy stays 0 when nothing was
// placed.
struct outcome {
    int64_t placed = 0;
    double occupancy = 0;
};

// Placed area over the extent (largest right edge x largest bottom edge).
template <class Range, class Get>
outcome measure(const Range& range, Get get) {
    // The callback get copies an entry's position and size out and returns whether it was placed,
    // which lets one loop serve both pack_item and stbrp_rect. Example: 10x10 at (0,0) and 10x5 at
    // (10,0) give area 150 over an extent of 20x10, so occupancy 0.75.
    outcome o;
    int64_t area = 0, right = 0, bottom = 0;
    for (const auto& r : range) {
        int32_t x, y, w, h;
        // Refused entries are skipped before their coordinates are used, so they affect neither
        // the count nor the extent.
        if (!get(r, x, y, w, h)) continue;
        ++o.placed;
        area += int64_t{w} * h;
        right = std::max<int64_t>(right, int64_t{x} + w);
        bottom = std::max<int64_t>(bottom, int64_t{y} + h);
    }
    // The extent is zero when no entry was placed; the test avoids dividing by it.
    o.occupancy =
        right * bottom > 0 ? static_cast<double>(area) / static_cast<double>(right * bottom) : 0;
    return o;
}

// Only packed == 1 counts as placed; any other value is treated as refused.
outcome item_outcome(const std::vector<pack_item>& items) {
    return measure(items, [](const pack_item& it, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
        x = it.x, y = it.y, w = it.w, h = it.h;
        return it.packed == 1;
    });
}

// print_summary looks these two counters up by name with at(), which throws on a missing key, so a
// renamed counter has to be renamed there too.
void report(benchmark::State& state, const outcome& o) {
    state.counters["placed"] = static_cast<double>(o.placed);
    state.counters["occupancy"] = o.occupancy;
}

void bench_method(benchmark::State& state, item_case c, int32_t method) {
    const std::vector<pack_item> source = make_items(c.lo, c.hi, c.count, 12345);
    std::vector<pack_item> items;
    for (auto _ : state) {
        // Packing writes its results into the items, so each iteration starts again from the
        // untouched source. The copy, the creation and the deletion of the packer are all inside
        // the measured time. The vector keeps its capacity, so only the first copy allocates.
        items = source;
        rect_packer* p = rectpack_create(c.area, c.area, 0);
        rectpack_setmethod(p, method);
        // Set anew for every call because the packer gets it by pointer and could change it.
        int32_t n = c.count;
        benchmark::DoNotOptimize(rectpack_pack(p, items.data(), &n));
        rectpack_delete(p);
    }
    // Reports the items of the last iteration; every iteration packs the same input into a new
    // packer.
    report(state, item_outcome(items));
}

// The plain transcription of the same rules, for scale.
void bench_literal(benchmark::State& state, item_case c, int32_t method) {
    const std::vector<pack_item> source = make_items(c.lo, c.hi, c.count, 12345);
    std::vector<pack_item> items;
    for (auto _ : state) {
        items = source;
        // A new packer per iteration, as in bench_method, so that no placement carries over from
        // one iteration to the next.
        rp::reference::packer p(c.area, c.area, 0);
        p.method = method;
        benchmark::DoNotOptimize(p.pack(items.data(), c.count));
    }
    report(state, item_outcome(items));
}

void bench_stb(benchmark::State& state, item_case c) {
    const std::vector<pack_item> source = make_items(c.lo, c.hi, c.count, 12345);
    std::vector<stbrp_rect> rects(source.size());
    // One node per column of the target. With as many nodes as columns stb works at a granularity
    // of one unit and does not round widths up, which would cost it occupancy.
    std::vector<stbrp_node> nodes(static_cast<size_t>(c.area));
    for (auto _ : state) {
        for (size_t i = 0; i < source.size(); ++i) {
            // Clears the position and was_packed left by the iteration before. Rebuilding the
            // rects is inside the measured time, like the item copy in bench_method.
            rects[i] = stbrp_rect{};
            rects[i].id = static_cast<int>(i);
            rects[i].w = source[i].w;
            rects[i].h = source[i].h;
        }
        stbrp_context ctx;
        // Resets the skyline, so the node array can be reused between iterations without being
        // cleared by hand.
        stbrp_init_target(&ctx, c.area, c.area, nodes.data(), c.area);
        benchmark::DoNotOptimize(
            stbrp_pack_rects(&ctx, rects.data(), static_cast<int>(rects.size())));
    }
    report(state,
           measure(rects, [](const stbrp_rect& r, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
               x = r.x, y = r.y, w = r.w, h = r.h;
               return r.was_packed != 0;
           }));
}

// ---- grid against the cell-by-cell scan ----

constexpr int32_t grid_area = 2048;
constexpr int32_t grid_items = 1000;
// Placements of the last iteration of each grid benchmark, kept so that print_summary can compare
// the two. Each stays empty if its benchmark did not run.
std::vector<pack_item> grid_fast_result, grid_literal_result;

void bench_grid_fast(benchmark::State& state) {
    // The same size range, count and seed as in bench_grid_literal. The comparison of placements
    // only means something while both calls stay equal.
    const std::vector<pack_item> source = make_items(8, 64, grid_items, 777);
    std::vector<pack_item> items;
    for (auto _ : state) {
        items = source;
        rect_packer* p = rectpack_create(grid_area, grid_area, 0);
        rectpack_setmethod(p, TARVO_PACK_GRID);
        int32_t n = grid_items;
        benchmark::DoNotOptimize(rectpack_pack(p, items.data(), &n));
        rectpack_delete(p);
    }
    // Saved after the loop, outside the measured time.
    grid_fast_result = items;
    report(state, item_outcome(items));
}

void bench_grid_literal(benchmark::State& state) {
    const std::vector<pack_item> source = make_items(8, 64, grid_items, 777);
    std::vector<pack_item> items;
    for (auto _ : state) {
        items = source;
        benchmark::DoNotOptimize(
            rp::reference::packer::pack_grid(grid_area, grid_area, items.data(), grid_items));
    }
    grid_literal_result = items;
    report(state, item_outcome(items));
}

// ---- churn ----

constexpr int32_t churn_area = 4096;
constexpr int churn_cycles = 100000;

// Each cycle returns a random placed block and packs one new item: a random
// one (refusals then lower the fill), or, in the steady variant, one of the
// returned block's size (which always fits again).
void bench_churn(benchmark::State& state, int32_t method, bool same_size) {
    // The fixed seed makes the fill and the cycles repeatable for a given method and variant.
    std::mt19937 rng(4242);
    auto side = [](std::mt19937& r) { return rectpack_workloads::draw_side(r, 8, 64); };
    rect_packer* p = rectpack_create(churn_area, churn_area, 0);
    rectpack_setmethod(p, method);
    std::vector<rect> placed;
    int64_t area = 0;
    // Packs a single item and, on success, records its block and adds its area. A refusal leaves
    // placed and area as they were, so the two keep describing the same set of blocks.
    auto pack_one = [&](int32_t w, int32_t h) {
        pack_item it{0, 0, 0, 0, w, h};
        int32_t n = 1;
        rectpack_pack(p, &it, &n);
        if (it.packed != 1) return false;
        placed.push_back(rect{it.x, it.y, it.w, it.h});
        area += int64_t{it.w} * it.h;
        return true;
    };
    // Fill to about 80 % of the area (or until the packer keeps refusing).
    const int64_t target = int64_t{churn_area} * churn_area * 8 / 10;
    // Each success resets the miss count, so only 1000 refusals in a row end the fill early.
    // Without that limit a packer stuck below the target of 13421772 area units would loop
    // forever.
    for (int misses = 0; area < target && misses < 1000;) {
        const int32_t w = side(rng), h = side(rng);
        misses = pack_one(w, h) ? 0 : misses + 1;
    }
    const double fill = static_cast<double>(area) / (double(churn_area) * churn_area);

    int64_t refused = 0;
    // Packer, block list and random generator live across iterations, so a second iteration would
    // start from the state the first one left. register_all therefore fixes the benchmark at one
    // iteration, which starts right after the fill.
    for (auto _ : state) {
        for (int cycle = 0; cycle < churn_cycles; ++cycle) {
            // Drawn in both variants; the steady one replaces them below with the size of the
            // returned block. They are also the size used when no block is left to return.
            int32_t w = side(rng), h = side(rng);
            if (!placed.empty()) {
                const size_t k = static_cast<size_t>(
                    rectpack_workloads::draw(rng, 0, static_cast<int64_t>(placed.size()) - 1));
                // A copy, because the entry in the list is overwritten a few lines down while the
                // packer is handed a pointer to the block.
                rect b = placed[k];
                area -= int64_t{b.w} * b.h;
                if (same_size) w = b.w, h = b.h;
                rectpack_removeblock(p, &b);
                // Fills the gap with the last entry and shortens the list, which takes constant
                // time however many blocks are placed. Order in the list carries no meaning, since
                // the next block is picked at random. If k is the last entry it is assigned to
                // itself and then dropped.
                placed[k] = placed.back();
                placed.pop_back();
            }
            // A refused item is not retried, so that cycle ends with one block fewer than it began
            // with.
            if (!pack_one(w, h)) ++refused;
        }
    }
    state.counters["fill_before"] = fill;
    state.counters["fill_after"] = static_cast<double>(area) / (double(churn_area) * churn_area);
    // Reads the packer's own free list, so it has to come before rectpack_delete.
    state.counters["free_rects"] = static_cast<double>(p->free_rects.size());
    state.counters["refused"] = static_cast<double>(refused);
    // The flags turn the cycle count into cycles per second over all iterations and then invert
    // it, so the stored value is seconds per cycle despite the name. print_summary multiplies by
    // 1e6: 100000 cycles in 0.05 s give 5e-7, printed as 0.50 us.
    state.counters["us_per_cycle"] = benchmark::Counter(
        static_cast<double>(churn_cycles),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    rectpack_delete(p);
}

// ---- side by side ----
//
// The shared machine's load moves from one benchmark to the next, so the
// ratios to stb come from rounds that time stb and each packer back to back
// on fresh state, one call each, and take the median over the rounds. The
// first round is the first call of each packer in this process.

// The placements of every case as the rules make them, by method: a hash of
// each item's packed, x and y.
struct placement_hash {
    const char* name;
    // Indexed by method number: 0 tight, 1 vertical, 2 horizontal, 3 grid.
    uint64_t by_method[4];
};
// Row i is compared with item_cases[i] by position alone; the name is not checked. Both tables
// must keep the same order and length, and the hashes only hold for items made with seed 12345.
const placement_hash recorded_placements[] = {
    {"8-64_n1000_4096",
     {0x24f31ea3e54591f9ull, 0x0be92ada02c6fbc3ull, 0xfde865c2641e1a14ull, 0x9d15cc980901860bull}},
    {"8-64_n10000_4096",
     {0x6357e7a617b70be8ull, 0x1e008d97f784f287ull, 0xb2ff4847e38a0968ull, 0xe11d20569f5ea55bull}},
    {"16-256_n1000_8192",
     {0x07589f691780f329ull, 0xe690679feb62772eull, 0x8226d6b9657da949ull, 0xdbc142cac78c61d8ull}},
    {"16-256_n2500_8192",
     {0xa4663b351dbbe857ull, 0xaba4ce04c415180cull, 0x27e80a124aedc90full, 0xa2d8d3754220ce42ull}},
};

// Field order, byte order and both constants are part of the recorded values: changing any of them
// makes every case print CHANGED although no placement moved. Refused items are hashed too.
uint64_t hash_placements(const std::vector<pack_item>& items) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the bytes, little-endian
    for (const pack_item& it : items)
        for (int32_t v : {it.packed, it.x, it.y})
            for (int k = 0; k < 4; ++k) {
                h ^= (static_cast<uint32_t>(v) >> (8 * k)) & 0xFF;
                h *= 1099511628211ull;
            }
    return h;
}

template <class Body>
double time_ms(Body&& body) {
    // steady_clock never runs backwards, so an adjustment of the system time cannot distort a
    // measurement.
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Takes the vector by value because it sorts it, while the caller still needs its own in round
// order to read the first round. The vector must not be empty. For an even count the two middle
// values are averaged: 1, 2, 4, 9 gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One call of a packer method on fresh state; the items come back placed.
double pack_once(const item_case& c, int32_t method, std::vector<pack_item>& items) {
    // Only the pack call is timed; unlike in bench_method, creation and deletion stay outside the
    // clock.
    rect_packer* p = rectpack_create(c.area, c.area, 0);
    rectpack_setmethod(p, method);
    int32_t n = c.count;
    const double ms =
        time_ms([&] { benchmark::DoNotOptimize(rectpack_pack(p, items.data(), &n)); });
    rectpack_delete(p);
    return ms;
}

double stb_once(const item_case& c, const std::vector<pack_item>& source) {
    std::vector<stbrp_rect> rects(source.size());
    std::vector<stbrp_node> nodes(static_cast<size_t>(c.area));
    for (size_t i = 0; i < source.size(); ++i) {
        rects[i] = stbrp_rect{};
        rects[i].id = static_cast<int>(i);
        rects[i].w = source[i].w;
        rects[i].h = source[i].h;
    }
    // Allocation and filling of the rects are already done here, so the clock covers only the
    // set-up of the target and the packing.
    return time_ms([&] {
        stbrp_context ctx;
        stbrp_init_target(&ctx, c.area, c.area, nodes.data(), c.area);
        benchmark::DoNotOptimize(
            stbrp_pack_rects(&ctx, rects.data(), static_cast<int>(rects.size())));
    });
}

// Returns true only if each ratio meets its bar and all placements match the recorded hashes. It
// takes its own timings instead of using the benchmark results, so it runs in full even when a
// filter left benchmarks out. Needs at least one round, which main checks.
bool print_side_by_side(int rounds) {
    bool all_met = true;
    std::printf(
        "\nside by side, %d rounds of one call each on fresh state (ratio = time / stb's time, "
        "median over the rounds; first = the first round):\n",
        rounds);
    std::printf("%-20s %-11s %9s %9s %7s %7s  %s\n", "case", "packer", "median ms", "ratio",
                "first", "bar", "placements");
    const char* names[] = {"tight", "vertical", "horizontal"};
    for (size_t ci = 0; ci < sizeof item_cases / sizeof item_cases[0]; ++ci) {
        const item_case& c = item_cases[ci];
        const std::vector<pack_item> source = make_items(c.lo, c.hi, c.count, 12345);
        std::vector<double> stb_ms;
        std::vector<double> ms[3];
        std::vector<pack_item> placed[3];
        for (int r = 0; r < rounds; ++r) {
            stb_ms.push_back(stb_once(c, source));
            for (int32_t m = 0; m < 3; ++m) {
                // The fresh copy is made before the clock starts. After the loop placed[m] holds
                // the last round's placements, which are the ones hashed below.
                placed[m] = source;
                ms[m].push_back(pack_once(c, m, placed[m]));
            }
        }
        const double stb_median = median(stb_ms);
        std::printf("%-20s %-11s %9.3f\n", c.name, "stb", stb_median);
        for (int32_t m = 0; m < 3; ++m) {
            // Below 1 means faster than stb. Example: medians of 1.2 ms against 3.0 ms give 0.4,
            // which meets the 0.5 bar of vertical and horizontal; tight only has to be no slower
            // than stb.
            const double ratio = median(ms[m]) / stb_median;
            const double first = ms[m][0] / stb_ms[0];
            // The bars hold from 1,000 items up.
            const double bar = m == 0 ? 1.0 : 0.5;
            const bool met = ratio <= bar;
            const bool same = hash_placements(placed[m]) == recorded_placements[ci].by_method[m];
            // Both conditions are worked out beforehand, so a failed case does not stop later ones
            // from being measured and printed.
            all_met = all_met && met && same;
            std::printf("%-20s %-11s %9.3f %9.3f %7.3f %5s%.1f  %s%s\n", c.name, names[m],
                        median(ms[m]), ratio, first, "<= ", bar, same ? "unchanged" : "CHANGED",
                        met ? "" : "  (bar missed)");
        }
    }
    // Grid has no bar against stb. It is packed once per case just to check the placements, and
    // the time pack_once returns is dropped.
    bool grid_same = true;
    for (size_t ci = 0; ci < sizeof item_cases / sizeof item_cases[0]; ++ci) {
        std::vector<pack_item> items =
            make_items(item_cases[ci].lo, item_cases[ci].hi, item_cases[ci].count, 12345);
        pack_once(item_cases[ci], TARVO_PACK_GRID, items);
        grid_same = grid_same && hash_placements(items) == recorded_placements[ci].by_method[3];
    }
    std::printf("grid placements of these cases: %s\n", grid_same ? "unchanged" : "CHANGED");
    return all_met && grid_same;
}

// ---- summary ----

struct result {
    double ms = 0;
    std::map<std::string, double> counters;
};
// Filled by capture_reporter while the benchmarks run and read through find afterwards. The key is
// the full benchmark name.
std::map<std::string, result> results;

// Stores each run for the summary and then passes it on, so the usual console table still appears.
class capture_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the library also reports aggregates such as mean and standard
            // deviation; those rows are not single timings and are left out.
            if (run.run_type != Run::RT_Iteration) continue;
            result r;
            // The adjusted time is per iteration in the run's own unit. The multipliers are units
            // per second, so 2500000 ns become 2500000 * 1e3 / 1e9 = 2.5 ms.
            r.ms = run.GetAdjustedRealTime() *
                   benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                   benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& c : run.counters) r.counters[c.first] = c.second.value;
            // A later run of the same name replaces the earlier one, so with repetitions the last
            // one counts.
            results[run.benchmark_name()] = r;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Accepts the exact name or the name followed by a slash, because the library appends parts such
// as /iterations:1 when the iteration count is fixed. Requiring the slash keeps a name from
// matching a longer one that merely begins alike. Returns null when the benchmark did not run, for
// example because of a filter.
const result* find(const std::string& name) {
    for (const auto& kv : results)
        if (kv.first.rfind(name, 0) == 0 &&
            (kv.first.size() == name.size() || kv.first[name.size()] == '/'))
            return &kv.second;
    return nullptr;
}

void print_summary() {
    std::printf("\nscan kernel: %s\n", rp::scan_kernel_name());
    std::printf("\n%-20s %-18s %10s %8s %10s %10s\n", "case", "packer", "time ms", "placed",
                "occupancy", "x stb time");
    // These must equal the name prefixes used in register_all, or the row silently disappears. The
    // literal rows appear only with --literal.
    const char* packers[] = {"stb",  "tight",         "vertical",         "horizontal",
                             "grid", "literal_tight", "literal_vertical", "literal_horizontal"};
    for (const item_case& c : item_cases) {
        // Null if the stb run was filtered out; the ratio column then shows 0.
        const result* stb = find(std::string("stb/") + c.name);
        for (const char* packer : packers) {
            const result* r = find(std::string(packer) + "/" + c.name);
            if (r == nullptr) continue;
            std::printf("%-20s %-18s %10.3f %8.0f %10.4f %10.3f\n", c.name, packer, r->ms,
                        r->counters.at("placed"), r->counters.at("occupancy"),
                        stb ? r->ms / stb->ms : 0.0);
        }
    }
    const result* fast = find("grid_2048/fast");
    const result* literal = find("grid_2048/cell_by_cell");
    if (fast && literal) {
        // The sizes are compared first because this form of std::equal assumes the second range is
        // at least as long as the first. Items are compared as raw bytes, so every field counts,
        // not just the position.
        const bool same =
            grid_fast_result.size() == grid_literal_result.size() &&
            std::equal(grid_fast_result.begin(), grid_fast_result.end(),
                       grid_literal_result.begin(), [](const pack_item& a, const pack_item& b) {
                           return std::memcmp(&a, &b, sizeof a) == 0;
                       });
        // Example: 500 ms cell by cell against 4 ms gives 125x, which meets the bar of 100x.
        const double speed_up = literal->ms / fast->ms;
        std::printf(
            "\ngrid 1000 items 8-64 in 2048x2048: fast %.3f ms, cell by cell %.1f ms, speed-up "
            "%.0fx "
            "(bar >= 100x%s), placements %s, placed %.0f\n",
            fast->ms, literal->ms, speed_up, speed_up >= 100 ? "" : ", missed",
            same ? "identical" : "DIFFERENT", fast->counters.at("placed"));
    }
    // Prints the heading only if at least one churn benchmark ran.
    if (find("churn/vertical/random") || find("churn/vertical/same_size") ||
        find("churn/horizontal/random") || find("churn/horizontal/same_size"))
        std::printf(
            "\nchurn in %dx%d, items 8-64, %d cycles after filling to 80%% (or until 1000 misses "
            "in a row):\n",
            churn_area, churn_area, churn_cycles);
    for (const char* m :
         {"vertical/random", "horizontal/random", "vertical/same_size", "horizontal/same_size"}) {
        const result* r = find(std::string("churn/") + m);
        if (r == nullptr) continue;
        std::printf(
            "  %-22s %7.2f us per cycle (fill %.3f -> %.3f, %.0f free rects at the end, %.0f new "
            "items refused)\n",
            m, r->counters.at("us_per_cycle") * 1e6, r->counters.at("fill_before"),
            r->counters.at("fill_after"), r->counters.at("free_rects"), r->counters.at("refused"));
    }
}

void register_all(bool literal) {
    // Indexed by method number, here and through the TARVO_PACK constants in the churn loop below,
    // so the order must follow the method values.
    const char* names[] = {"tight", "vertical", "horizontal", "grid"};
    for (const item_case& c : item_cases) {
        benchmark::RegisterBenchmark((std::string("stb/") + c.name).c_str(), bench_stb, c)
            ->Unit(benchmark::kMillisecond);
        for (int32_t m = 0; m <= 3; ++m)
            benchmark::RegisterBenchmark((std::string(names[m]) + "/" + c.name).c_str(),
                                         bench_method, c, m)
                ->Unit(benchmark::kMillisecond);
        // Limited to the 10,000 item cases and one iteration each. Grid is left out here; its
        // literal counterpart is grid_2048/cell_by_cell.
        if (literal && c.count == 10000)
            for (int32_t m = 0; m <= 2; ++m)
                benchmark::RegisterBenchmark(
                    (std::string("literal_") + names[m] + "/" + c.name).c_str(), bench_literal, c,
                    m)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1);
    }
    benchmark::RegisterBenchmark("grid_2048/fast", bench_grid_fast)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("grid_2048/cell_by_cell", bench_grid_literal)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    // One iteration each, since bench_churn carries its state from one iteration into the next.
    for (bool same_size : {false, true})
        for (int32_t m : {TARVO_PACK_VERTICAL, TARVO_PACK_HORIZONTAL})
            benchmark::RegisterBenchmark(
                (std::string("churn/") + names[m] + (same_size ? "/same_size" : "/random")).c_str(),
                bench_churn, m, same_size)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
}

}  // namespace

// Extra flags: --literal also times the plain transcription at N = 10,000;
// --kernel=scalar|sse2|avx2 picks the free-list scans; --rounds=N sets the
// rounds of the side-by-side ratios (default 15, 0 skips them).
int main(int argc, char** argv) {
    bool literal = false;
    int rounds = 15;
    std::vector<char*> rest;
    // Starts at 0 so that the program name stays first in rest, where the benchmark library
    // expects it. Flags handled here are not passed on, as they are not the library's own.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--literal") == 0) {
            literal = true;
        } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            // Both prefixes are 9 characters long, hence the offset. Text that is not a number
            // yields 0, and 0 or a negative value skips the side-by-side part.
            rounds = std::atoi(argv[i] + 9);
        } else if (std::strncmp(argv[i], "--kernel=", 9) == 0) {
            // The choice applies to the whole process, so it covers the benchmarks and the
            // side-by-side rounds alike. An unavailable kernel ends the program before anything is
            // measured.
            if (!rp::use_scan_kernel(argv[i] + 9)) {
                std::fprintf(stderr, "no scan kernel %s here\n", argv[i] + 9);
                return 1;
            }
        } else {
            rest.push_back(argv[i]);
        }
    }
    int rest_count = static_cast<int>(rest.size());
    // Comes before the run so that the library's options, such as a filter, are in effect when the
    // registered benchmarks are selected.
    benchmark::Initialize(&rest_count, rest.data());
    register_all(literal);
    capture_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Needs the results the reporter has collected, so it can only follow the run.
    print_summary();
    if (rounds > 0 && !print_side_by_side(rounds))
        std::printf("\nSOME BARS MISSED OR PLACEMENTS CHANGED\n");
    // The exit status is 0 even if bars were missed or placements changed; a script has to look
    // for the printed line.
    return 0;
}

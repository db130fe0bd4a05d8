// The runner, timers and console output of the Google Benchmark stand-in
// (see benchmark/benchmark.h).
#include "benchmark/benchmark.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#if defined(_WIN32)
#if !defined(NOMINMAX)
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <time.h>
#endif

namespace benchmark {
namespace {

// Runs the registered benchmarks and prints their times. Initialize fills one shared settings
// object from the command line, and registration fills one shared list, so both must happen before
// RunSpecifiedBenchmarks reads them. That function expands each benchmark into one instance per
// argument, keeps those whose full name passes the filter, and calls measure for each repetition.
// measure repeats run_once with growing iteration counts, and a State keeps the clocks of each
// such run. The collected runs, with aggregates when there are several repetitions, go to a
// reporter.
struct settings {
    std::string filter;
    double min_time = 0.5;
    int repetitions = 1;
    bool list_only = false;
    bool random_interleaving = false;
};

// A local static is built on first use, so the settings exist no matter which caller comes first.
settings& flags() {
    static settings instance;
    return instance;
}

// Owns the registered benchmarks. BENCHMARK() registers while static objects of other source files
// are being set up, in an order the language leaves open; building the list on first call makes
// sure it exists by then.
std::vector<std::unique_ptr<internal::Benchmark>>& registry() {
    static std::vector<std::unique_ptr<internal::Benchmark>> instance;
    return instance;
}

// Width of the console's name column. RunSpecifiedBenchmarks widens it before anything is
// reported; a later change would misalign rows under a header already printed.
int name_width = 10;

// Seconds since an arbitrary start, so only differences between two calls mean anything. The clock
// is steady: setting the system time does not disturb a measurement.
double real_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// CPU seconds used by the calling thread alone. Work that a benchmark hands to other threads is
// not counted here and shows up only in real time.
double cpu_now() {
#if defined(_WIN32)
    FILETIME creation, exit, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user)) return 0;
    // A FILETIME holds a 64-bit count in two 32-bit halves. The high half must be widened before
    // the shift, or its bits would be lost.
    auto ticks = [](const FILETIME& t) {
        return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    // FILETIME counts units of 100 ns, hence 1e-7: 5,000,000 ticks are 0.5 s. Kernel and user time
    // are added, as the POSIX thread clock does.
    return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;
#else
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#endif
}

// Value of a flag "--name=value", or null.
const char* flag_value(const char* arg, const char* name) {
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, "--", 2) != 0 || std::strncmp(arg + 2, name, n) != 0) return nullptr;
    // For the name "benchmark_filter", "--benchmark_filter=abc" gives "abc" as a pointer into the
    // argument itself, so nothing is copied.
    if (arg[2 + n] == '=') return arg + 3 + n;
    // A bare "--name" gives an empty string, which still counts as present. A longer flag that
    // merely starts with the name gives null.
    return arg[2 + n] == 0 ? "" : nullptr;
}

// Shortens a counter value to four significant digits and a prefix: 1500 becomes "1.5k", and
// 1048576 with base 1024 becomes "1Mi".
std::string human(double v, Counter::OneK one_k) {
    static const char* const prefixes[] = {"", "k", "M", "G", "T", "P"};
    const double base = one_k == Counter::kIs1024 ? 1024 : 1000;
    int p = 0;
    // The absolute value lets negative numbers scale too. The bound on p keeps the index inside
    // the prefix table, so larger values stay in "P".
    while (std::fabs(v) >= base && p < 5) {
        v /= base;
        ++p;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.4g%s%s", v, prefixes[p],
                  one_k == Counter::kIs1024 && p > 0 ? "i" : "");
    return text;
}

// Turns the raw counter values set by the benchmark into the reported ones. It must run once per
// run, since it overwrites the values but leaves the flags, which the reporter still needs.
void finish_counters(UserCounters& counters, IterationCount iterations, double seconds) {
    for (auto& kv : counters) {
        Counter& c = kv.second;
        double v = c.value;
        // With kIsIterationInvariantRate, a value of 1000 over 50 iterations and 0.5 s becomes
        // 1000 / 0.5 * 50 = 100000 per second.
        if (c.flags & Counter::kIsRate) v /= seconds;
        if (c.flags & Counter::kIsIterationInvariant) v *= static_cast<double>(iterations);
        if (c.flags & Counter::kAvgIterations) v /= static_cast<double>(iterations);
        // Inversion has to come last, as it applies to the finished figure: 4 items in 2 s give 2
        // per second, inverted 0.5 seconds per item.
        if (c.flags & Counter::kInvert) v = 1.0 / v;
        c.value = v;
    }
}

// Builds the name that is both printed and matched by the filter. Optional parts are filled in
// only when the benchmark set them itself, so values from the command line do not change a name.
BenchmarkName name_of(const internal::Benchmark& b) {
    BenchmarkName n;
    n.function_name = b.name;
    for (size_t i = 0; i < b.args.size(); ++i) n.args += (i ? "/" : "") + std::to_string(b.args[i]);
    // std::to_string prints six decimals, so MinTime(2) reads "min_time:2.000000"; a filter has to
    // match that spelling.
    if (b.min_time > 0) n.min_time = "min_time:" + std::to_string(b.min_time);
    if (b.iterations > 0) n.iterations = "iterations:" + std::to_string(b.iterations);
    if (b.repetitions > 0) n.repetitions = "repeats:" + std::to_string(b.repetitions);
    if (b.real_time) n.time_type = "real_time";
    return n;
}

// --benchmark_filter's regular expressions, found anywhere in the name:
// literals, '.', bracket sets ([a-z], [^0-9]), '*', '+', '?', '^', '$',
// '|', groups and '\' escapes. (A
// hand matcher: <regex> alone would triple the build time of this file.)
class name_matcher {
public:
    // Keeps references only, so both strings must outlive the matcher.
    name_matcher(const std::string& pattern, const std::string& name) : p_(pattern), s_(name) {}

    bool search() const {
        // The end position is tried too, so that a pattern such as "$" can match there with no
        // character left.
        for (size_t i = 0; i <= s_.size(); ++i)
            if (alternatives(0, p_.size(), i, [](size_t) { return true; })) return true;
        return false;
    }

private:
    using next_fn = std::function<bool(size_t)>;

    // End of the group that opens at `open`, or the pattern's end.
    size_t close_of(size_t open) const {
        // Counts nested groups: in "(a(b)c)" the first ')' brings the depth from 2 to 1 and the
        // last one to 0, which is the answer for open = 0.
        int depth = 0;
        for (size_t i = open; i < p_.size(); ++i) {
            // An escaped character is stepped over, so "\)" does not close a group.
            if (p_[i] == '\\')
                ++i;
            else if (p_[i] == '(')
                ++depth;
            else if (p_[i] == ')' && --depth == 0)
                return i;
        }
        return p_.size();
    }

    // Just past the ']' of the set that opens at `open` (a ']' first in the
    // set is a member).
    size_t set_end(size_t open) const {
        size_t i = open + 1;
        // The '^' is passed first so that a ']' right after it still counts as a member, as in
        // "[^]a]".
        if (i < p_.size() && p_[i] == '^') ++i;
        if (i < p_.size() && p_[i] == ']') ++i;
        while (i < p_.size() && p_[i] != ']') ++i;
        return std::min(i + 1, p_.size());
    }

    // Tests one character against the set between `open` and `after`, where `after` comes from
    // set_end and so lies just past the ']'.
    bool in_set(size_t open, size_t after, char ch) const {
        size_t i = open + 1;
        const size_t close = after - 1;
        const bool negate = i < close && p_[i] == '^';
        if (negate) ++i;
        bool found = false;
        for (; i < close; ++i) {
            // A range needs a character on both sides of the '-' within the set. In "[a-z]" it
            // covers a to z; in "[a-]" the '-' is last and is compared as a plain character.
            if (i + 2 < close && p_[i + 1] == '-') {
                found = found || (ch >= p_[i] && ch <= p_[i + 2]);
                i += 2;
            } else {
                found = found || ch == p_[i];
            }
        }
        // With negate set the result flips: "[^0-9]" accepts a character exactly when no member
        // matched.
        return found != negate;
    }

    // Tries the '|' branches of p_[begin, end) from left to right at position `at`. `next` stands
    // for whatever must match afterwards; if it fails, the following branch gets its chance, which
    // is how the matcher backtracks.
    bool alternatives(size_t begin, size_t end, size_t at, const next_fn& next) const {
        size_t start = begin;
        int depth = 0;
        for (size_t i = begin; i <= end; ++i) {
            if (i < end && p_[i] == '\\') {
                ++i;
            } else if (i < end && p_[i] == '(') {
                ++depth;
            } else if (i < end && p_[i] == ')') {
                // Only a '|' at depth 0 splits: "a|b(c|d)" gives the branches "a" and "b(c|d)",
                // and the inner '|' is handled when sequence enters the group.
                --depth;
            } else if (i == end || (p_[i] == '|' && depth == 0)) {
                // Reaching `end` closes the last branch, so a pattern without '|' is tried as one
                // branch. An empty branch matches without using up characters.
                if (sequence(start, i, at, next)) return true;
                start = i + 1;
            }
        }
        return false;
    }

    // Matches one atom with its quantifier, then calls itself for the rest of the branch. Success
    // means that the whole remaining pattern matched, including `next`, not just this piece.
    bool sequence(size_t begin, size_t end, size_t at, const next_fn& next) const {
        if (begin >= end) return next(at);
        const char c = p_[begin];
        // The anchors test the position and consume nothing.
        if (c == '^') return at == 0 && sequence(begin + 1, end, at, next);
        if (c == '$') return at == s_.size() && sequence(begin + 1, end, at, next);
        // `after` becomes the index just past the atom. For "(ab)*" at 0 it is 4, so the group's
        // inside is [1, 3) and p_[4] is the quantifier.
        size_t after = begin + 1;
        if (c == '(')
            after = std::min(close_of(begin), end) + 1;
        else if (c == '\\' && begin + 1 < end)
            after = begin + 2;
        else if (c == '[')
            after = std::min(set_end(begin), end);
        // Matches the atom once at `from` and passes the position behind it to `then`. A group may
        // consume several characters or none, the other atoms exactly one.
        const auto one = [=](size_t from, const next_fn& then) {
            if (c == '(') return alternatives(begin + 1, after - 1, from, then);
            if (from >= s_.size()) return false;
            if (c == '[') return in_set(begin, after, s_[from]) && then(from + 1);
            // After a backslash the next character is compared literally, so "\." matches only a
            // dot.
            const char want = c == '\\' ? p_[begin + 1] : c;
            return (c == '.' || s_[from] == want) && then(from + 1);
        };
        const char q = after < end ? p_[after] : 0;
        const size_t rest = q == '*' || q == '+' || q == '?' ? after + 1 : after;
        // Capturing by reference works because the continuations are called only while this call
        // is still on the stack.
        const next_fn tail = [&](size_t from) { return sequence(rest, end, from, next); };
        // Tries with the atom first and falls back to leaving it out.
        if (q == '?') return one(at, tail) || tail(at);
        if (q != '*' && q != '+') return one(at, tail);
        // Greedy repetition; an empty step ends it.
        next_fn more;
        // For "a*b" on "aab", it steps to 1 and 2, finds no further 'a', and lets the tail match
        // 'b' there. Should the tail fail, the calls unwind and try it at earlier positions.
        // Without the `to != from` test, "(a*)*" would recurse forever on an empty inner match.
        more = [&](size_t from) {
            return one(from, [&, from](size_t to) { return to != from && more(to); }) || tail(from);
        };
        // '+' demands one match before the optional repetition starts.
        return q == '*' ? more(at) : one(at, more);
    }

    const std::string& p_;
    const std::string& s_;
};

// Decides whether a full benchmark name is run. A leading '-' turns the filter round: "-sort"
// keeps the names that do not contain "sort".
bool selected(const std::string& name) {
    std::string pattern = flags().filter;
    bool negate = false;
    if (!pattern.empty() && pattern[0] == '-') {
        negate = true;
        pattern.erase(0, 1);
    }
    // An empty pattern or "all" selects everything, and with the '-' in front nothing.
    if (pattern.empty() || pattern == "all") return !negate;
    return name_matcher(pattern, name).search() != negate;
}

// One run of n iterations.
BenchmarkReporter::Run run_once(const internal::Benchmark& b, const BenchmarkName& name,
                                IterationCount n, double& seconds) {
    // A fresh State for each run keeps clocks, counters and errors from carrying over from the
    // previous one.
    State state(n, b.args);
    b.fn(state);
    BenchmarkReporter::Run run;
    run.run_name = name;
    run.time_unit = b.unit;
    // This is the number of iterations completed, which can be below n when the benchmark stops
    // early.
    run.iterations = state.iterations();
    run.real_accumulated_time = state.real_seconds();
    run.cpu_accumulated_time = state.cpu_seconds();
    run.error_occurred = state.error_occurred();
    run.error_message = state.error_message();
    run.report_label = state.label();
    // The caller's stopping rule and the rate counters use the same clock: CPU time unless
    // UseRealTime() was called.
    seconds = b.real_time ? state.real_seconds() : state.cpu_seconds();
    run.counters = state.counters;
    finish_counters(run.counters, run.iterations, seconds);
    return run;
}

// The rule of Google Benchmark: grow the count until a run lasts the
// minimum time; the count found is kept for the repetitions.
BenchmarkReporter::Run measure(const internal::Benchmark& b, const BenchmarkName& name,
                               IterationCount& n, bool fixed) {
    constexpr IterationCount most = 1000000000;
    // A minimum set on the benchmark wins over the command line.
    const double min_time = b.min_time > 0 ? b.min_time : flags().min_time;
    for (;;) {
        double seconds = 0;
        BenchmarkReporter::Run run = run_once(b, name, n, seconds);
        // The real-time limit ends runs that mostly wait: a benchmark that sleeps gathers little
        // CPU time and would otherwise grow to a huge count. With a minimum of 0.5 s it stops once
        // 2.5 s have passed.
        if (fixed || run.error_occurred || seconds >= min_time || n >= most ||
            run.real_accumulated_time >= 5 * min_time)
            return run;
        // Aims 40 % past the minimum so that the next run likely suffices: 0.2 s at n = 1000 with
        // a minimum of 0.5 s gives 0.7 / 0.2 = 3.5, so 3500 iterations. The lower bound on seconds
        // avoids a division by zero.
        double multiplier = min_time * 1.4 / std::max(seconds, 1e-9);
        // A run of at most a tenth of the minimum is too short to extrapolate from, so the count
        // just grows tenfold.
        if (seconds / min_time <= 0.1) multiplier = 10.0;
        multiplier = std::min(multiplier, 10.0);
        if (multiplier <= 1.0) multiplier = 2.0;
        // Adding at least one guarantees progress: n = 1 with a multiplier of 1.43 would be cut
        // back to 1 by the cast, but becomes 2.
        const double next =
            std::max(multiplier * static_cast<double>(n), static_cast<double>(n) + 1);
        // The cap is applied while the value is still a double, before the conversion to an
        // integer.
        n = static_cast<IterationCount>(std::min(next, static_cast<double>(most)));
    }
}

// Builds one extra run each for mean, median and standard deviation. Failed runs are left out, and
// with fewer than two good ones the result is empty, since a spread needs two values.
std::vector<BenchmarkReporter::Run> aggregates(const std::vector<BenchmarkReporter::Run>& runs) {
    std::vector<BenchmarkReporter::Run> good;
    for (const auto& r : runs)
        if (!r.error_occurred) good.push_back(r);
    if (good.size() < 2) return {};
    using stat_fn = double (*)(std::vector<double>);
    const std::pair<const char*, stat_fn> stats[] = {
        {"mean",
         [](std::vector<double> v) {
             double s = 0;
             for (double x : v) s += x;
             return s / static_cast<double>(v.size());
         }},
        {"median",
         [](std::vector<double> v) {
             // The vector is passed by value, so sorting does not disturb the caller's order.
             std::sort(v.begin(), v.end());
             const size_t h = v.size() / 2;
             // An even count averages the middle pair: 1, 2, 3, 10 gives 2.5.
             return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
         }},
        {"stddev",
         [](std::vector<double> v) {
             double s = 0;
             for (double x : v) s += x;
             const double mean = s / static_cast<double>(v.size());
             double q = 0;
             for (double x : v) q += (x - mean) * (x - mean);
             // Sample deviation, divided by one less than the count: for 1 and 3 the squares sum
             // to 2, and the result is the root of 2 / 1, about 1.41.
             return std::sqrt(q / static_cast<double>(v.size() - 1));
         }},
    };
    std::vector<BenchmarkReporter::Run> out;
    for (const auto& stat : stats) {
        // Copying the first good run supplies the name, unit, label and iteration count; the times
        // and counter values are then replaced.
        BenchmarkReporter::Run a = good.front();
        a.run_type = BenchmarkReporter::Run::RT_Aggregate;
        a.aggregate_name = stat.first;
        a.repetitions = static_cast<int64_t>(good.size());
        std::vector<double> real, cpu;
        for (const auto& r : good) {
            real.push_back(r.real_accumulated_time);
            cpu.push_back(r.cpu_accumulated_time);
        }
        a.real_accumulated_time = stat.second(real);
        a.cpu_accumulated_time = stat.second(cpu);
        for (auto& kv : a.counters) {
            std::vector<double> values;
            for (const auto& r : good) {
                // A counter may be absent from some repetitions; the statistic then covers just
                // the runs that have it.
                const auto it = r.counters.find(kv.first);
                if (it != r.counters.end()) values.push_back(it->second.value);
            }
            kv.second.value = stat.second(values);
        }
        out.push_back(a);
    }
    return out;
}

}  // namespace

State::State(IterationCount iterations, std::vector<int64_t> args)
    : max_iterations(iterations), remaining_(iterations), args_(std::move(args)) {}

// Called by begin(). The guard makes only the first loop over a State start the clocks.
void State::start() {
    if (started_) return;
    started_ = true;
    running_ = true;
    real_start_ = real_now();
    cpu_start_ = cpu_now();
}

void State::PauseTiming() {
    if (!running_) return;
    // Adds the interval since the last start to the totals, so several pause and resume pairs sum
    // up.
    real_ += real_now() - real_start_;
    cpu_ += cpu_now() - cpu_start_;
    running_ = false;
}

void State::ResumeTiming() {
    // After the loop has ended, resuming does nothing, so later code in the benchmark is not
    // timed.
    if (running_ || finished_) return;
    running_ = true;
    real_start_ = real_now();
    cpu_start_ = cpu_now();
}

void State::finish() {
    if (finished_) return;
    PauseTiming();
    finished_ = true;
}

void State::SkipWithError(const char* message) {
    // The first message is kept when several errors are raised.
    if (!error_) error_message_ = message ? message : "";
    error_ = true;
    // Makes the loop's next end test fail. The current pass of the body still continues unless the
    // benchmark leaves it itself.
    remaining_ = 0;
    PauseTiming();
}

// Joins the parts that are set with '/', for example "BM_Sort/8/real_time".
std::string BenchmarkName::str() const {
    std::string out;
    for (const std::string* part :
         {&function_name, &args, &min_time, &iterations, &repetitions, &time_type, &threads}) {
        if (part->empty()) continue;
        if (!out.empty()) out += '/';
        out += *part;
    }
    return out;
}

bool BenchmarkReporter::ReportContext(const Context&) { return true; }

bool ConsoleReporter::ReportContext(const Context&) {
    std::printf("Timing with the bench shim (Google Benchmark stand-in), %.2f s per measured run\n",
                flags().min_time);
    return true;
}

void ConsoleReporter::ReportRuns(const std::vector<Run>& runs) {
    // The runner calls this once or twice per benchmark, so the flag keeps the header from being
    // repeated.
    if (!header_printed_) {
        header_printed_ = true;
        const std::string rule(static_cast<size_t>(name_width) + 60, '-');
        std::printf("%s\n%-*s %15s %15s %12s\n%s\n", rule.c_str(), name_width, "Benchmark", "Time",
                    "CPU", "Iterations", rule.c_str());
    }
    for (const Run& run : runs) {
        const std::string name = run.benchmark_name();
        if (run.error_occurred) {
            std::printf("%-*s ERROR OCCURRED: '%s'\n", name_width, name.c_str(),
                        run.error_message.c_str());
            // A failed run shows its message in place of times and counters.
            continue;
        }
        const char* unit = GetTimeUnitString(run.time_unit);
        std::printf("%-*s %12.3f %-2s %12.3f %-2s %12lld", name_width, name.c_str(),
                    run.GetAdjustedRealTime(), unit, run.GetAdjustedCPUTime(), unit,
                    static_cast<long long>(run.iterations));
        for (const auto& kv : run.counters) {
            // An inverted rate is seconds per item, so "/s" would be wrong for it.
            const bool rate =
                (kv.second.flags & Counter::kIsRate) && !(kv.second.flags & Counter::kInvert);
            std::printf(" %s=%s%s", kv.first.c_str(),
                        human(kv.second.value, kv.second.oneK).c_str(), rate ? "/s" : "");
        }
        if (!run.report_label.empty()) std::printf(" %s", run.report_label.c_str());
        std::printf("\n");
    }
    std::fflush(stdout);
}

namespace internal {

Benchmark::Benchmark(std::string n, std::function<void(State&)> f)
    : name(std::move(n)), fn(std::move(f)) {}
Benchmark* Benchmark::Arg(int64_t x) {
    args.push_back(x);
    return this;
}
Benchmark* Benchmark::Unit(TimeUnit u) {
    unit = u;
    return this;
}
Benchmark* Benchmark::Iterations(IterationCount n) {
    iterations = n;
    return this;
}
Benchmark* Benchmark::Repetitions(int n) {
    repetitions = n;
    return this;
}
Benchmark* Benchmark::UseRealTime() {
    real_time = true;
    return this;
}
Benchmark* Benchmark::MinTime(double seconds) {
    min_time = seconds;
    return this;
}

// Takes ownership of the pointer. The one handed back is for chaining setters such as Arg(), and
// stays valid until Shutdown().
Benchmark* RegisterBenchmarkInternal(Benchmark* benchmark) {
    registry().emplace_back(benchmark);
    return benchmark;
}

}  // namespace internal

// Takes the known flags out of argv and moves the others forward, so that
// ReportUnrecognizedArguments sees just what is left. argv[0], the program name, stays in place.
void Initialize(int* argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const char* arg = argv[i];
        if (const char* v = flag_value(arg, "benchmark_filter")) {
            flags().filter = v;
        } else if (const char* v = flag_value(arg, "benchmark_min_time")) {
            flags().min_time = std::atof(v);
        } else if (const char* v = flag_value(arg, "benchmark_repetitions")) {
            // Zero, negative or non-numeric values become 1, so each benchmark runs at least once.
            flags().repetitions = std::max(1, std::atoi(v));
        } else if (const char* v = flag_value(arg, "benchmark_enable_random_interleaving")) {
            // A bare flag yields an empty value and thus switches interleaving on; only "false"
            // and "0" switch it off.
            flags().random_interleaving = std::strcmp(v, "false") != 0 && std::strcmp(v, "0") != 0;
        } else if (flag_value(arg, "benchmark_list_tests")) {
            flags().list_only = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
}

// Expects Initialize to have removed the known flags; whatever remains after argv[0] is an error.
bool ReportUnrecognizedArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        std::fprintf(stderr, "%s: error: unrecognized command-line flag: %s\n", argv[0], argv[i]);
    return argc > 1;
}

size_t RunSpecifiedBenchmarks() { return RunSpecifiedBenchmarks(nullptr); }

size_t RunSpecifiedBenchmarks(BenchmarkReporter* reporter) {
    ConsoleReporter console;
    if (reporter == nullptr) reporter = &console;

    // Arg() called n times makes n instances with one argument each, as in
    // Google Benchmark.
    struct instance {
        const internal::Benchmark* family;
        internal::Benchmark one;
        BenchmarkName name;
    };
    std::vector<instance> chosen;
    for (const auto& b : registry()) {
        std::vector<std::vector<int64_t>> arg_sets;
        // A benchmark without arguments still needs one instance, with an empty list.
        if (b->args.empty()) arg_sets.push_back({});
        for (int64_t a : b->args) arg_sets.push_back({a});
        for (const auto& args : arg_sets) {
            // Works on a copy, so the registered benchmark keeps its full argument list.
            internal::Benchmark one = *b;
            one.args = args;
            BenchmarkName name = name_of(one);
            if (selected(name.str())) chosen.push_back(instance{b.get(), std::move(one), name});
        }
    }
    for (const instance& i : chosen)
        name_width = std::max(name_width, static_cast<int>(i.name.str().size()) + 8);
    if (flags().list_only) {
        for (const instance& i : chosen) std::printf("%s\n", i.name.str().c_str());
        return chosen.size();
    }

    reporter->ReportContext(BenchmarkReporter::Context{});
    // Each benchmark's repetitions in a row or, with random interleaving as
    // in Google Benchmark, one repetition of every benchmark per round in a
    // shuffled order, so that a slow spell of a shared machine falls on
    // all of them alike.
    struct progress {
        IterationCount n = 1;
        int repetitions = 1;
        std::vector<BenchmarkReporter::Run> runs;
    };
    std::vector<progress> state(chosen.size());
    int rounds = 0;
    for (size_t k = 0; k < chosen.size(); ++k) {
        const internal::Benchmark& b = chosen[k].one;
        // Values set on the benchmark override the flag and the starting count of 1.
        state[k].repetitions = b.repetitions > 0 ? b.repetitions : flags().repetitions;
        state[k].n = b.iterations > 0 ? b.iterations : 1;
        // The number of interleaved rounds is that of the benchmark with the most repetitions.
        rounds = std::max(rounds, state[k].repetitions);
    }
    // Runs one more repetition of instance k. Only the first searches for the iteration count,
    // which stays in p.n; later ones run once with it, so their times can be compared.
    auto step = [&](size_t k) {
        const internal::Benchmark& b = chosen[k].one;
        progress& p = state[k];
        const int r = static_cast<int>(p.runs.size());
        BenchmarkReporter::Run run = measure(b, chosen[k].name, p.n, b.iterations > 0 || r > 0);
        run.repetitions = p.repetitions;
        run.repetition_index = r;
        p.runs.push_back(std::move(run));
    };
    auto report = [&](size_t k) {
        reporter->ReportRuns(state[k].runs);
        if (state[k].repetitions > 1) {
            const auto stats = aggregates(state[k].runs);
            if (!stats.empty()) reporter->ReportRuns(stats);
        }
    };
    if (flags().random_interleaving) {
        // The fixed seed makes the shuffled order repeatable from one start of the program to the
        // next.
        std::mt19937 shuffle_rng(1);
        std::vector<size_t> order(chosen.size());
        for (size_t k = 0; k < order.size(); ++k) order[k] = k;
        for (int r = 0; r < rounds; ++r) {
            std::shuffle(order.begin(), order.end(), shuffle_rng);
            for (size_t k : order) {
                // Benchmarks with fewer repetitions drop out early: with 3 and 5 there are five
                // rounds, and the first sits out the last two.
                if (static_cast<int>(state[k].runs.size()) < state[k].repetitions) step(k);
            }
        }
        // Results wait until all rounds are done, then appear in the order of registration rather
        // than of running.
        for (size_t k = 0; k < chosen.size(); ++k) report(k);
    } else {
        for (size_t k = 0; k < chosen.size(); ++k) {
            while (static_cast<int>(state[k].runs.size()) < state[k].repetitions) step(k);
            report(k);
        }
    }
    reporter->Finalize();
    return chosen.size();
}

// Destroys the registered benchmarks, so pointers returned by registration must not be used
// afterwards.
void Shutdown() { registry().clear(); }

}  // namespace benchmark

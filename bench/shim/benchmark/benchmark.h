// A stand-in for the part of Google Benchmark that the programs in bench/
// use, for the Windows build: Debian ships Google Benchmark for Linux only.
//
// Same names and the same measuring rule: a benchmark's iteration count
// grows until one run lasts the minimum time (0.5 s, or
// --benchmark_min_time=<seconds>), and that run is reported. Real time comes
// from std::chrono::steady_clock, CPU time from the calling thread's times
// (GetThreadTimes on Windows, which Wine serves in scheduler ticks). Also
// understood: --benchmark_filter=<regex>, --benchmark_repetitions=<n> (with
// mean, median and stddev aggregates) and
// --benchmark_enable_random_interleaving=true (the repetitions of all
// benchmarks in shuffled rounds). No threads, no JSON, no statistics beyond
// these.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace benchmark {

using IterationCount = int64_t;

// Declares what a benchmark program needs to define, register and run timed loops. BENCHMARK() or
// RegisterBenchmark() creates a Benchmark, whose setters can be chained and whose fields the
// runner reads later. The runner passes the function a State; looping over it starts the clocks,
// counts iterations and stops the clocks when the budget is used up. The outcome becomes a
// BenchmarkReporter::Run holding total times, which it converts to time per iteration for display.
// Initialize comes first, then RunSpecifiedBenchmarks, and Shutdown last.
enum TimeUnit { kNanosecond, kMicrosecond, kMillisecond, kSecond };

// Number of units in one second, the factor that turns seconds into the display unit. Nanoseconds
// are handled after the switch, so that every path returns a value.
inline double GetTimeUnitMultiplier(TimeUnit unit) {
    switch (unit) {
        case kSecond: return 1;
        case kMillisecond: return 1e3;
        case kMicrosecond: return 1e6;
        case kNanosecond: break;
    }
    return 1e9;
}

inline const char* GetTimeUnitString(TimeUnit unit) {
    switch (unit) {
        case kSecond: return "s";
        case kMillisecond: return "ms";
        case kMicrosecond: return "us";
        case kNanosecond: break;
    }
    return "ns";
}

// A number with rules for its final calculation. The benchmark stores a raw value; the runner
// applies the flags after the run.
class Counter {
public:
    // Bits that can be combined. The named combinations are the OR of their parts, so a test for
    // kIsRate also finds kAvgIterationsRate.
    enum Flags {
        kDefaults = 0,
        kIsRate = 1 << 0,
        kAvgThreads = 1 << 1,
        kAvgThreadsRate = kIsRate | kAvgThreads,
        kIsIterationInvariant = 1 << 2,
        kIsIterationInvariantRate = kIsRate | kIsIterationInvariant,
        kAvgIterations = 1 << 3,
        kAvgIterationsRate = kIsRate | kAvgIterations,
        kInvert = 1 << 16
    };
    enum OneK { kIs1000 = 1000, kIs1024 = 1024 };

    // Not explicit on purpose of use: a plain number can be assigned, as in state.counters["hits"]
    // = 5, giving a counter without flags.
    Counter(double v = 0., Flags f = kDefaults, OneK k = kIs1000) : value(v), flags(f), oneK(k) {}

    operator double const&() const { return value; }
    // The reference lets a counter be changed in place like a double, for example with +=.
    operator double&() { return value; }

    double value;
    Flags flags;
    OneK oneK;
};

// OR-ing two enumerators would otherwise give an int, which does not convert back to the Flags
// parameter of Counter.
constexpr Counter::Flags operator|(Counter::Flags a, Counter::Flags b) {
    return static_cast<Counter::Flags>(static_cast<int>(a) | static_cast<int>(b));
}

using UserCounters = std::map<std::string, Counter>;

// Keeps the compiler from dropping a computation whose result is unused.
template <class Tp>
inline __attribute__((always_inline)) void DoNotOptimize(Tp const& value) {
    // The empty assembly emits no instruction but claims to read the value and to touch memory, so
    // the compiler must really compute it.
    asm volatile("" : : "r,m"(value) : "memory");
}

// For values that can be modified. The '+' marks the operand as read and written, so the compiler
// must also assume that it has changed afterwards and cannot reuse what it knew about it.
template <class Tp>
inline __attribute__((always_inline)) void DoNotOptimize(Tp& value) {
#if defined(__clang__)
    asm volatile("" : "+r,m"(value) : : "memory");
#else
    asm volatile("" : "+m,r"(value) : : "memory");
#endif
}

// Makes the compiler assume that memory is read and written here, so pending stores are carried
// out and values loaded earlier are not reused.
inline __attribute__((always_inline)) void ClobberMemory() { asm volatile("" : : : "memory"); }

namespace internal {
class Benchmark;
struct run_timer;
}  // namespace internal

class State {
public:
    // The loop variable's type in "for (auto _ : state)". The attribute keeps the compiler from
    // warning that the variable is unused.
    struct __attribute__((unused)) Value {};

    // Drives the range-based for loop. The iterator holds no position of its own; the counts live
    // in the State, which must outlive it.
    class StateIterator {
    public:
        explicit StateIterator(State* parent) : parent_(parent) {}
        Value operator*() const { return Value(); }
        StateIterator& operator++() {
            --parent_->remaining_;
            ++parent_->done_;
            return *this;
        }
        // Runs before each pass and ignores its argument: the loop ends when the budget is gone.
        // Stopping the clocks right here keeps code after the loop out of the measurement.
        bool operator!=(const StateIterator&) const {
            if (parent_->remaining_ > 0) return true;
            parent_->finish();
            return false;
        }

    private:
        State* parent_;
    };

    // Starts the clocks, so setup code placed before the loop is not timed.
    StateIterator begin() {
        start();
        return StateIterator(this);
    }
    StateIterator end() { return StateIterator(this); }

    // at() throws std::out_of_range when the benchmark was registered without an argument at that
    // position.
    int64_t range(size_t pos = 0) const { return args_.at(pos); }
    // Passes completed so far. After the loop it is the right factor for totals, such as
    // iterations() times the items per pass.
    IterationCount iterations() const { return done_; }
    IterationCount max_iterations;

    void PauseTiming();
    void ResumeTiming();
    void SkipWithError(const char* message);
    bool error_occurred() const { return error_; }
    // Expects the total for the whole run, not for one pass. 1048576 bytes in 0.5 s become 2097152
    // per second, shown as "2Mi/s".
    void SetBytesProcessed(int64_t bytes) {
        counters["bytes_per_second"] =
            Counter(static_cast<double>(bytes), Counter::kIsRate, Counter::kIs1024);
    }
    void SetItemsProcessed(int64_t items) {
        counters["items_per_second"] = Counter(static_cast<double>(items), Counter::kIsRate);
    }
    void SetLabel(const std::string& label) { label_ = label; }

    UserCounters counters;

    // Internal: made by the runner only.
    State(IterationCount iterations, std::vector<int64_t> args);
    double real_seconds() const { return real_; }
    double cpu_seconds() const { return cpu_; }
    const std::string& error_message() const { return error_message_; }
    const std::string& label() const { return label_; }

private:
    void start();
    void finish();

    // Passes still allowed. SkipWithError sets it to 0 to end the loop early, which is why done_
    // is counted separately.
    IterationCount remaining_;
    IterationCount done_ = 0;
    std::vector<int64_t> args_;
    // True while an interval is open, that is, while the start times below are valid.
    bool running_ = false;
    bool started_ = false;
    // Set once the loop has ended; from then on the clocks cannot be resumed.
    bool finished_ = false;
    bool error_ = false;
    std::string error_message_;
    std::string label_;
    // Sums of the closed intervals in seconds. An interval still open is not included until
    // PauseTiming or finish closes it.
    double real_ = 0, cpu_ = 0;
    double real_start_ = 0, cpu_start_ = 0;
};

struct BenchmarkName {
    std::string function_name;
    std::string args;
    std::string min_time;
    std::string iterations;
    std::string repetitions;
    std::string time_type;
    std::string threads;

    std::string str() const;
};

class BenchmarkReporter {
public:
    struct Context {};

    struct Run {
        enum RunType { RT_Iteration, RT_Aggregate };

        // Aggregates get a suffix, such as "BM_Sort/8_mean", to tell them from the plain runs of
        // the same name.
        std::string benchmark_name() const {
            std::string name = run_name.str();
            if (run_type == RT_Aggregate) name += "_" + aggregate_name;
            return name;
        }
        double GetAdjustedRealTime() const { return adjusted(real_accumulated_time); }
        double GetAdjustedCPUTime() const { return adjusted(cpu_accumulated_time); }

        BenchmarkName run_name;
        RunType run_type = RT_Iteration;
        std::string aggregate_name;
        std::string report_label;
        bool error_occurred = false;
        std::string error_message;
        IterationCount iterations = 1;
        int64_t repetitions = 1;
        int64_t repetition_index = 0;
        TimeUnit time_unit = kNanosecond;
        // Total seconds for all iterations of the run, not per iteration; the adjusted getters do
        // the division.
        double real_accumulated_time = 0;
        double cpu_accumulated_time = 0;
        UserCounters counters;

    private:
        // Converts a total to time per iteration: 0.5 s over 1,000,000 iterations in nanoseconds
        // is 500. A run that completed no iteration keeps its undivided total, which avoids a
        // division by zero.
        double adjusted(double seconds) const {
            double t = seconds * GetTimeUnitMultiplier(time_unit);
            if (iterations != 0) t /= static_cast<double>(iterations);
            return t;
        }
    };

    virtual ~BenchmarkReporter() = default;
    virtual bool ReportContext(const Context& context);
    // Called once with the repetitions of one benchmark, and again with their aggregates if there
    // are any.
    virtual void ReportRuns(const std::vector<Run>& runs) = 0;
    virtual void Finalize() {}
};

class ConsoleReporter : public BenchmarkReporter {
public:
    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;

private:
    bool header_printed_ = false;
};

namespace internal {

// Description of a registered benchmark. The setters return the object itself for chaining and
// must be called before the run, which works on copies.
class Benchmark {
public:
    Benchmark(std::string name, std::function<void(State&)> fn);
    Benchmark* Arg(int64_t x);
    Benchmark* Unit(TimeUnit unit);
    Benchmark* Iterations(IterationCount n);
    Benchmark* Repetitions(int n);
    Benchmark* UseRealTime();
    Benchmark* MinTime(double seconds);

    // Read by the runner.
    std::string name;
    std::function<void(State&)> fn;
    std::vector<int64_t> args;
    TimeUnit unit = kNanosecond;
    // Zero means not set, as with repetitions and min_time below: the runner then searches for a
    // count or uses the flags. A positive value fixes the count.
    IterationCount iterations = 0;
    int repetitions = 0;
    bool real_time = false;
    double min_time = 0;
};

Benchmark* RegisterBenchmarkInternal(Benchmark* benchmark);

}  // namespace internal

// The callable and the arguments are captured by copy, because the benchmark runs long after this
// call has returned.
template <class Fn, class... Args>
internal::Benchmark* RegisterBenchmark(const char* name, Fn&& fn, Args&&... args) {
    return internal::RegisterBenchmarkInternal(
        new internal::Benchmark(name, [=](State& st) { fn(st, args...); }));
}

void Initialize(int* argc, char** argv);
bool ReportUnrecognizedArguments(int argc, char** argv);
size_t RunSpecifiedBenchmarks();
size_t RunSpecifiedBenchmarks(BenchmarkReporter* reporter);
void Shutdown();

}  // namespace benchmark

// Two steps are needed: arguments next to ## are not expanded, so pasting directly would give the
// text __COUNTER__ instead of its number.
#define BENCHMARK_PRIVATE_CONCAT2(a, b) a##b
#define BENCHMARK_PRIVATE_CONCAT(a, b) BENCHMARK_PRIVATE_CONCAT2(a, b)
// Defines a static pointer whose initializer registers the function before main runs. The counter
// gives each use its own variable name, and setters can follow directly, as in
// BENCHMARK(f)->Arg(8).
#define BENCHMARK(fn)                                                                              \
    static ::benchmark::internal::Benchmark* BENCHMARK_PRIVATE_CONCAT(                             \
        benchmark_uniq_, __COUNTER__) __attribute__((unused)) =                                    \
        ::benchmark::internal::RegisterBenchmarkInternal(                                          \
            new ::benchmark::internal::Benchmark(#fn, fn))

// Leftover flags end the program with status 1 before anything is run. The closing declaration of
// main exists to take the semicolon written after the macro.
#define BENCHMARK_MAIN()                                                                           \
    int main(int argc, char** argv) {                                                              \
        ::benchmark::Initialize(&argc, argv);                                                      \
        if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;                        \
        ::benchmark::RunSpecifiedBenchmarks();                                                     \
        ::benchmark::Shutdown();                                                                   \
        return 0;                                                                                  \
    }                                                                                              \
    int main(int, char**)

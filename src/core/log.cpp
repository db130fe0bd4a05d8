#include "core/log.h"

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace tarvo {
namespace {

// The settings are kept twice. A record counts its thread into the copy in
// force before it reads it and out again after the callback returned; a
// switch fills the other copy, puts it in force, and waits until no thread
// is counted into the old one. So a callback and its minimum level are only
// ever seen together, and once the switch has returned nothing calls the
// callback it replaced: the host may free what that callback uses. Until the
// host sets a logger, records go to the console.
struct settings {
    std::atomic<log_fn> callback;
    std::atomic<int32_t> min_level;
};
settings copies[2] = {{{console_sink}, {0}}, {{console_sink}, {0}}};
std::atomic<unsigned> in_force{0};

// The counts are spread over lines of their own, a thread always using the
// same one, so that threads logging at once do not fight over one counter.
constexpr unsigned stripe_count = 16;
struct alignas(64) stripe {
    std::atomic<uint32_t> counted[2];
};
stripe stripes[stripe_count];
std::atomic<unsigned> stripes_handed_out{0};

struct thread_counts {
    stripe& mine =
        stripes[stripes_handed_out.fetch_add(1, std::memory_order_relaxed) % stripe_count];
    // How often this thread is counted into each copy: a callback may log,
    // so a thread can be counted several times.
    uint32_t held[2] = {0, 0};
};
thread_local thread_counts this_thread_counts;

// Records below this are dropped before they are formatted: the minimum
// level in force, or above every level while records go nowhere.
std::atomic<int32_t> gate{0};

// Serialises switches; never held while a callback runs.
std::atomic_flag switching = ATOMIC_FLAG_INIT;

// A thread counts itself in, then looks whether the copy is still in force;
// a switch puts the other copy in force, then looks at the counts. Both in
// sequentially consistent order, so either the switch sees the count and
// waits, or the thread sees the switch and counts itself into the new copy.
unsigned count_in() noexcept {
    thread_counts& t = this_thread_counts;
    for (;;) {
        const unsigned copy = in_force.load(std::memory_order_seq_cst);
        t.mine.counted[copy].fetch_add(1, std::memory_order_seq_cst);
        if (in_force.load(std::memory_order_seq_cst) == copy) {
            ++t.held[copy];
            return copy;
        }
        t.mine.counted[copy].fetch_sub(1, std::memory_order_release);
    }
}

void count_out(unsigned copy) noexcept {
    thread_counts& t = this_thread_counts;
    // Zero when the callback switched the logger itself and was let go.
    if (t.held[copy] == 0) return;
    --t.held[copy];
    t.mine.counted[copy].fetch_sub(1, std::memory_order_release);
}

// Counted in while alive, also if a callback throws.
struct counted {
    const unsigned copy = count_in();
    counted() = default;
    ~counted() { count_out(copy); }
    counted(const counted&) = delete;
    counted& operator=(const counted&) = delete;
};

void wait_until_unused(unsigned copy) noexcept {
    for (const stripe& s : stripes) {
        while (s.counted[copy].load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    }
}

const char* level_tag(int32_t level) noexcept {
    switch (level) {
        case TARVO_LOG_INFO: return "[INFO]";
        case TARVO_LOG_WARN: return "[WARN]";
        case TARVO_LOG_ERROR: return "[ERROR]";
        default: return "";
    }
}

}  // namespace

void console_sink(const char* record, int32_t) noexcept {
    std::printf("%s \n", record);
    std::fflush(stdout);
}

void set_host_logger(log_fn callback, int32_t min_level) noexcept {
    // A callback that switches the logger stops counting for its thread:
    // the switch cannot wait for its own caller, nor for another callback
    // that is itself waiting to switch.
    thread_counts& t = this_thread_counts;
    for (unsigned copy = 0; copy < 2; ++copy) {
        if (t.held[copy] == 0) continue;
        t.mine.counted[copy].fetch_sub(t.held[copy], std::memory_order_release);
        t.held[copy] = 0;
    }
    while (switching.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    const unsigned old = in_force.load(std::memory_order_seq_cst);
    const unsigned next = old ^ 1;
    wait_until_unused(next);
    copies[next].callback.store(callback, std::memory_order_relaxed);
    copies[next].min_level.store(min_level, std::memory_order_relaxed);
    in_force.store(next, std::memory_order_seq_cst);
    gate.store(callback != nullptr ? min_level : INT32_MAX, std::memory_order_release);
    wait_until_unused(old);
    switching.clear(std::memory_order_release);
}

void write_log(const char* file, size_t, const char* function, size_t, int32_t line, int32_t level,
               const char* format, ...) noexcept {
    if (level < gate.load(std::memory_order_acquire)) return;

    char message[1024];
    std::memset(message, 0, sizeof message);
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (written < 0) message[0] = '\0';

    try {
        std::string record;
        record.reserve(std::strlen(message) + 64);
        record += level_tag(level);
        record += message;
        record += '\n';
        record += function;
        record += " at ";
        record += file;
        record += " line : ";
        record += std::to_string(line);
        const counted in;
        const settings& now = copies[in.copy];
        const log_fn callback = now.callback.load(std::memory_order_relaxed);
        if (callback != nullptr && level >= now.min_level.load(std::memory_order_relaxed)) {
            callback(record.c_str(), level);
        }
    } catch (...) {
        // Out of memory while building the record: logging never fails its
        // caller, the record is lost.
    }
}

}  // namespace tarvo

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
// callback it replaced: the host may free what that callback uses.
struct settings {
    std::atomic<bool> console;
    std::atomic<log_fn> callback;
    std::atomic<int32_t> min_level;
};
settings copies[2] = {{{true}, {nullptr}, {0}}, {{true}, {nullptr}, {0}}};

// Bit 0: the copy in force. Bits 1-31 and 32-63: the threads counted into
// copy 0 and copy 1.
std::atomic<uint64_t> state{0};
constexpr uint64_t count_unit(unsigned copy) noexcept { return copy == 0 ? 2u : uint64_t{1} << 32; }
constexpr uint64_t count_of(uint64_t s, unsigned copy) noexcept {
    return copy == 0 ? (s >> 1) & 0x7FFFFFFFu : s >> 32;
}
// How often this thread is counted into each copy: a callback may log, so
// a thread can be counted several times.
thread_local uint32_t held[2] = {0, 0};

// Records below this are dropped before they are formatted: the minimum
// level in force, or above every level while records go nowhere.
std::atomic<int32_t> gate{0};

// Serialises switches; never held while a callback runs.
std::atomic_flag switching = ATOMIC_FLAG_INIT;

unsigned count_in() noexcept {
    uint64_t s = state.load(std::memory_order_acquire);
    for (;;) {
        const unsigned copy = static_cast<unsigned>(s & 1);
        if (state.compare_exchange_weak(s, s + count_unit(copy), std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
            ++held[copy];
            return copy;
        }
    }
}

void count_out(unsigned copy) noexcept {
    // Zero when the callback switched the logger itself and was let go.
    if (held[copy] == 0) return;
    --held[copy];
    state.fetch_sub(count_unit(copy), std::memory_order_release);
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
    while (count_of(state.load(std::memory_order_acquire), copy) != 0) std::this_thread::yield();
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
    for (unsigned copy = 0; copy < 2; ++copy) {
        if (held[copy] == 0) continue;
        state.fetch_sub(held[copy] * count_unit(copy), std::memory_order_release);
        held[copy] = 0;
    }
    while (switching.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    const unsigned old = static_cast<unsigned>(state.load(std::memory_order_acquire) & 1);
    const unsigned next = old ^ 1;
    wait_until_unused(next);
    copies[next].console.store(false, std::memory_order_relaxed);
    copies[next].callback.store(callback, std::memory_order_relaxed);
    copies[next].min_level.store(min_level, std::memory_order_relaxed);
    state.fetch_xor(1, std::memory_order_acq_rel);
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
        if (level >= now.min_level.load(std::memory_order_relaxed)) {
            if (now.console.load(std::memory_order_relaxed)) {
                console_sink(record.c_str(), level);
            } else if (log_fn callback = now.callback.load(std::memory_order_relaxed)) {
                callback(record.c_str(), level);
            }
        }
    } catch (...) {
        // Out of memory while building the record: logging never fails its
        // caller, the record is lost.
    }
}

}  // namespace tarvo

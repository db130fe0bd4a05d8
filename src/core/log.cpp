#include "core/log.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "core/invariant.h"
#include "os/os.h"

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

// Who is counted in, and how often: a thread holds an entry while it is
// counted into a copy at least once (a callback may log, so a thread can be
// counted several times), and frees it when its last count goes. A thread
// keeps nothing of its own, so a record never allocates: thread_local
// storage does on some systems (mingw's and older Androids' emulated kind,
// glibc's for a library loaded after the thread started) on a thread's
// first use, and ends the process when memory has run out, which the
// records saying so must survive. Threads look for their entry from a place
// of their own, so threads logging at once do not fight over one line.
// Only the owner changes an entry's counts; a switch reads them all.
constexpr unsigned entry_count = 256;
struct alignas(64) entry {
    std::atomic<uintptr_t> owner;  // os::thread_id(), 0 when free
    std::atomic<uint32_t> counted[2];
};
entry entries[entry_count];

unsigned home_of(uintptr_t thread) noexcept {
    const uint64_t mixed = static_cast<uint64_t>(thread) * 0x9e3779b97f4a7c15ull;
    return static_cast<unsigned>(mixed >> 56) % entry_count;
}

// The first entry from the thread's home that it owns already or can take;
// null when all are taken. One it passed may be freed meanwhile and taken by
// its next record, so a thread may own several: their counts together are
// what it holds.
entry* claim_entry(uintptr_t thread) noexcept {
    const unsigned home = home_of(thread);
    for (unsigned k = 0; k < entry_count; ++k) {
        entry& e = entries[(home + k) % entry_count];
        uintptr_t owner = e.owner.load(std::memory_order_relaxed);
        if (owner == thread) return &e;
        if (owner == 0 && e.owner.compare_exchange_strong(owner, thread, std::memory_order_relaxed))
            return &e;
    }
    return nullptr;
}

// Frees the entry once it holds no count.
void release_if_unused(entry& e) noexcept {
    if (e.counted[0].load(std::memory_order_relaxed) == 0 &&
        e.counted[1].load(std::memory_order_relaxed) == 0) {
        e.owner.store(0, std::memory_order_release);
    }
}

// The level fast path: records below it are dropped before anything is
// formatted or counted. It is the minimum level in force, or above every
// level while records go nowhere (a null callback). Read without the
// counting, so a record racing a switch may pass it under the old level;
// the minimum level of the copy it then counts into decides.
std::atomic<int32_t> drop_below_level{0};

// Serialises switches; never held while a callback runs.
std::atomic_flag switching = ATOMIC_FLAG_INIT;

// A thread counts itself in, then looks whether the copy is still in force;
// a switch puts the other copy in force, then looks at the counts. Both in
// sequentially consistent order, so either the switch sees the count and
// waits, or the thread sees the switch and counts itself into the new copy.
// Null when every entry is taken by threads inside a callback: the record
// is then dropped.
entry* count_in(unsigned& copy) noexcept {
    entry* e = claim_entry(os::thread_id());
    if (e == nullptr) return nullptr;
    for (;;) {
        copy = in_force.load(std::memory_order_seq_cst);
        TARVO_INVARIANT(copy < 2);
        TARVO_INVARIANT(e->counted[copy].load(std::memory_order_relaxed) < UINT32_MAX);
        e->counted[copy].fetch_add(1, std::memory_order_seq_cst);
        if (in_force.load(std::memory_order_seq_cst) == copy) return e;
        e->counted[copy].fetch_sub(1, std::memory_order_release);
    }
}

// Out again from an entry of this thread's that is counted into the copy:
// the one it counted into, or another when a nested record's count went
// elsewhere; none when the callback switched the logger itself, which let
// go of every count of its thread.
void count_out(entry* e, unsigned copy) noexcept {
    const uintptr_t thread = os::thread_id();
    for (unsigned k = 0; k <= entry_count; ++k) {
        if (e->owner.load(std::memory_order_relaxed) == thread &&
            e->counted[copy].load(std::memory_order_relaxed) != 0) {
            e->counted[copy].fetch_sub(1, std::memory_order_release);
            release_if_unused(*e);
            return;
        }
        e = &entries[(home_of(thread) + k) % entry_count];
    }
}

// Counted in while alive, also if a callback throws.
struct counted_in {
    unsigned copy = 0;
    entry* const held = count_in(copy);
    counted_in() = default;
    ~counted_in() {
        if (held != nullptr) count_out(held, copy);
    }
    counted_in(const counted_in&) = delete;
    counted_in& operator=(const counted_in&) = delete;
};

// A callback on another thread may run for seconds (a host that writes its
// log to a slow disk): after a short spin the switching thread yields, then
// sleeps, each sleep twice as long up to a millisecond, so that waiting costs
// no processor. The record path stays as it was: nothing there signals.
void wait_until_unused(unsigned copy) noexcept {
    constexpr int spins = 64, yields = 64;
    constexpr auto longest_sleep = std::chrono::microseconds(1000);
    for (const entry& s : entries) {
        int round = 0;
        auto sleep = std::chrono::microseconds(20);
        while (s.counted[copy].load(std::memory_order_seq_cst) != 0) {
            if (round < spins) {
                ++round;
            } else if (round < spins + yields) {
                ++round;
                std::this_thread::yield();
            } else {
                std::this_thread::sleep_for(sleep);
                if (sleep < longest_sleep) sleep *= 2;
            }
        }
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

// Storage for one record. On the stack, so that a record needs no
// allocation: the records that say memory ran out must arrive when it has.
// The names are literals of a few dozen bytes; only a function or file name
// too long for the rest of the storage sends a record to the heap.
constexpr size_t message_size = 1024;  // the message, at most 1023 bytes and its NUL
constexpr size_t stack_record_size = 2048;

// A text written from the front of fixed storage; the caller has measured.
class record_text {
public:
    record_text(char* storage, size_t size) noexcept : at_(storage), end_(storage + size) {}
    void add(const char* text, size_t length) noexcept {
        TARVO_INVARIANT(length < static_cast<size_t>(end_ - at_));
        std::memcpy(at_, text, length);
        at_ += length;
        *at_ = '\0';
    }
    void add(const char* text) noexcept { add(text, std::strlen(text)); }
    void add_decimal(int32_t value) noexcept {
        char digits[12];
        char* d = digits + sizeof digits;
        // In unsigned arithmetic, so that INT32_MIN has a magnitude.
        uint32_t magnitude = static_cast<uint32_t>(value);
        if (value < 0) magnitude = 0u - magnitude;
        do {
            *--d = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) *--d = '-';
        add(d, static_cast<size_t>(digits + sizeof digits - d));
    }
    // Room for a formatted message of up to size bytes, its NUL included.
    char* room(size_t size) noexcept {
        TARVO_INVARIANT(size <= static_cast<size_t>(end_ - at_));
        static_cast<void>(size);
        return at_;
    }
    // The message written into room(): it ends at its first NUL.
    void took_room() noexcept { at_ += std::strlen(at_); }

private:
    char* at_;
    char* end_;
};

void deliver(const char* record, int32_t level) noexcept {
    const counted_in in;
    if (in.held == nullptr) return;
    const settings& now = copies[in.copy];
    const log_fn callback = now.callback.load(std::memory_order_relaxed);
    if (callback == nullptr || level < now.min_level.load(std::memory_order_relaxed)) return;
    // The record path must not unwind: the console's printf and fflush, or
    // the host's callback, are where a pthread_cancel would act. The thread
    // is cancelled at its next cancellation point after the record instead.
    const os::cancellation_held_off no_cancel;
    try {
        callback(record, level);
    } catch (...) {
        // A C++ host's callback that throws loses its record, nothing more.
    }
}

// tag, message, "\n", function, " at ", file, " line : ", line, NUL
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void build_and_deliver(const char* file, const char* function, int32_t line, int32_t level,
                       const char* format, va_list args) noexcept {
    const char* tag = level_tag(level);
    const size_t function_length = std::strlen(function);
    const size_t file_length = std::strlen(file);
    const size_t needed = 7 + message_size + 1 + function_length + 4 + file_length + 8 + 11 + 1;
    char stack_record[stack_record_size];
    std::unique_ptr<char[]> heap_record;
    char* storage = stack_record;
    if (needed > sizeof stack_record) {
        heap_record.reset(new (std::nothrow) char[needed]);
        if (!heap_record) return;
        storage = heap_record.get();
    }

    record_text record(storage, needed);
    record.add(tag);
    char* message = record.room(message_size);
    if (std::vsnprintf(message, message_size, format, args) < 0) message[0] = '\0';
    record.took_room();
    record.add("\n", 1);
    record.add(function, function_length);
    record.add(" at ", 4);
    record.add(file, file_length);
    record.add(" line : ", 8);
    record.add_decimal(line);
    deliver(storage, level);
}

}  // namespace

void console_sink(const char* record, int32_t) noexcept {
    std::printf("%s \n", record);
    std::fflush(stdout);
}

void set_host_logger(log_fn callback, int32_t min_level) noexcept {
    // Its sleeps are cancellation points, and it must not unwind either.
    const os::cancellation_held_off no_cancel;
    // A callback that switches the logger stops counting for its thread:
    // the switch cannot wait for its own caller, nor for another callback
    // that is itself waiting to switch.
    const uintptr_t thread = os::thread_id();
    for (entry& e : entries) {
        if (e.owner.load(std::memory_order_relaxed) != thread) continue;
        for (unsigned copy = 0; copy < 2; ++copy) {
            e.counted[copy].store(0, std::memory_order_release);
        }
        e.owner.store(0, std::memory_order_release);
    }
    while (switching.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    const unsigned old = in_force.load(std::memory_order_seq_cst);
    TARVO_INVARIANT(old < 2);
    const unsigned next = old ^ 1;
    // Why the next copy first: the last switch waited until nobody was
    // counted into it, but a record that read it as in force just before
    // that switch may count itself in afterwards, find the other copy in
    // force and count itself out again. Such a record never reads the copy,
    // yet its count cannot be told from one that does; waiting until the
    // counts are zero keeps the one rule the rest relies on: a copy is
    // written only while nobody is counted into it.
    wait_until_unused(next);
    copies[next].callback.store(callback, std::memory_order_relaxed);
    copies[next].min_level.store(min_level, std::memory_order_relaxed);
    in_force.store(next, std::memory_order_seq_cst);
    drop_below_level.store(callback != nullptr ? min_level : INT32_MAX, std::memory_order_release);
    wait_until_unused(old);
    // A switch counts itself into nothing, so this thread holds no copy
    // until its next record.
    switching.clear(std::memory_order_release);
}

void write_log(const char* file, size_t, const char* function, size_t, int32_t line, int32_t level,
               const char* format, ...) noexcept {
    // A dropped record costs this test alone, not the setup of the record's
    // storage.
    if (level < drop_below_level.load(std::memory_order_acquire)) return;
    va_list args;
    va_start(args, format);
    build_and_deliver(file, function, line, level, format, args);
    va_end(args);
}

}  // namespace tarvo

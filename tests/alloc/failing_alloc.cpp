// The allocation functions of this executable take precedence over those of
// the sanitizer runtime and of the C library, for every shared object
// (zlib, libstdc++, libc's own callers such as fopen and setlocale). They
// forward to the sanitizer's interceptors, so AddressSanitizer still tracks
// every block and LeakSanitizer still reports every leak; operator new and
// delete sit on the same malloc and free so every pairing stays consistent.
#include "alloc/failing_alloc.h"

#include <cerrno>
#include <cstddef>
#include <new>

extern "C" {
// The sanitizer runtime defines these names, so the executable links only when built with it.
// Forwarding to them instead of the public names keeps the functions below from calling
// themselves.
void* __interceptor_malloc(size_t size);
void* __interceptor_calloc(size_t count, size_t size);
void* __interceptor_realloc(void* block, size_t size);
void* __interceptor_reallocarray(void* block, size_t count, size_t size);
void __interceptor_free(void* block);
int __interceptor_posix_memalign(void** out, size_t alignment, size_t size);
void* __interceptor_aligned_alloc(size_t alignment, size_t size);
void* __interceptor_memalign(size_t alignment, size_t size);
void* __interceptor_valloc(size_t size);
void* __interceptor_pvalloc(size_t size);
}

namespace tarvo_alloc {
namespace {

// The sanitizer runtime calls malloc before its shadow memory exists, so
// nothing that an allocation function touches may be instrumented: plain
// variables with atomic builtins, in functions the sanitizers leave alone.
#define TARVO_UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined")))

// These variables all have constant initializers, so they are valid before any constructor runs,
// when the first allocations may already arrive.
int mode_value = static_cast<int>(failure_mode::off);
bool counting = false;
// Advances only while counting is on, and keeps its value after stop until the next start.
uint64_t seen = 0;
// Compared with numbers that begin at 1, so under nth a value of 0 matches no allocation.
uint64_t fail_at = 0;
// Once set it stays set until the next start, so it can still be read after counting has stopped.
bool refused = false;

}  // namespace

// True when this allocation is to fail.
TARVO_UNINSTRUMENTED bool refuse() {
    // Outside a counted stretch nothing is numbered, so a test's own preparation and checks do not
    // shift the sequence.
    if (!__atomic_load_n(&counting, __ATOMIC_RELAXED)) return false;
    // Returns the value after the addition: the first allocation gets 1, and threads allocating at
    // once each get a number of their own.
    const uint64_t index = __atomic_add_fetch(&seen, 1, __ATOMIC_RELAXED);
    const int mode = __atomic_load_n(&mode_value, __ATOMIC_RELAXED);
    const uint64_t n = __atomic_load_n(&fail_at, __ATOMIC_RELAXED);
    // With n = 3, nth refuses number 3 alone, while from_nth refuses 3, 4, 5 and so on. Under off
    // neither side matches, so the allocation is counted and served.
    const bool fail = (mode == static_cast<int>(failure_mode::nth) && index == n) ||
                      (mode == static_cast<int>(failure_mode::from_nth) && index >= n);
    if (fail) __atomic_store_n(&refused, true, __ATOMIC_RELAXED);
    return fail;
}

void start(failure_mode mode, uint64_t n) {
    __atomic_store_n(&seen, 0, __ATOMIC_SEQ_CST);
    __atomic_store_n(&refused, false, __ATOMIC_SEQ_CST);
    __atomic_store_n(&fail_at, n, __ATOMIC_SEQ_CST);
    __atomic_store_n(&mode_value, static_cast<int>(mode), __ATOMIC_SEQ_CST);
    // Set last, so the counter is cleared and the rule is in place before an allocation is judged
    // by them.
    __atomic_store_n(&counting, true, __ATOMIC_SEQ_CST);
}

uint64_t stop() {
    // Cleared first, so allocations from here on take the early return in refuse.
    __atomic_store_n(&counting, false, __ATOMIC_SEQ_CST);
    __atomic_store_n(&mode_value, static_cast<int>(failure_mode::off), __ATOMIC_SEQ_CST);
    // The count is read but not reset, so a second stop returns the same number. That lets a
    // caller stop inside a counting_scope, whose destructor then stops again.
    return __atomic_load_n(&seen, __ATOMIC_SEQ_CST);
}

bool refused_any() { return __atomic_load_n(&refused, __ATOMIC_SEQ_CST); }

}  // namespace tarvo_alloc

using tarvo_alloc::refuse;

extern "C" {

// A refusal ends before the interceptor is reached: the sanitizer sees no block, and the caller
// gets null with ENOMEM, as from an exhausted C library.
TARVO_UNINSTRUMENTED void* malloc(size_t size) {
    if (refuse()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __interceptor_malloc(size);
}

TARVO_UNINSTRUMENTED void* calloc(size_t count, size_t size) {
    if (refuse()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __interceptor_calloc(count, size);
}

TARVO_UNINSTRUMENTED void* realloc(void* block, size_t size) {
    // realloc(p, 0) releases: not an allocation that can fail.
    if (size != 0 && refuse()) {
        // The old block is not touched, so after a refusal it is still valid and still the
        // caller's to release, as realloc promises.
        errno = ENOMEM;
        return nullptr;
    }
    return __interceptor_realloc(block, size);
}

TARVO_UNINSTRUMENTED void* reallocarray(void* block, size_t count, size_t size) {
    if (refuse()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __interceptor_reallocarray(block, count, size);
}

// Releases are neither counted nor refused. They go to the interceptor because the blocks came
// from its side.
TARVO_UNINSTRUMENTED void free(void* block) { __interceptor_free(block); }

TARVO_UNINSTRUMENTED int posix_memalign(void** out, size_t alignment, size_t size) {
    // This function reports through its return value, so errno is left alone and *out is not
    // written.
    if (refuse()) return ENOMEM;
    return __interceptor_posix_memalign(out, alignment, size);
}

TARVO_UNINSTRUMENTED void* aligned_alloc(size_t alignment, size_t size) {
    if (refuse()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __interceptor_aligned_alloc(alignment, size);
}

TARVO_UNINSTRUMENTED void* memalign(size_t alignment, size_t size) {
    if (refuse()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __interceptor_memalign(alignment, size);
}

TARVO_UNINSTRUMENTED void* valloc(size_t size) {
    if (refuse()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __interceptor_valloc(size);
}

TARVO_UNINSTRUMENTED void* pvalloc(size_t size) {
    if (refuse()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __interceptor_pvalloc(size);
}

}  // extern "C"

namespace {

// Goes through the malloc above, so each operator new is counted once, there. It throws at the
// first null without calling a new-handler.
void* new_block(size_t size) {
    // malloc(0) may return null, which would look like exhausted memory; one byte gives operator
    // new the non-null pointer it must return.
    void* block = malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* new_aligned(size_t size, std::align_val_t alignment) {
    void* block = nullptr;
    // posix_memalign accepts no alignment below the size of a pointer: with 8-byte pointers a
    // request for 4 becomes 8, and 64 stays 64.
    const size_t align = static_cast<size_t>(alignment) < sizeof(void*)
                             ? sizeof(void*)
                             : static_cast<size_t>(alignment);
    // Any nonzero code becomes bad_alloc, a rejected alignment as well as a refusal.
    if (posix_memalign(&block, align, size == 0 ? 1 : size) != 0) throw std::bad_alloc();
    return block;
}

}  // namespace

void* operator new(size_t size) { return new_block(size); }
void* operator new[](size_t size) { return new_block(size); }
// Null is already the answer a nothrow form gives, so malloc's result goes back directly and no
// exception is involved.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return malloc(size == 0 ? 1 : size);
}
void* operator new(size_t size, std::align_val_t alignment) { return new_aligned(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) {
    return new_aligned(size, alignment);
}
// The helper throws, and an exception leaving a noexcept function would end the process, so it is
// turned into null here.
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return new_aligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return new_aligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

// Every form of delete ends in free, because the forms of new take their blocks from malloc or
// posix_memalign, and free releases both. Size and alignment are therefore ignored.
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete(void* block, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { free(block); }
// The nothrow forms of delete are called by the language itself when a constructor throws after a
// nothrow new.
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    free(block);
}

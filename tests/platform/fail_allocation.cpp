/*
 * Replaces the program's global operator new and delete with malloc and free, so that a test can
 * make one allocation throw bad_alloc.
 */
#include "platform/fail_allocation.h"

#include <cstdlib>
#include <new>

namespace tarvo_test {

std::atomic<bool> fail_next_allocation{false};

}  // namespace tarvo_test

void* operator new(std::size_t size) {
    // The plain load keeps ordinary allocations cheap; the exchange lets just one of several
    // racing threads throw.
    if (tarvo_test::fail_next_allocation.load(std::memory_order_relaxed) &&
        tarvo_test::fail_next_allocation.exchange(false)) {
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would pass for a failure.
    if (void* block = std::malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

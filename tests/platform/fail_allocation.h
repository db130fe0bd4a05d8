// Allocation through operator new that fails on demand, in this test
// program only: the way to reach what only want of memory can cause.
#pragma once

#include <atomic>

namespace tarvo_test {

// Set, the next operator new of this program throws bad_alloc and clears it.
extern std::atomic<bool> fail_next_allocation;

}  // namespace tarvo_test

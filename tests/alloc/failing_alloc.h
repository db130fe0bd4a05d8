// Allocation-failure injection for the whole process: every malloc, calloc,
// realloc, aligned allocation and operator new (the library's, zlib's, the C
// and C++ runtimes') is counted while counting is on, and the chosen ones
// fail as an exhausted machine would make them fail.
#pragma once

#include <cstdint>

namespace tarvo_alloc {

enum class failure_mode {
    off,       // count only
    nth,       // fail exactly the n-th allocation
    from_nth,  // fail the n-th and every later one
};

// Starts counting from zero with the given rule (n counts from 1).
void start(failure_mode mode, uint64_t n);
// Stops counting and failing; returns the number of allocations seen.
uint64_t stop();
// Whether an allocation was refused since start.
bool refused_any();
// Counts one allocation; true when it is to fail. For the allocation
// functions of this executable.
bool refuse();

// Counts while alive; stop() on every exit path.
class counting_scope {
public:
    counting_scope(failure_mode mode, uint64_t n) { start(mode, n); }
    ~counting_scope() { stop(); }
    counting_scope(const counting_scope&) = delete;
    counting_scope& operator=(const counting_scope&) = delete;
};

}  // namespace tarvo_alloc

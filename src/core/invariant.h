// Checks of what the code relies on but no caller can cause: an invariant
// that fails is a fault of this library. They are compiled into the
// sanitizer and fuzz builds (TARVO_CHECK_INVARIANTS), where the fuzz
// targets and the allocation sweep exercise them, and compile to nothing
// in the shipped library, where a game must never be stopped for one.
#pragma once

#if defined(TARVO_CHECK_INVARIANTS)
#include <cstdio>
#include <cstdlib>

namespace tarvo {

[[noreturn]] inline void invariant_failed(const char* what, const char* file, int line) noexcept {
    std::fprintf(stderr, "%s:%d: invariant failed: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace tarvo

#define TARVO_INVARIANT(cond)                                                                      \
    ((cond) ? static_cast<void>(0) : ::tarvo::invariant_failed(#cond, __FILE__, __LINE__))
#else
// Not evaluated, but still compiled: a check cannot rot in the release build,
// and what it names does not become unused there.
#define TARVO_INVARIANT(cond) static_cast<void>(sizeof((cond) ? 1 : 0))
#endif

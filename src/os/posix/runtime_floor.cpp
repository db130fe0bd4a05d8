// Keeps the library loading with the C++ runtime of GCC 5 (GLIBCXX_3.4.21).
//
// Since GCC 11 the standard allocator throws std::bad_array_new_length
// through a runtime function first exported by GCC 11's libstdc++
// (GLIBCXX_3.4.29): one unordered container or vector is enough to make
// the library refuse to load on a system with an older runtime. Defined
// here, every reference binds inside the library (the export list keeps it
// local) and the runtime's copy is never asked for. The exception itself
// has been in the runtime since GCC 4.9.
//
// Only the POSIX builds need it: the Windows DLL links its C++ runtime in
// statically, so it never asks a player's system for one.
#include <new>

#if defined(__GLIBCXX__) && defined(_GLIBCXX_RELEASE)
#if _GLIBCXX_RELEASE >= 11
namespace std {
// Weak, so that a program linking the runtime in statically keeps its own.
__attribute__((weak)) void __throw_bad_array_new_length() { throw bad_array_new_length(); }
}  // namespace std
#endif
#endif

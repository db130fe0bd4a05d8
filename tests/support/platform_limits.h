// What a build's platform cannot do, and the reason a test that needs it
// gives when it skips. Emscripten built as a WebGL player builds the
// library (no pthreads) starts no thread and forks no process, its
// in-memory file system makes no hard link (link() fails with EMLINK), and
// a file of several GiB does not fit into a JavaScript array.
#pragma once

#include <gtest/gtest.h>

#if defined(__EMSCRIPTEN__)
#define TARVO_NO_PROCESSES 1
#define TARVO_NO_HARD_LINKS 1
#define TARVO_NO_HUGE_FILES 1
#if !defined(__EMSCRIPTEN_PTHREADS__)
#define TARVO_NO_THREADS 1
#endif
#endif

#if defined(TARVO_NO_THREADS)
#define TARVO_SKIP_WITHOUT_THREADS()                                                               \
    GTEST_SKIP() << "no threads in a build without pthreads (WebGL); the library starts none"
#else
#define TARVO_SKIP_WITHOUT_THREADS() static_cast<void>(0)
#endif
#if defined(TARVO_NO_PROCESSES)
#define TARVO_SKIP_WITHOUT_PROCESSES() GTEST_SKIP() << "no child processes (WebGL)"
#else
#define TARVO_SKIP_WITHOUT_PROCESSES() static_cast<void>(0)
#endif
#if defined(TARVO_NO_HARD_LINKS)
#define TARVO_SKIP_WITHOUT_HARD_LINKS()                                                            \
    GTEST_SKIP() << "no hard links in the in-memory file system (link() fails with EMLINK)"
#else
#define TARVO_SKIP_WITHOUT_HARD_LINKS() static_cast<void>(0)
#endif
#if defined(TARVO_NO_HUGE_FILES)
#define TARVO_SKIP_WITHOUT_HUGE_FILES()                                                            \
    GTEST_SKIP() << "a 5 GiB file is over what the in-memory file system holds (RangeError)"
#else
#define TARVO_SKIP_WITHOUT_HUGE_FILES() static_cast<void>(0)
#endif

// What links and copies share: the names of the temporary entries they make
// beside their destination, and the source file their records name.
#pragma once

#include <atomic>
#include <string>

#include "core/log.h"
#include "os/os.h"

namespace tarvo {
namespace platform {

// A name beside path that no other call of this process uses at the same
// time; the process id keeps other processes' names apart.
inline std::string sibling_name(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".tarvo-" + std::to_string(os::process_id()) + "-" + std::to_string(counter++);
}

// How many taken names a call tries before it gives up.
constexpr int sibling_attempts = 100;

}  // namespace platform
}  // namespace tarvo

// The records of links and copies name the file that held each system's
// version of this code when games learned to read them, wherever the code
// lives now: a log reader may match on it.
#if defined(_WIN32)
#define TARVO_PLATFORM_RECORD_SOURCE "src/platform/windows/file_tools_win.cpp"
#else
#define TARVO_PLATFORM_RECORD_SOURCE "src/platform/posix/file_tools_posix.cpp"
#endif

#define TARVO_PLATFORM_LOG_ERR(function, ...)                                                      \
    ::tarvo::write_log(TARVO_PLATFORM_RECORD_SOURCE, sizeof(TARVO_PLATFORM_RECORD_SOURCE) - 1,     \
                       function, sizeof(function) - 1, __LINE__, TARVO_LOG_ERROR, __VA_ARGS__)

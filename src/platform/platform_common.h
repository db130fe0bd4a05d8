// What the two platform layers share: the copy loop, the error that carries
// a link failure's text, the trimming of system messages, and the names of
// temporary entries made beside a link or a copy.
#pragma once

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace tarvo {
namespace platform {

constexpr size_t copy_buffer_size = 4096;

// Copies from the current position of from to the end of the file; false
// on a read error or a short write.
inline bool copy_stream(std::FILE* from, std::FILE* to) noexcept {
    char buffer[copy_buffer_size];
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, from);
        if (got != 0 && std::fwrite(buffer, 1, got, to) != got) return false;
        if (got < sizeof buffer) return !std::ferror(from);
    }
}

// A failure of internal_symlink that carries its own text.
struct link_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A system's message text without the NULs, tabs, line breaks and blanks it
// ends with; "unknown error" when nothing is left.
inline std::string trimmed_message(std::string message) {
    while (!message.empty() && (message.back() == '\0' || message.back() == '\t' ||
                                message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ')) {
        message.pop_back();
    }
    return message.empty() ? "unknown error" : message;
}

// A name beside path that no other call of this process uses at the same
// time; the process id keeps other processes' names apart.
inline std::string sibling_name(const std::string& path, unsigned long process_id) {
    static std::atomic<unsigned> counter{0};
    return path + ".tarvo-" + std::to_string(process_id) + "-" + std::to_string(counter++);
}

constexpr int sibling_attempts = 100;

}  // namespace platform
}  // namespace tarvo

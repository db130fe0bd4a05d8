// The copy loop shared by the platform copies: the data passes only through
// one 4096-byte buffer on the stack, whatever the file's size.
#pragma once

#include <cstdio>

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

}  // namespace platform
}  // namespace tarvo

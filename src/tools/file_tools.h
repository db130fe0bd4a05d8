// The library's tools for getting bytes from the file system into a mem_buf:
// whole files and byte ranges, by path or by asset root and name.
#pragma once

#include <cstdint>
#include <string>

#include "tarvo/tarvo.h"

namespace tarvo {

// A copy of path with every backslash turned into "/"; nothing else changes.
std::string normalize_slashes(const char* path);
// normalize_slashes(first + "/" + second); the "/" is always inserted.
std::string join_asset_path(const char* first, const char* second);

// The scope every file access runs under. On Windows, where the C runtime
// keeps locales per thread, it installs the user's default locale for the
// calling thread alone and puts that thread back as it was; no other thread
// sees the switch. Elsewhere it changes nothing: the narrow file functions
// take a path's bytes whatever the locale, and a process-wide switch would
// change how the host's other threads print and parse numbers meanwhile.
// Never throws.
class user_locale_scope {
public:
    user_locale_scope() noexcept;
    ~user_locale_scope();
    user_locale_scope(const user_locale_scope&) = delete;
    user_locale_scope& operator=(const user_locale_scope&) = delete;

#if defined(_WIN32)
private:
    int previous_mode_ = -1;  // -1: nothing to undo
    bool switched_ = false;
    std::string saved_;  // the thread's own locale, when it had one before
#endif
};

// Append the whole file (or the byte range) to buf, keeping what it holds.
// 0, -511 (cannot open; read_file also logs), -503 (range outside the file).
// On failure buf is unchanged.
int32_t read_file(const char* path, mem_buf* buf);
int32_t read_file_block(const char* path, int64_t offset, int64_t length, mem_buf* buf);
int32_t read_asset_file(const char* root, const char* name, mem_buf* buf);
int32_t read_asset_file_block(const char* root, const char* name, int64_t offset, int64_t length,
                              mem_buf* buf);

}  // namespace tarvo

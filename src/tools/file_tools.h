// The library's tools for getting bytes from the file system into a mem_buf:
// whole files and byte ranges, by path or by asset root and name.
#pragma once

#include <cstdint>
#include <string>

#include "os/os.h"
#include "tarvo/tarvo.h"

namespace tarvo {

// A copy of path with every backslash turned into "/"; nothing else changes.
std::string normalize_slashes(const char* path);
// normalize_slashes(first + "/" + second); the "/" is always inserted.
std::string join_asset_path(const char* first, const char* second);

// The scope every file access runs under: the user's default locale for
// the calling thread where the C runtime keeps locales per thread, nothing
// elsewhere (os::enter_user_locale says why). Never throws.
class user_locale_scope {
public:
    user_locale_scope() noexcept { os::enter_user_locale(saved_); }
    ~user_locale_scope() { os::leave_user_locale(saved_); }
    user_locale_scope(const user_locale_scope&) = delete;
    user_locale_scope& operator=(const user_locale_scope&) = delete;

private:
    os::thread_locale_saved saved_;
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

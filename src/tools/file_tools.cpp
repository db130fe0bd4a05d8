#include "tools/file_tools.h"

namespace tarvo {

std::string normalize_slashes(const char* path) {
    std::string result(path);
    for (char& c : result) {
        if (c == '\\') c = '/';
    }
    return result;
}

std::string join_asset_path(const char* first, const char* second) {
    std::string joined(first);
    joined += '/';
    joined += second;
    return normalize_slashes(joined.c_str());
}

user_locale_scope::user_locale_scope() noexcept {}
user_locale_scope::~user_locale_scope() {}

int32_t read_file(const char*, mem_buf*) { return TARVO_ERR_OPEN_READ; }
int32_t read_file_block(const char*, int64_t, int64_t, mem_buf*) { return TARVO_ERR_OPEN_READ; }
int32_t read_asset_file(const char*, const char*, mem_buf*) { return TARVO_ERR_OPEN_READ; }
int32_t read_asset_file_block(const char*, const char*, int64_t, int64_t, mem_buf*) {
    return TARVO_ERR_OPEN_READ;
}

}  // namespace tarvo

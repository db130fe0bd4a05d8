// File and asset reading into a mem_buf, and the path helpers.
//
// Sizes and offsets are 64-bit on every system (os::seek, os::tell): game
// packages exceed 2 GiB, and a 32-bit ftell would report garbage for them.
#include "tools/file_tools.h"

#include <cstdio>
#include <memory>

#include "core/invariant.h"
#include "core/log.h"
#include "os/os.h"

namespace tarvo {

std::string normalize_slashes(const char* path) {
    // A null path from the host is no path at all: it then fails to open
    // like the empty path instead of crashing.
    std::string result(path != nullptr ? path : "");
    for (char& c : result) {
        if (c == '\\') c = '/';
    }
    return result;
}

std::string join_asset_path(const char* first, const char* second) {
    std::string joined(first != nullptr ? first : "");
    joined += '/';
    joined += second != nullptr ? second : "";
    return normalize_slashes(joined.c_str());
}

namespace {

struct file_closer {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// An open file positioned at its end, and its size there. A directory, or a
// stream whose size cannot be measured, counts as a file that cannot be
// opened: a POSIX fopen accepts a directory, and its "size" is then garbage.
struct opened_file {
    file_ptr file;
    int64_t size = -1;
};

opened_file open_at_end(const std::string& path) {
    opened_file result;
    result.file.reset(os::open_file(path.c_str(), "rb"));
    if (!result.file || os::is_directory(result.file.get()) ||
        os::seek(result.file.get(), 0, SEEK_END) != 0) {
        result.file.reset();
        return result;
    }
    result.size = os::tell(result.file.get());
    if (result.size < 0) result.file.reset();
    return result;
}

enum class read_outcome { ok, no_memory, io_error };

// Appends up to length bytes from the current position with one read into
// storage grown once. A file that shrank since it was measured delivers
// what it still holds; a read error leaves the buffer as it was.
read_outcome append_from(std::FILE* file, int64_t length, mem_buf* buf) {
    if (static_cast<uint64_t>(length) > SIZE_MAX) return read_outcome::no_memory;
    uint8_t* room = mem_buf_expand(buf, static_cast<uint64_t>(length));
    if (room == nullptr) return read_outcome::no_memory;
    // The one read below writes length bytes at room.
    TARVO_INVARIANT(buf->capacity - buf->length >= static_cast<uint64_t>(length));
    if (length == 0) return read_outcome::ok;
    const size_t got = std::fread(room, 1, static_cast<size_t>(length), file);
    if (std::ferror(file)) return read_outcome::io_error;
    buf->length += got;
    return read_outcome::ok;
}

}  // namespace

int32_t read_file(const char* path, mem_buf* buf) {
    user_locale_scope locale;
    const std::string normalized = normalize_slashes(path);
    opened_file opened = open_at_end(normalized);
    read_outcome outcome = read_outcome::io_error;
    if (opened.file && os::seek(opened.file.get(), 0, SEEK_SET) == 0) {
        outcome = append_from(opened.file.get(), opened.size, buf);
    }
    if (outcome == read_outcome::no_memory) return TARVO_ERR_NO_MEMORY;
    if (outcome == read_outcome::io_error) {
        TARVO_LOG_ERR("read_file", "read file %s fail", os::unmarked(normalized.c_str()));
        return TARVO_ERR_OPEN_READ;
    }
    return TARVO_OK;
}

int32_t read_file_block(const char* path, int64_t offset, int64_t length, mem_buf* buf) {
    user_locale_scope locale;
    const std::string normalized = normalize_slashes(path);
    opened_file opened = open_at_end(normalized);
    if (!opened.file) return TARVO_ERR_OPEN_READ;
    // offset > size - length rather than offset + length > size: the sum of
    // two host values may overflow.
    if (offset < 0 || length < 0 || offset > opened.size - length) return TARVO_ERR_OUT_OF_RANGE;
    if (os::seek(opened.file.get(), offset, SEEK_SET) != 0) return TARVO_ERR_OPEN_READ;
    switch (append_from(opened.file.get(), length, buf)) {
        case read_outcome::ok: return TARVO_OK;
        case read_outcome::no_memory: return TARVO_ERR_NO_MEMORY;
        case read_outcome::io_error: break;
    }
    return TARVO_ERR_OPEN_READ;
}

int32_t read_asset_file(const char* root, const char* name, mem_buf* buf) {
    const std::string path = join_asset_path(root, name);
    return read_file(path.c_str(), buf);
}

int32_t read_asset_file_block(const char* root, const char* name, int64_t offset, int64_t length,
                              mem_buf* buf) {
    const std::string path = join_asset_path(root, name);
    return read_file_block(path.c_str(), offset, length, buf);
}

}  // namespace tarvo

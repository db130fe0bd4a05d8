// The copy of a streamed file into persistent storage: directories created
// as needed, the bytes written to a temporary file beside the destination,
// which replaces the destination only once complete.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/invariant.h"
#include "os/os.h"
#include "platform/file_ops.h"
#include "platform/platform_common.h"
#include "tools/file_tools.h"

namespace tarvo {
namespace platform {

namespace {

// Whether the path before the last "/" of prefix is a file, not a folder.
bool names_file(const std::string& prefix) {
    const std::string name = prefix.substr(0, prefix.size() - 1);
    return !name.empty() && os::exists(name.c_str()) && !os::is_directory(name.c_str());
}

}  // namespace

int32_t create_dirs(const char* path) noexcept {
    user_locale_scope locale;
    if (std::strpbrk(path, "/\\") == nullptr) return 0;
    try {
        // "\" separates as "/" does, as everywhere in the library; to a
        // POSIX file system it would be part of a name.
        const std::string normalized = normalize_slashes(path);
        std::string prefix;
        for (const char c : normalized) {
            prefix += c;
            if (c != '/') continue;
            // Some file systems (emscripten's in-memory one) answer for
            // "file/" as for "file", so access alone does not show a folder.
            if (os::may_read_and_write(prefix.c_str()) && !names_file(prefix)) continue;
            // An existing directory without write access ("/" itself, or a
            // read-only attribute) is no reason to fail: only a missing one
            // is created.
            const os::made made = os::make_directory(prefix.c_str());
            if (made == os::made::failed ||
                (made == os::made::name_taken && !os::is_directory(prefix.c_str()))) {
                return TARVO_ERR_MKDIR;
            }
        }
        return 1;
    } catch (...) {
        return TARVO_ERR_MKDIR;
    }
}

namespace {

constexpr size_t copy_buffer_size = 4096;

struct file_closer {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Copies from the current position of from to the end of the file; false
// on a read error or a short write.
bool copy_stream(std::FILE* from, std::FILE* to) noexcept {
    char buffer[copy_buffer_size];
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, from);
        if (got != 0 && std::fwrite(buffer, 1, got, to) != got) return false;
        if (got < sizeof buffer) return !std::ferror(from);
    }
}

// Creates a new, empty file beside destination, with the permissions that
// the destination has (or that a new file gets); name is its path.
file_ptr create_sibling(const std::string& destination, std::string& name) {
    for (int attempt = 0; attempt < sibling_attempts; ++attempt) {
        name = sibling_name(destination);
        bool taken = false;
        file_ptr file(os::create_exclusive(name.c_str(), destination.c_str(), taken));
        if (file) return file;
        if (!taken) break;
    }
    name.clear();
    return nullptr;
}

bool replace_file(const std::string& from, const std::string& to) noexcept {
    try {
        return os::rename_over(os::to_native(from), os::to_native(to));
    } catch (...) {
        return false;
    }
}

int32_t copy_paths(const std::string& source, const std::string& destination) {
    // A directory opens as a stream on POSIX but holds no bytes to copy.
    file_ptr in;
    if (!os::is_directory(source.c_str())) in.reset(os::open_file(source.c_str(), "rb"));
    if (!in) {
        TARVO_PLATFORM_LOG_ERR("copy_stream_to_persist", "c++ copy error: open src %s\n",
                               os::unmarked(source.c_str()));
        return TARVO_ERR_OPEN_READ;
    }
    // The old destination is replaced, never written through: it must be a
    // file this caller may write, and the temporary file must be creatable.
    std::string temporary;
    file_ptr out;
    const bool writable = !os::is_directory(destination.c_str()) &&
                          (!os::exists(destination.c_str()) || os::may_write(destination.c_str()));
    if (writable) out = create_sibling(destination, temporary);
    // A temporary name exactly when a temporary file: only that one is
    // removed on failure, and never the destination.
    TARVO_INVARIANT(static_cast<bool>(out) == !temporary.empty() && temporary != destination);
    if (!out) {
        TARVO_PLATFORM_LOG_ERR("copy_stream_to_persist", "c++ copy error: open dst %s\n",
                               os::unmarked(destination.c_str()));
        return TARVO_ERR_OPEN_WRITE;
    }
    bool complete = copy_stream(in.get(), out.get());
    in.reset();
    complete = std::fclose(out.release()) == 0 && complete;
    if (complete && replace_file(temporary, destination)) return TARVO_OK;
    os::remove_path(temporary.c_str());
    return TARVO_ERR_COPY_IO;
}

}  // namespace

int32_t copy_stream_to_persist(const char* src_root, const char* dst_root,
                               const char* rel_path) noexcept {
    try {
        const std::string source = join_asset_path(src_root, rel_path);
        const std::string destination = join_asset_path(dst_root, rel_path);
        const int32_t dirs = create_dirs(destination.c_str());
        if (dirs < 0) return dirs;
        return copy_paths(source, destination);
    } catch (...) {
        // Only building the paths can throw, for want of memory.
        return TARVO_ERR_NO_MEMORY;
    }
}

}  // namespace platform
}  // namespace tarvo

// POSIX implementation of the platform file operations. Paths are bytes
// here: they go to the system as the host gave them, with no conversion.
#include "platform/file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "core/log.h"
#include "platform/platform_common.h"
#include "tools/file_tools.h"

namespace tarvo {
namespace platform {

void advise_huge_pages(void* data, size_t size) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (data == nullptr || size < huge_page_advice_threshold) return;
    constexpr uintptr_t huge_page = uintptr_t{2} << 20;
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t begin = (start + huge_page - 1) & ~(huge_page - 1);
    const uintptr_t end = (start + size) & ~(huge_page - 1);
    // Failure (a kernel without transparent huge pages) changes nothing.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

namespace {

// strerror_r comes in two shapes: the XSI one returns an int and fills the
// buffer, the GNU one returns the text (maybe not in the buffer). Overloads
// on the result take whichever the C library declares.
[[maybe_unused]] const char* strerror_text(int result, const char* buffer) {
    return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* strerror_text(const char* result, const char*) { return result; }

std::string system_message(int code) {
    char buffer[256];
    buffer[0] = '\0';
    const char* text = strerror_text(strerror_r(code, buffer, sizeof buffer), buffer);
    return trimmed_message(text != nullptr ? text : "");
}

[[noreturn]] void fail_hard_link(int code, const char* target, const char* link) {
    throw link_error("create_hard_link: " + system_message(code) + ": \"" + target + "\", \"" +
                     link + "\"");
}

std::string sibling_name(const std::string& path) {
    return platform::sibling_name(path, static_cast<unsigned long>(getpid()));
}

bool is_directory(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

void make_hard_link(const char* target, const char* link) {
    for (int attempt = 0; attempt < sibling_attempts; ++attempt) {
        const std::string temporary = sibling_name(link);
        if (::link(target, temporary.c_str()) != 0) {
            if (errno == EEXIST) continue;
            fail_hard_link(errno, target, link);
        }
        if (std::rename(temporary.c_str(), link) != 0) {
            const int code = errno;
            ::unlink(temporary.c_str());
            fail_hard_link(code, target, link);
        }
        // rename does nothing when both names already lead to the same
        // file (the link existed before): the temporary name is still there.
        ::unlink(temporary.c_str());
        return;
    }
    fail_hard_link(EEXIST, target, link);
}

}  // namespace

int32_t internal_symlink(const char* target, const char* link) noexcept {
    // A directory is never replaced by a link.
    if (is_directory(link)) return -1;
    try {
        make_hard_link(target, link);
        return 0;
    } catch (const link_error& error) {
        TARVO_LOG_ERR("internal_symlink", "err:%s", error.what());
    } catch (...) {
        TARVO_LOG_ERR("internal_symlink", "internal_symlink %s lnk:%s, err:unknown", target, link);
    }
    return -1;
}

int32_t create_dirs(const char* path) noexcept {
    user_locale_scope locale;
    if (std::strpbrk(path, "/\\") == nullptr) return 0;
    try {
        // "\" separates as "/" does, as everywhere in the library; to the
        // POSIX file system it would be part of a name.
        const std::string normalized = normalize_slashes(path);
        std::string prefix;
        for (const char c : normalized) {
            prefix += c;
            if (c != '/') continue;
            if (access(prefix.c_str(), R_OK | W_OK) == 0) continue;
            // An existing directory without write access ("/" itself, for
            // one) is no reason to fail: only a missing one is created.
            if (mkdir(prefix.c_str(), 0777) != 0 &&
                !(errno == EEXIST && is_directory(prefix.c_str()))) {
                return TARVO_ERR_MKDIR;
            }
        }
        return 1;
    } catch (...) {
        return TARVO_ERR_MKDIR;
    }
}

namespace {

struct file_closer {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Creates a new, empty file beside destination, with the permissions that
// the destination has (or that a new file gets).
file_ptr create_sibling(const std::string& destination, std::string& name) {
    struct stat status;
    const bool exists = stat(destination.c_str(), &status) == 0;
    for (int attempt = 0; attempt < sibling_attempts; ++attempt) {
        name = sibling_name(destination);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        if (exists) fchmod(fd, status.st_mode & 07777);
        file_ptr file(fdopen(fd, "wb"));
        if (!file) {
            ::close(fd);
            ::unlink(name.c_str());
            break;
        }
        return file;
    }
    name.clear();
    return nullptr;
}

int32_t copy_paths(const std::string& source, const std::string& destination) {
    // A directory opens as a stream here but holds no bytes to copy.
    file_ptr in;
    if (!is_directory(source.c_str())) in.reset(std::fopen(source.c_str(), "rb"));
    if (!in) {
        TARVO_LOG_ERR("copy_stream_to_persist", "c++ copy error: open src %s\n", source.c_str());
        return TARVO_ERR_OPEN_READ;
    }
    // The old destination is replaced, never written through: it must be a
    // file this caller may write, and the temporary file must be creatable.
    std::string temporary;
    file_ptr out;
    const bool writable = !is_directory(destination.c_str()) &&
                          (access(destination.c_str(), F_OK) != 0 ||
                           access(destination.c_str(), W_OK) == 0);
    if (writable) out = create_sibling(destination, temporary);
    if (!out) {
        TARVO_LOG_ERR("copy_stream_to_persist", "c++ copy error: open dst %s\n",
                      destination.c_str());
        return TARVO_ERR_OPEN_WRITE;
    }
    bool complete = copy_stream(in.get(), out.get());
    in.reset();
    complete = std::fclose(out.release()) == 0 && complete;
    if (complete && std::rename(temporary.c_str(), destination.c_str()) == 0) return TARVO_OK;
    ::unlink(temporary.c_str());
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

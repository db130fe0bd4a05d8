// Windows implementation of the platform file operations.
//
// The host's paths are narrow strings in the C runtime's sense: the code page
// of a UTF-8 C locale, otherwise the code page of the file functions (ANSI or
// OEM). Hard links and renames over an existing name need the wide
// functions, so each conversion picks the code page at the moment it runs.
#include "platform/file_ops.h"

#include <windows.h>

#include <direct.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/log.h"
#include "platform/platform_common.h"
#include "tools/file_tools.h"

namespace tarvo {
namespace platform {

// Large pages on Windows need a privilege a game does not hold; the advice
// has no counterpart there.
void advise_huge_pages(void*, size_t) noexcept {}

namespace {

UINT path_code_page() {
    if (___lc_codepage_func() == CP_UTF8) return CP_UTF8;
    return AreFileApisANSI() ? CP_ACP : CP_OEMCP;
}

// The system's text for an error code, without the line break and blanks
// it ends with; "unknown error" when the system has none.
std::string system_message(DWORD code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message;
    if (length != 0 && text != nullptr) message.assign(text, length);
    if (text != nullptr) LocalFree(text);
    return trimmed_message(message);
}

std::wstring to_wide(const std::string& narrow) {
    if (narrow.empty()) return std::wstring();
    if (narrow.size() > static_cast<size_t>(INT_MAX)) {
        throw link_error(std::make_error_code(std::errc::invalid_argument).message());
    }
    const UINT code_page = path_code_page();
    const int size = static_cast<int>(narrow.size());
    const int wide_size =
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, narrow.data(), size, nullptr, 0);
    if (wide_size <= 0) throw link_error(system_message(GetLastError()));
    std::wstring wide(static_cast<size_t>(wide_size), L'\0');
    if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, narrow.data(), size, &wide[0],
                            wide_size) != wide_size) {
        throw link_error(system_message(GetLastError()));
    }
    return wide;
}

// Back to narrow text for a record, with best-fit replacement off so that a
// path is never shown as a different, existing one. Code pages that refuse
// the flag (UTF-8 among them) get the plain conversion.
std::string to_narrow(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const UINT code_page = path_code_page();
    const int size = static_cast<int>(wide.size());
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    int narrow_size =
        WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (narrow_size <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        flags = 0;
        narrow_size =
            WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
    }
    if (narrow_size <= 0) return std::string();
    std::string narrow(static_cast<size_t>(narrow_size), '\0');
    WideCharToMultiByte(code_page, flags, wide.data(), size, &narrow[0], narrow_size, nullptr,
                        nullptr);
    return narrow;
}

[[noreturn]] void fail_hard_link(DWORD code, const std::wstring& target, const std::wstring& link) {
    throw link_error("create_hard_link: " + system_message(code) + ": \"" + to_narrow(target) +
                     "\", \"" + to_narrow(link) + "\"");
}

std::string sibling_name(const std::string& path) {
    return platform::sibling_name(path, static_cast<unsigned long>(GetCurrentProcessId()));
}

bool is_directory(const char* path) {
    struct _stat64i32 status;
    return _stat64i32(path, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFDIR;
}

void make_hard_link(const char* target, const char* link) {
    const std::wstring wide_link = to_wide(link);
    const std::wstring wide_target = to_wide(target);
    for (int attempt = 0; attempt < sibling_attempts; ++attempt) {
        const std::wstring temporary = to_wide(sibling_name(link));
        if (!CreateHardLinkW(temporary.c_str(), wide_target.c_str(), nullptr)) {
            const DWORD code = GetLastError();
            if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) continue;
            fail_hard_link(code, wide_target, wide_link);
        }
        if (!MoveFileExW(temporary.c_str(), wide_link.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            const DWORD code = GetLastError();
            DeleteFileW(temporary.c_str());
            fail_hard_link(code, wide_target, wide_link);
        }
        // Where the move is a rename of the host file system (Wine), two
        // names of one file make it a no-op that leaves the temporary name.
        DeleteFileW(temporary.c_str());
        return;
    }
    fail_hard_link(ERROR_ALREADY_EXISTS, wide_target, wide_link);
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
        std::string prefix;
        for (const char* p = path; *p != '\0'; ++p) {
            prefix += *p;
            if (*p != '/' && *p != '\\') continue;
            if (_access(prefix.c_str(), 6) == 0) continue;
            // An existing directory that is not writable (a read-only
            // attribute) is no reason to fail: only a missing one is made.
            if (_mkdir(prefix.c_str()) != 0 && !(errno == EEXIST && is_directory(prefix.c_str()))) {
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

// Creates a new, empty file beside destination.
file_ptr create_sibling(const std::string& destination, std::string& name) {
    for (int attempt = 0; attempt < sibling_attempts; ++attempt) {
        name = sibling_name(destination);
        const int fd = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                             _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        file_ptr file(_fdopen(fd, "wb"));
        if (!file) {
            _close(fd);
            std::remove(name.c_str());
            break;
        }
        return file;
    }
    name.clear();
    return nullptr;
}

bool replace_file(const std::string& from, const std::string& to) {
    try {
        return MoveFileExW(to_wide(from).c_str(), to_wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) !=
               0;
    } catch (...) {
        return false;
    }
}

int32_t copy_paths(const std::string& source, const std::string& destination) {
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
                          (_access(destination.c_str(), 0) != 0 ||
                           _access(destination.c_str(), 2) == 0);
    if (writable) out = create_sibling(destination, temporary);
    if (!out) {
        TARVO_LOG_ERR("copy_stream_to_persist", "c++ copy error: open dst %s\n",
                      destination.c_str());
        return TARVO_ERR_OPEN_WRITE;
    }
    bool complete = copy_stream(in.get(), out.get());
    in.reset();
    complete = std::fclose(out.release()) == 0 && complete;
    if (complete && replace_file(temporary, destination)) return TARVO_OK;
    std::remove(temporary.c_str());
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

// The operating-system calls on Windows.
//
// The host's paths are narrow strings in the C runtime's sense: the code page
// of a UTF-8 C locale, otherwise the code page of the file functions (ANSI or
// OEM). Hard links and renames over an existing name need the wide
// functions, so each conversion picks the code page at the moment it runs.
// A marked path (os.h) is UTF-8 and goes to the wide functions everywhere:
// the code page cannot hold every name a user can have.
#include "os/os.h"

#include <windows.h>

#include <direct.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "os/error_text.h"

namespace tarvo {
namespace os {

int seek(std::FILE* file, int64_t offset, int whence) noexcept {
    return _fseeki64(file, offset, whence);
}

int64_t tell(std::FILE* file) noexcept { return _ftelli64(file); }

bool is_directory(std::FILE* file) noexcept {
    struct _stat64 status;
    return _fstat64(_fileno(file), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFDIR;
}

namespace {

// The wide form of a marked path's UTF-8 text; false (errno EINVAL or
// ENOMEM) when it is not UTF-8 or memory runs out, which callers treat as a
// name that does not exist.
bool utf8_to_wide(const char* text, size_t size, std::wstring& wide) noexcept {
    wide.clear();
    if (size == 0) return true;
    if (size > static_cast<size_t>(INT_MAX)) {
        errno = EINVAL;
        return false;
    }
    const int count = static_cast<int>(size);
    const int wide_size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, count, nullptr, 0);
    if (wide_size <= 0) {
        errno = EINVAL;
        return false;
    }
    try {
        wide.resize(static_cast<size_t>(wide_size));
    } catch (...) {
        errno = ENOMEM;
        return false;
    }
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, count, &wide[0], wide_size) ==
           wide_size;
}

// Runs narrow(path) for a path in the code page and wide(wide path) for a
// marked one; failed for a marked path without a wide form.
template <class Result, class Narrow, class Wide>
Result by_form(const char* path, Result failed, Narrow narrow, Wide wide) noexcept {
    if (!is_marked(path)) return narrow(path);
    const char* text = path + utf8_mark_size;
    std::wstring wide_path;
    if (!utf8_to_wide(text, std::strlen(text), wide_path)) return failed;
    return wide(wide_path.c_str());
}

std::wstring mode_of(const char* mode) { return std::wstring(mode, mode + std::strlen(mode)); }

}  // namespace

std::FILE* open_file(const char* path, const char* mode) noexcept {
    return by_form<std::FILE*>(
        path, nullptr, [&](const char* p) { return std::fopen(p, mode); },
        [&](const wchar_t* p) -> std::FILE* {
            try {
                return _wfopen(p, mode_of(mode).c_str());
            } catch (...) {
                errno = ENOMEM;
                return nullptr;
            }
        });
}

bool remove_path(const char* path) noexcept {
    return by_form(
        path, false, [](const char* p) { return std::remove(p) == 0; },
        [](const wchar_t* p) { return _wremove(p) == 0; });
}

bool is_directory(const char* path) noexcept {
    struct _stat64i32 status;
    const int result = by_form(
        path, -1, [&](const char* p) { return _stat64i32(p, &status); },
        [&](const wchar_t* p) { return _wstat64i32(p, &status); });
    return result == 0 && (status.st_mode & _S_IFMT) == _S_IFDIR;
}

namespace {

int access_mode(const char* path, int mode) noexcept {
    return by_form(
        path, -1, [&](const char* p) { return _access(p, mode); },
        [&](const wchar_t* p) { return _waccess(p, mode); });
}

}  // namespace

bool exists(const char* path) noexcept { return access_mode(path, 0) == 0; }
bool may_write(const char* path) noexcept { return access_mode(path, 2) == 0; }
bool may_read_and_write(const char* path) noexcept { return access_mode(path, 6) == 0; }

made make_directory(const char* path) noexcept {
    const int result = by_form(
        path, -1, [](const char* p) { return _mkdir(p); },
        [](const wchar_t* p) { return _wmkdir(p); });
    if (result == 0) return made::created;
    return errno == EEXIST ? made::name_taken : made::failed;
}

// Windows keeps no permission bits worth copying: like is not consulted.
std::FILE* create_exclusive(const char* path, const char*, bool& taken) noexcept {
    taken = false;
    constexpr int flags = _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY;
    const int fd = by_form(
        path, -1, [](const char* p) { return _open(p, flags, _S_IREAD | _S_IWRITE); },
        [](const wchar_t* p) { return _wopen(p, flags, _S_IREAD | _S_IWRITE); });
    if (fd < 0) {
        taken = errno == EEXIST;
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        _close(fd);
        remove_path(path);
    }
    return file;
}

namespace {

UINT path_code_page() {
    if (___lc_codepage_func() == CP_UTF8) return CP_UTF8;
    return AreFileApisANSI() ? CP_ACP : CP_OEMCP;
}

}  // namespace

native_path to_native(const std::string& path) {
    if (path.empty()) return std::wstring();
    const bool marked = is_marked(path.c_str());
    const char* text = path.data() + (marked ? utf8_mark_size : 0);
    const size_t text_size = path.size() - (marked ? utf8_mark_size : 0);
    if (text_size == 0) return std::wstring();
    if (text_size > static_cast<size_t>(INT_MAX)) {
        throw failure(std::make_error_code(std::errc::invalid_argument).message());
    }
    const UINT code_page = marked ? CP_UTF8 : path_code_page();
    const int size = static_cast<int>(text_size);
    const int wide_size =
        MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text, size, nullptr, 0);
    if (wide_size <= 0) throw failure(error_message(GetLastError()));
    std::wstring wide(static_cast<size_t>(wide_size), L'\0');
    if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text, size, &wide[0], wide_size) !=
        wide_size) {
        throw failure(error_message(GetLastError()));
    }
    return wide;
}

// Best-fit replacement is off, so that a path is never shown as a different,
// existing one. Code pages that refuse the flag (UTF-8 among them) get the
// plain conversion.
std::string from_native(const native_path& path, bool marked) {
    if (path.empty()) return std::string();
    const UINT code_page = marked ? CP_UTF8 : path_code_page();
    const int size = static_cast<int>(path.size());
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    int narrow_size =
        WideCharToMultiByte(code_page, flags, path.data(), size, nullptr, 0, nullptr, nullptr);
    if (narrow_size <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        flags = 0;
        narrow_size =
            WideCharToMultiByte(code_page, flags, path.data(), size, nullptr, 0, nullptr, nullptr);
    }
    if (narrow_size <= 0) return std::string();
    std::string narrow(static_cast<size_t>(narrow_size), '\0');
    WideCharToMultiByte(code_page, flags, path.data(), size, &narrow[0], narrow_size, nullptr,
                        nullptr);
    return narrow;
}

bool hard_link(const native_path& target, const native_path& link) noexcept {
    return CreateHardLinkW(link.c_str(), target.c_str(), nullptr) != 0;
}

bool rename_over(const native_path& from, const native_path& to) noexcept {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool remove_file(const native_path& path) noexcept { return DeleteFileW(path.c_str()) != 0; }

error_code last_error() noexcept { return GetLastError(); }

bool is_name_taken(error_code code) noexcept {
    return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
}

error_code name_taken() noexcept { return ERROR_ALREADY_EXISTS; }

std::string error_message(error_code code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message;
    try {
        if (length != 0 && text != nullptr) message.assign(text, length);
    } catch (...) {
        if (text != nullptr) LocalFree(text);
        throw;
    }
    if (text != nullptr) LocalFree(text);
    return trimmed_message(message);
}

unsigned long process_id() noexcept { return GetCurrentProcessId(); }

// Not pthread_self: winpthreads makes a record, on the heap, for a thread it
// did not start the first time that thread asks.
uintptr_t thread_id() noexcept { return GetCurrentThreadId(); }

namespace {

// The C runtime's per-thread locales, as thread_locale.h drives them.
struct c_runtime_locale {
    static constexpr int per_thread = _ENABLE_PER_THREAD_LOCALE;
    static constexpr int shared = _DISABLE_PER_THREAD_LOCALE;
    int configure(int mode) noexcept { return _configthreadlocale(mode); }
    const char* set(const char* name) noexcept { return std::setlocale(LC_ALL, name); }
};

}  // namespace

// Per thread: the switch must not reach the host's other threads, which
// print and parse numbers in the locale they share.
void enter_user_locale(thread_locale_saved& saved) noexcept {
    c_runtime_locale runtime;
    enter_user_locale(runtime, saved);
}

void leave_user_locale(thread_locale_saved& saved) noexcept {
    c_runtime_locale runtime;
    leave_user_locale(runtime, saved);
}

// No thread of a Windows process is cancelled by unwinding it.
cancellation_held_off::cancellation_held_off() noexcept { static_cast<void>(previous_); }
cancellation_held_off::~cancellation_held_off() {}

// Large pages on Windows need a privilege a game does not hold; the advice
// has no counterpart there.
void advise_huge_pages(void*, size_t) noexcept {}

// --- Reserved room ----------------------------------------------------------

void advise_small_pages(void*, size_t) noexcept {}

bool untouched_pages_are_free() noexcept { return false; }

}  // namespace os
}  // namespace tarvo

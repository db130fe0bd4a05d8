// The only calls into the operating system: one interface, one
// implementation per system (posix/, windows/), picked by the build. Each
// function is the thinnest wrapper that hides which system it runs on; what
// to do with a result (retries, records, cleanup) belongs to the callers.
//
// Narrow paths are the host's, as the C runtime understands them. The calls
// that need the system's own path form (hard links, renames over an existing
// name) take a native_path, made by to_native.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "os/thread_locale.h"

namespace tarvo {
namespace os {

// A failure that carries the system's own text, for the caller's record.
struct failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// --- Open files -----------------------------------------------------------

// 64-bit positions on every system: game packages exceed 2 GiB.
int seek(std::FILE* file, int64_t offset, int whence) noexcept;  // 0 or -1
int64_t tell(std::FILE* file) noexcept;                          // -1 on failure
bool is_directory(std::FILE* file) noexcept;

// --- Paths marked as UTF-8 --------------------------------------------------

// A host path that begins with the UTF-8 byte-order mark is UTF-8 text
// after the mark, on every system: on Windows it reaches the wide file
// functions, which take any name a user can have, where a narrow path is
// limited to the code page. Any other path is narrow text as the C runtime
// understands it. Records show a marked path without its mark.
constexpr char utf8_mark[] = "\xEF\xBB\xBF";
constexpr size_t utf8_mark_size = sizeof utf8_mark - 1;

inline bool is_marked(const char* path) noexcept {
    return path != nullptr && path[0] == utf8_mark[0] && path[1] == utf8_mark[1] &&
           path[2] == utf8_mark[2];
}

// The path as a record shows it.
inline const char* unmarked(const char* path) noexcept {
    return is_marked(path) ? path + utf8_mark_size : path;
}

// --- Names in the file system ----------------------------------------------
// Every path here may be marked.

// fopen; a path that has no form on this system (a marked path that is not
// UTF-8) cannot be opened.
std::FILE* open_file(const char* path, const char* mode) noexcept;
bool remove_path(const char* path) noexcept;

bool is_directory(const char* path) noexcept;
bool exists(const char* path) noexcept;
bool may_write(const char* path) noexcept;
bool may_read_and_write(const char* path) noexcept;

enum class made { created, name_taken, failed };
made make_directory(const char* path) noexcept;

// Creates path as a new, empty file open for binary writing, refusing a name
// that is already taken (taken is then set). Where the system keeps
// permissions the file gets those of like, if like exists.
std::FILE* create_exclusive(const char* path, const char* like, bool& taken) noexcept;

// --- The system's path form -------------------------------------------------

#if defined(_WIN32)
using native_path = std::wstring;
#else
using native_path = std::string;
#endif

// Throws failure (with the system's text) for a path that has no native
// form, bad_alloc for want of memory. A marked path loses its mark.
native_path to_native(const std::string& path);
// Narrow text for a record, in the form the host used: UTF-8 (without the
// mark) for a path that was marked, else the host's narrow text. A path is
// never shown as a different one.
std::string from_native(const native_path& path, bool marked);

// false with last_error() set on failure.
bool hard_link(const native_path& target, const native_path& link) noexcept;
// Replaces whatever file stands at to.
bool rename_over(const native_path& from, const native_path& to) noexcept;
bool remove_file(const native_path& path) noexcept;

// --- Errors and the process -------------------------------------------------

using error_code = unsigned long;
// The code of the last failed hard_link, rename_over or remove_file on this
// thread.
error_code last_error() noexcept;
// Whether code says that a name is already taken, and the code that says so.
bool is_name_taken(error_code code) noexcept;
error_code name_taken() noexcept;
// The system's text for code without the NULs, tabs, line breaks and blanks
// it ends with; "unknown error" when nothing is left.
std::string error_message(error_code code);

unsigned long process_id() noexcept;
// The calling thread's number among the process's live threads, never 0;
// asking needs no memory (a thread the C runtime did not start included).
uintptr_t thread_id() noexcept;

// --- The locale of file access ---------------------------------------------

// Where the C runtime keeps a locale per thread (Windows), installs the
// user's default locale for the calling thread alone, and records in saved
// what leave_user_locale undoes; no other thread sees the switch. Elsewhere
// nothing: the narrow file functions take a path's bytes whatever the
// locale, and a process-wide switch would change how the host's other
// threads print and parse numbers meanwhile.
void enter_user_locale(thread_locale_saved& saved) noexcept;
void leave_user_locale(thread_locale_saved& saved) noexcept;

// --- Threads ----------------------------------------------------------------

// Holds off the cancellation of the calling thread (pthread_cancel) while
// alive, for code that must not unwind: a cancellation that arrives
// meanwhile acts at the thread's next cancellation point after it. Where
// threads cannot be cancelled so, nothing.
class cancellation_held_off {
public:
    cancellation_held_off() noexcept;
    ~cancellation_held_off();
    cancellation_held_off(const cancellation_held_off&) = delete;
    cancellation_held_off& operator=(const cancellation_held_off&) = delete;

private:
    int previous_ = 0;
};

// --- Memory ----------------------------------------------------------------

// Blocks at least this large are worth backing with huge pages.
inline constexpr size_t huge_page_advice_threshold = size_t{4} << 20;

// Asks the kernel to back the huge-page-aligned part of [data, data + size)
// with huge pages when it is first touched: for a large fresh block, the
// page faults of the first touch cost more than the copy out of the page
// cache. Advice only: contents, ownership and release (free) are unchanged,
// and where the system has no such advice nothing happens.
void advise_huge_pages(void* data, size_t size) noexcept;

// --- Reserved room ----------------------------------------------------------

// Takes back huge-page advice from the pages of [data, data + size): a large
// reservation whose output may stay small then costs, at first touch, the
// small pages that a small block would.
void advise_small_pages(void* data, size_t size) noexcept;

// Whether the untouched pages of a large heap block cost nothing: true where
// memory is committed on first touch (Linux, macOS), false on Windows, where
// the heap charges a large block to the commit limit whole.
bool untouched_pages_are_free() noexcept;

}  // namespace os
}  // namespace tarvo

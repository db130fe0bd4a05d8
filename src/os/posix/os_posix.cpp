// The operating-system calls on POSIX systems. Paths are bytes here: they go
// to the system as the host gave them, with no conversion, except that the
// UTF-8 mark of a marked path is dropped (the bytes after it are the name).
#if !defined(_FILE_OFFSET_BITS)
#define _FILE_OFFSET_BITS 64
#endif

#include "os/os.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "os/error_text.h"

namespace tarvo {
namespace os {

static_assert(sizeof(off_t) >= 8, "64-bit file offsets");

namespace {

// glibc 2.33 made stat and fstat functions of their own, first versioned
// GLIBC_2.33; before, its headers turned them into calls of __xstat64 and
// __fxstat64, which every glibc since 2.2 (2.17 on arm64) still exports. A
// library that calls stat directly fails to load on the older systems that
// players still run, so it calls the old entry points with the layout
// version their headers passed. The layout is the 64-bit-offset one on every
// target here, which is the struct stat of this build.
// Only glibc defines __GLIBC_PREREQ, and an undefined function-like macro
// is an error inside #if, not 0 (musl, bionic, Apple, emscripten).
#if defined(__GLIBC__) && defined(__GLIBC_PREREQ)
#if __GLIBC_PREREQ(2, 33) &&                                                                       \
    (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__))
#define TARVO_OLD_STAT_ENTRIES 1
#endif
#endif
#if defined(TARVO_OLD_STAT_ENTRIES)
#if defined(__x86_64__)
constexpr int stat_layout = 1;
#elif defined(__i386__) || defined(__arm__)
constexpr int stat_layout = 3;
#else
constexpr int stat_layout = 0;
#endif
extern "C" int __xstat64(int layout, const char* path, struct stat* status) noexcept;
extern "C" int __fxstat64(int layout, int fd, struct stat* status) noexcept;
int status_of(const char* path, struct stat* status) noexcept {
    return __xstat64(stat_layout, path, status);
}
int status_of(int fd, struct stat* status) noexcept { return __fxstat64(stat_layout, fd, status); }
#else
int status_of(const char* path, struct stat* status) noexcept { return ::stat(path, status); }
int status_of(int fd, struct stat* status) noexcept { return ::fstat(fd, status); }
#endif

}  // namespace

int seek(std::FILE* file, int64_t offset, int whence) noexcept {
    return fseeko(file, static_cast<off_t>(offset), whence);
}

int64_t tell(std::FILE* file) noexcept { return static_cast<int64_t>(ftello(file)); }

bool is_directory(std::FILE* file) noexcept {
    struct stat status;
    return status_of(fileno(file), &status) == 0 && S_ISDIR(status.st_mode);
}

std::FILE* open_file(const char* path, const char* mode) noexcept {
    return std::fopen(unmarked(path), mode);
}

bool remove_path(const char* path) noexcept { return std::remove(unmarked(path)) == 0; }

bool is_directory(const char* path) noexcept {
    struct stat status;
    return status_of(unmarked(path), &status) == 0 && S_ISDIR(status.st_mode);
}

bool exists(const char* path) noexcept { return access(unmarked(path), F_OK) == 0; }
bool may_write(const char* path) noexcept { return access(unmarked(path), W_OK) == 0; }
bool may_read_and_write(const char* path) noexcept {
    return access(unmarked(path), R_OK | W_OK) == 0;
}

made make_directory(const char* path) noexcept {
    if (mkdir(unmarked(path), 0777) == 0) return made::created;
    return errno == EEXIST ? made::name_taken : made::failed;
}

std::FILE* create_exclusive(const char* path, const char* like, bool& taken) noexcept {
    taken = false;
    path = unmarked(path);
    struct stat status;
    const bool copy_mode = status_of(unmarked(like), &status) == 0;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        taken = errno == EEXIST;
        return nullptr;
    }
    if (copy_mode) fchmod(fd, status.st_mode & 07777);
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        ::close(fd);
        ::unlink(path);
    }
    return file;
}

native_path to_native(const std::string& path) {
    return is_marked(path.c_str()) ? path.substr(utf8_mark_size) : path;
}
std::string from_native(const native_path& path, bool) { return path; }

bool hard_link(const native_path& target, const native_path& link) noexcept {
    return ::link(target.c_str(), link.c_str()) == 0;
}

bool rename_over(const native_path& from, const native_path& to) noexcept {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool remove_file(const native_path& path) noexcept { return ::unlink(path.c_str()) == 0; }

error_code last_error() noexcept { return static_cast<error_code>(errno); }
bool is_name_taken(error_code code) noexcept { return code == EEXIST; }
error_code name_taken() noexcept { return EEXIST; }

namespace {

// strerror_r comes in two shapes: the XSI one returns an int and fills the
// buffer, the GNU one returns the text (maybe not in the buffer). Overloads
// on the result take whichever the C library declares.
[[maybe_unused]] const char* strerror_text(int result, const char* buffer) {
    return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* strerror_text(const char* result, const char*) { return result; }

}  // namespace

std::string error_message(error_code code) {
    char buffer[256];
    buffer[0] = '\0';
    const char* text =
        strerror_text(strerror_r(static_cast<int>(code), buffer, sizeof buffer), buffer);
    return trimmed_message(text != nullptr ? text : "");
}

unsigned long process_id() noexcept { return static_cast<unsigned long>(getpid()); }

// pthread_t is the thread's own record (glibc, musl, bionic, Apple,
// emscripten): an address, never 0.
uintptr_t thread_id() noexcept { return (uintptr_t)pthread_self(); }

// POSIX runtimes keep no locale per thread worth switching: see os.h.
void enter_user_locale(thread_locale_saved&) noexcept {}
void leave_user_locale(thread_locale_saved&) noexcept {}

cancellation_held_off::cancellation_held_off() noexcept {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous_);
}
cancellation_held_off::~cancellation_held_off() {
    int ignored = 0;
    pthread_setcancelstate(previous_, &ignored);
}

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

// --- Reserved room ----------------------------------------------------------

void advise_small_pages(void* data, size_t size) noexcept {
#if defined(__linux__) && defined(MADV_NOHUGEPAGE)
    if (data == nullptr || size == 0) return;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t begin = start & ~(page - 1);
    const uintptr_t end = (start + size + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_NOHUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

bool untouched_pages_are_free() noexcept { return true; }

}  // namespace os
}  // namespace tarvo

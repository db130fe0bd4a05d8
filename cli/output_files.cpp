#include "output_files.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "file_claims.h"
#include "input_files.h"
#include "os/os.h"

namespace tarvo::cli {
namespace {

// Where a symbolic link leads in the end (path itself when it is none);
// a link that leads nowhere yet names the file to create. A loop of links
// fails as opening it would, rather than replacing one of its links.
std::string final_target(const std::string& path) {
#if defined(_WIN32)
    return path;
#else
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status;
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        std::string link(static_cast<size_t>(status.st_size > 0 ? status.st_size : 256) + 1, '\0');
        const ssize_t got = readlink(current.c_str(), &link[0], link.size());
        if (got < 0) return current;
        link.resize(static_cast<size_t>(got));
        if (link.empty() || link[0] == '/') {
            current = link;
        } else {
            const size_t slash = current.rfind('/');
            current = slash == std::string::npos ? link : current.substr(0, slash + 1) + link;
        }
    }
    errno = ELOOP;
    fail(path + ": cannot write: " + errno_text());
#endif
}

// Windows keeps its devices under reserved names in every folder ("NUL",
// "COM1.txt") and under "\\.\"; stat does not tell them from files.
bool names_windows_device(const std::string& path) {
#if defined(_WIN32)
    if (path.compare(0, 4, "\\\\.\\") == 0) return true;
    const size_t slash = path.find_last_of("/\\");
    std::string stem = path.substr(slash == std::string::npos ? 0 : slash + 1);
    stem = stem.substr(0, stem.find('.'));
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (stem == "NUL" || stem == "CON" || stem == "PRN" || stem == "AUX") return true;
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
#else
    (void)path;
    return false;
#endif
}

bool replace_file(const std::string& from, const std::string& to, std::string& reason) {
    try {
        if (os::rename_over(os::to_native(from), os::to_native(to))) return true;
        reason = os::error_message(os::last_error());
    } catch (const os::failure& f) {
        reason = f.what();
    }
    return false;
}

bool make_one_dir(const std::string& path) {
#if defined(_WIN32)
    return _mkdir(path.c_str()) == 0;
#else
    return ::mkdir(path.c_str(), 0777) == 0;
#endif
}

// A new file for the temporary, with the target's permission bits from the
// start (never wider than they end up), and its owner and group when the
// system lets us give them away (as root).
std::FILE* create_temporary(const std::string& temp, const std::string& target, bool& taken) {
#if defined(_WIN32)
    return os::create_exclusive(temp.c_str(), target.c_str(), taken);
#else
    taken = false;
    struct stat like;
    const bool copy = stat(target.c_str(), &like) == 0;
    const mode_t mode = copy ? (like.st_mode & 0777) : 0666;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        taken = errno == EEXIST;
        return nullptr;
    }
    if (copy) {
        // Giving a file away clears its set-user-ID bits; the mode follows.
        if (like.st_uid != geteuid() || like.st_gid != getegid()) {
            (void)fchown(fd, like.st_uid, like.st_gid);
        }
        fchmod(fd, like.st_mode & 07777);
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int code = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = code;
    }
    return file;
#endif
}

// Data and name on the disk: a crash after this cannot lose the output.
bool sync_file(std::FILE* file) {
#if defined(_WIN32)
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

bool sync_folder_of(const std::string& path) {
#if defined(_WIN32)
    (void)path;  // a rename is durable once the file's data is
    return true;
#else
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Some file systems cannot sync a folder; their renames are durable.
    const bool done = fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(fd);
    return done;
#endif
}

// Whether the files at a and b hold the same bytes (size already equal).
bool same_bytes(const std::string& a, const std::string& b) {
    std::FILE* fa = std::fopen(a.c_str(), "rb");
    std::FILE* fb = fa == nullptr ? nullptr : std::fopen(b.c_str(), "rb");
    bool same = fb != nullptr;
    std::vector<char> pa(65536), pb(65536);
    while (same) {
        const size_t ga = std::fread(pa.data(), 1, pa.size(), fa);
        const size_t gb = std::fread(pb.data(), 1, pb.size(), fb);
        same = ga == gb && std::memcmp(pa.data(), pb.data(), ga) == 0 && std::ferror(fa) == 0 &&
               std::ferror(fb) == 0;
        if (ga == 0) break;
    }
    if (fa != nullptr) std::fclose(fa);
    if (fb != nullptr) std::fclose(fb);
    return same;
}

}  // namespace

const char* const output_rule_help =
    "Outputs: a new or regular file is written to a temporary file beside it\n"
    "that replaces it once complete, keeping its permission bits (and, as root,\n"
    "its owner); through a symbolic link, the file it leads to is replaced so,\n"
    "in that file's folder; a file with several hard links is written in place\n"
    "once the output is complete, so that every name sees it (an interrupt\n"
    "waits for that copy); a device, FIFO or socket is written straight into.\n"
    "A failure or an interrupt leaves no temporary behind. A file that already\n"
    "holds the very bytes is left untouched (--always-write: replaced anyway).\n"
    "Two outputs that are one file, or an output that is an input, are refused.\n";

output_file::output_file(const context& ctx, const std::string& path)
    : path_(path),
      note_(ctx.verbose ? ctx.io.err : nullptr),
      sync_(ctx.sync),
      keep_identical_(!ctx.always_write) {
    if (path == "-") {
        if (ctx.claims) ctx.claims->claim_standard_output();
        kind_ = kind::standard_output;
        file_ = ctx.io.out;
        return;
    }
    target_ = final_target(path);
    stat_record status;
    const bool exists = stat_of(target_.c_str(), &status) == 0;
    errno = 0;
    if (exists && (status.st_mode & S_IFMT) == S_IFDIR) fail(path + ": is a directory");
    if ((exists && (status.st_mode & S_IFMT) != S_IFREG) || names_windows_device(target_)) {
        kind_ = kind::direct;
        file_ = std::fopen(target_.c_str(), "wb");
        if (file_ == nullptr) fail(path + ": cannot write: " + errno_text());
        return;
    }
    if (ctx.claims) ctx.claims->claim_output(path, target_);
    if (exists && status.st_nlink > 1) kind_ = kind::copy_into;
    static std::atomic<unsigned> counter{0};
    for (;;) {
        temp_ = target_ + ".tarvo-tmp-" + std::to_string(os::process_id()) + "-" +
                std::to_string(counter++);
        const signals_blocked quiet;
        bool taken = false;
        errno = 0;
        file_ = create_temporary(temp_, target_, taken);
        if (file_ != nullptr) {
            registration_ = register_cleanup(temp_, false);
            return;
        }
        if (!taken) break;
    }
    const std::string reason = errno_text();
    temp_.clear();
    fail(path + ": cannot write: " + reason);
}

output_file::~output_file() { discard(); }

void output_file::discard() noexcept {
    if (kind_ == kind::standard_output) return;
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (temp_.empty()) return;
    if (registration_ == nullptr || release_cleanup(registration_)) std::remove(temp_.c_str());
    temp_.clear();
}

void output_file::fail_write(const std::string& reason) {
    discard();
    fail(display_name(path_, false) + ": cannot write: " + reason);
}

void output_file::write(const void* data, size_t size) {
    if (size == 0) return;
    if (file_ == nullptr) fail(display_name(path_, false) + ": written after it was closed");
    errno = 0;
    if (std::fwrite(data, 1, size, file_) != size) fail_write(errno_text());
    written_ += size;
}

void output_file::report(bool untouched) const {
    if (note_ == nullptr) return;
    std::fprintf(note_, "tarvo: %s: %llu bytes %s\n", display_name(path_, false).c_str(),
                 static_cast<unsigned long long>(written_),
                 untouched ? "already there, left untouched" : "written");
}

void output_file::close() {
    errno = 0;
    if (kind_ == kind::standard_output) {
        if (std::fflush(file_) != 0 || std::ferror(file_) != 0) fail_write(errno_text());
        return;
    }
    if (file_ == nullptr) return;
    std::FILE* file = file_;
    file_ = nullptr;
    bool bad = std::ferror(file) != 0 || std::fflush(file) != 0;
    if (!bad && sync_ && kind_ != kind::direct) bad = !sync_file(file);
    if (std::fclose(file) != 0 || bad) fail_write(errno_text());
}

bool output_file::target_holds_output() const {
    if (!keep_identical_) return false;
    stat_record status;
    if (stat_of(target_.c_str(), &status) != 0 || (status.st_mode & S_IFMT) != S_IFREG ||
        static_cast<uint64_t>(status.st_size) != written_) {
        return false;
    }
    return same_bytes(temp_, target_);
}

void output_file::copy_into_target() {
    std::FILE* from = std::fopen(temp_.c_str(), "rb");
    if (from == nullptr) fail_write(errno_text());
    // Written over in place and cut to length after: the file stays, and
    // with it every name it has.
    std::FILE* to = std::fopen(target_.c_str(), "r+b");
    if (to == nullptr) {
        const std::string reason = errno_text();
        std::fclose(from);
        fail_write(reason);
    }
#if defined(__linux__)
    // Room for the new bytes is taken before any old byte is overwritten,
    // so that a full disk leaves the file as it was (where the file system
    // cannot reserve, a full disk can still leave it half-written).
    if (written_ != 0 &&
        fallocate(fileno(to), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(written_)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        const std::string reason = errno_text();
        std::fclose(from);
        std::fclose(to);
        fail_write(reason);
    }
#endif
    char chunk[65536];
    size_t got;
    bool bad = false;
    while (!bad && (got = std::fread(chunk, 1, sizeof chunk, from)) != 0) {
        bad = std::fwrite(chunk, 1, got, to) != got;
    }
    bad = bad || std::ferror(from) != 0 || std::fflush(to) != 0;
#if defined(_WIN32)
    bad = bad || _chsize_s(_fileno(to), static_cast<__int64>(written_)) != 0;
#else
    bad = bad || ftruncate(fileno(to), static_cast<off_t>(written_)) != 0;
#endif
    if (!bad && sync_) bad = !sync_file(to);
    const std::string reason = errno_text();
    std::fclose(from);
    if (std::fclose(to) != 0 || bad) fail_write(reason);
    discard();
}

void output_file::commit() {
    close();
    bool untouched = false;
    if (kind_ == kind::copy_into || kind_ == kind::replace) untouched = target_holds_output();
    if (untouched) {
        discard();
    } else if (kind_ == kind::copy_into) {
        // Every name shows this file: cut off half-way, it would be lost
        // under all of them. The interrupt waits for the copy.
        const signals_blocked whole;
        copy_into_target();
    } else if (kind_ == kind::replace) {
        std::string reason;
        if (!replace_file(temp_, target_, reason)) fail_write(reason);
        release_cleanup(registration_);
        temp_.clear();
        if (sync_ && !sync_folder_of(target_)) fail_write(errno_text());
    }
    report(untouched);
}

void write_output(const context& ctx, const std::string& path, const std::string& bytes) {
    output_file out(ctx, path);
    out.write(bytes);
    out.commit();
}

made_dirs::~made_dirs() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        if (!release_cleanup(it->second)) continue;
#if defined(_WIN32)
        _rmdir(it->first.c_str());
#else
        ::rmdir(it->first.c_str());
#endif
    }
}

void made_dirs::keep() {
    for (const auto& dir : made_) release_cleanup(dir.second);
    made_.clear();
}

void made_dirs::make_parent_dirs(const std::string& path) {
    for (size_t at = path.find_first_of("/\\", 1); at != std::string::npos;
         at = path.find_first_of("/\\", at + 1)) {
        const std::string dir = path.substr(0, at);
        if (dir.back() == ':') continue;  // a drive, "C:"
        stat_record status;
        if (stat_of(dir.c_str(), &status) == 0) {
            if ((status.st_mode & S_IFMT) == S_IFDIR) continue;
            fail(path + ": cannot make its directory: " + dir + " is a file");
        }
        errno = 0;
        const signals_blocked quiet;
        if (make_one_dir(dir)) {
            made_.emplace_back(dir, register_cleanup(dir, true));
            continue;
        }
        const std::string reason = errno_text();
        // Some names stat cannot see but that stand (a share's root).
        if (errno == EEXIST && stat_of(dir.c_str(), &status) != 0) continue;
        fail(path + ": cannot make its directory: " + reason);
    }
}

}  // namespace tarvo::cli

/*
 * Opens, reads and writes a command's files, and removes what an unfinished run made. An
 * output_file normally fills a temporary beside its target, and commit then renames it over the
 * target or copies it in; destroyed without commit, it discards the temporary. Temporaries and new
 * folders are also listed globally, where the owner and the interrupt handler settle who removes
 * an entry by clearing its live flag. Standard output and devices are written without a temporary.
 * The progress displays draw on the run's error stream when it is a terminal and the run is not
 * quiet.
 */
#include "file_io.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <csignal>
#endif

#include "os/os.h"

namespace tarvo::cli {
namespace {

// Read when a bar is constructed, so set_quiet has to come before the first bar; a later call does
// not silence one that already exists.
std::atomic<bool> quiet_run{false};

bool is_terminal(std::FILE* file) {
    if (quiet_run.load()) return false;
#if defined(_WIN32)
    return _isatty(_fileno(file)) != 0;
#else
    return isatty(fileno(file)) != 0;
#endif
}

// --- Temporaries the cleanup knows about -----------------------------------
// A list that only grows while the process lasts: the signal handler walks
// it without locks, so a node is never freed under it; a committed or
// removed temporary only clears its flag. Newest first, so that a folder
// comes after the files made in it.
struct temp_node {
    // Whoever exchanges this from true to false does the removal, so the owner and the interrupt
    // cleanup cannot both act on one path.
    std::atomic<bool> live{true};
    bool directory = false;  // made by unpack: removed when empty
    temp_node* next = nullptr;
    char path[1];  // as long as needed
};
std::atomic<temp_node*> temp_list{nullptr};

temp_node* register_temp(const std::string& path, bool directory = false) {
    // path[1] already has room for the terminating zero, so the length alone is added: a
    // 10-character path gets 11 bytes.
    void* memory = std::malloc(sizeof(temp_node) + path.size());
    if (memory == nullptr) throw std::bad_alloc();
    auto* node = new (memory) temp_node;
    node->directory = directory;
    std::memcpy(node->path, path.c_str(), path.size() + 1);
    node->next = temp_list.load();
    // A failed exchange reloads node->next with the current head, so the empty body simply tries
    // again. The node is filled in before this point because the handler may walk it as soon as it
    // is linked.
    while (!temp_list.compare_exchange_weak(node->next, node)) {
    }
    return node;
}

// Runs inside a signal handler, so it keeps to atomics, unlink and rmdir; allocation, locks or
// stdio here could deadlock on state the interrupted code holds.
void remove_live_temps() noexcept {
    for (temp_node* n = temp_list.load(); n != nullptr; n = n->next) {
        if (!n->live.exchange(false)) continue;
#if defined(_WIN32)
        if (n->directory) {
            RemoveDirectoryA(n->path);
        } else {
            DeleteFileA(n->path);
        }
#else
        if (n->directory) {
            ::rmdir(n->path);
        } else {
            ::unlink(n->path);
        }
#endif
    }
}

#if defined(_WIN32)
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        // FALSE passes the event on to the next handler.
        return FALSE;
    }
    remove_live_temps();
    ExitProcess(130);
}
#else
extern "C" void on_signal(int number) {
    remove_live_temps();
    // _exit skips exit handlers and stdio flushing, which a signal handler may not run. The status
    // follows the shell's convention: SIGINT, 2, gives 130.
    _exit(128 + number);
}
#endif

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
        // Ends the walk at the first name that is not a link, or that does not exist and is
        // therefore the one to create.
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        // Some file systems report a link's size as 0; 256 bytes are tried then.
        std::string link(static_cast<size_t>(status.st_size > 0 ? status.st_size : 256) + 1, '\0');
        const ssize_t got = readlink(current.c_str(), &link[0], link.size());
        if (got < 0) return current;
        // readlink writes no terminating zero, so its result is what sets the length.
        link.resize(static_cast<size_t>(got));
        if (link.empty() || link[0] == '/') {
            current = link;
        } else {
            const size_t slash = current.rfind('/');
            // A relative link counts from the folder that holds it: "/a/b" leading to "c" gives
            // "/a/c".
            current = slash == std::string::npos ? link : current.substr(0, slash + 1) + link;
        }
    }
    // No system call failed here, so the code is set by hand for errno_text to put into words.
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
    // Cut at the first dot and raised to upper case, "dir/com1.txt" is compared as "COM1".
    stem = stem.substr(0, stem.find('.'));
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (stem == "NUL" || stem == "CON" || stem == "PRN" || stem == "AUX") return true;
    // The length test keeps names such as "COM10" ordinary files.
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
#else
    (void)path;
    return false;
#endif
}

// Sets reason only when it returns false. A name that cannot be converted is reported the same way
// as a failed rename, so callers need no handler of their own.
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

}  // namespace

const char* const output_rule_help =
    "Outputs: a new or regular file is written to a temporary file beside it\n"
    "that replaces it once complete, keeping its permission bits; through a\n"
    "symbolic link, the file it leads to is replaced so, in that file's folder;\n"
    "a file with several hard links is written in place once the output is\n"
    "complete, so that every name sees it; a device, FIFO or socket is written\n"
    "straight into. A failure or an interrupt leaves no temporary behind.\n";

void prepare_binary_streams(const streams& io) {
#if defined(_WIN32)
    // Only the process's own standard streams are in text mode; files that
    // tests hand in were opened in binary mode already.
    if (io.in == stdin) _setmode(_fileno(stdin), _O_BINARY);
    if (io.out == stdout) _setmode(_fileno(stdout), _O_BINARY);
#else
    (void)io;
#endif
}

void install_interrupt_cleanup() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    // Blocks other signals while the handler runs, so a second interrupt cannot cut the cleanup
    // short.
    sigfillset(&action.sa_mask);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored from the start (nohup, a shell's background job)
        // stays ignored, as the one who started us asked.
        struct sigaction before;
        if (sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(number, &action, nullptr);
    }
#endif
}

// Saves the calling thread's mask before blocking. The destructor puts that mask back instead of
// unblocking everything, so these objects may be nested.
signals_blocked::signals_blocked() {
#if !defined(_WIN32)
    static_assert(sizeof(sigset_t) <= sizeof saved_, "room for a signal set");
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, reinterpret_cast<sigset_t*>(saved_));
#endif
}

signals_blocked::~signals_blocked() {
#if !defined(_WIN32)
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr);
#endif
}

std::string display_name(const std::string& path, bool input) {
    if (path != "-") return path;
    return input ? "standard input" : "standard output";
}

// Callers clear errno before the operation they report on; a failure that sets no code then reads
// "unknown error" and not some stale reason.
std::string errno_text() {
    const int code = errno;
    return code != 0 ? std::strerror(code) : "unknown error";
}

void set_quiet(bool quiet) { quiet_run.store(quiet); }

input_file::input_file(const context& ctx, const std::string& path)
    : name_(display_name(path, true)) {
    if (path == "-") {
        // A borrowed stream: owned_ stays unset, so the destructor does not close it.
        file_ = ctx.io.in;
        return;
    }
    errno = 0;
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) fail(path + ": cannot open: " + errno_text());
    owned_ = true;
    struct stat status;
    // The size is recorded for regular files alone; for a pipe or device st_size does not tell how
    // much will come.
    if (fstat(fileno(file_), &status) == 0 && (status.st_mode & S_IFMT) == S_IFREG) {
        size_ = static_cast<int64_t>(status.st_size);
    }
}

input_file::~input_file() {
    if (owned_) std::fclose(file_);
}

size_t input_file::read(void* data, size_t size) {
    errno = 0;
    const size_t got = std::fread(data, 1, size, file_);
    // fopen succeeds on a directory on some systems; reading it then fails.
    if (got == 0 && std::ferror(file_) != 0) fail(name_ + ": cannot read: " + errno_text());
    return got;
}

int64_t regular_file_size(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || (status.st_mode & S_IFMT) != S_IFREG) return -1;
    return static_cast<int64_t>(status.st_size);
}

// A limit of 0 means none; otherwise it is exclusive, so limit - 1 bytes is the most accepted.
std::string read_input(const context& ctx, const std::string& path, uint64_t limit) {
    input_file in(ctx, path);
    // Whole GiB are shown as such: 4294967296 reads "4 GiB", while 1000 reads "1000 bytes".
    const std::string amount = limit % (uint64_t{1} << 30) == 0
                                   ? std::to_string(limit >> 30) + " GiB"
                                   : std::to_string(limit) + " bytes";
    const std::string too_large = in.name() + ": " + amount + " or more, too large";
    if (limit != 0 && in.size() >= 0 && static_cast<uint64_t>(in.size()) >= limit) {
        fail(too_large);
    }
    std::string bytes;
    if (in.size() > 0) bytes.reserve(static_cast<size_t>(in.size()));
    char chunk[65536];
    size_t got;
    while ((got = in.read(chunk, sizeof chunk)) != 0) {
        bytes.append(chunk, got);
        // Checked after each chunk, so input of unknown size overshoots the limit by less than 64
        // KiB before it is refused.
        if (limit != 0 && bytes.size() >= limit) fail(too_large);
    }
    return bytes;
}

output_file::output_file(const context& ctx, const std::string& path)
    : path_(path), note_(ctx.verbose ? ctx.io.err : nullptr) {
    if (path == "-") {
        kind_ = kind::standard_output;
        file_ = ctx.io.out;
        return;
    }
    // The temporary is named after the link's target, so the final rename stays within one folder
    // and leaves the link itself in place.
    target_ = final_target(path);
    struct stat status;
    const bool exists = stat(target_.c_str(), &status) == 0;
    errno = 0;
    if (exists && (status.st_mode & S_IFMT) == S_IFDIR) fail(path + ": is a directory");
    if ((exists && (status.st_mode & S_IFMT) != S_IFREG) || names_windows_device(target_)) {
        kind_ = kind::direct;
        file_ = std::fopen(target_.c_str(), "wb");
        if (file_ == nullptr) fail(path + ": cannot write: " + errno_text());
        return;
    }
    // A rename would give this name a new file and leave the other hard links on the old one, so
    // commit copies into the existing file instead.
    if (exists && status.st_nlink > 1) kind_ = kind::copy_into;
    static std::atomic<unsigned> counter{0};
    // The process id and a counter make the name. If it is taken, the next number is tried; any
    // other failure leaves the loop and is reported.
    for (;;) {
        temp_ = target_ + ".tarvo-tmp-" + std::to_string(os::process_id()) + "-" +
                std::to_string(counter++);
        // Holds signals back from creating the file until it is registered; an interrupt between
        // the two would leave a temporary that the cleanup does not know of.
        const signals_blocked quiet;
        bool taken = false;
        errno = 0;
        file_ = os::create_exclusive(temp_.c_str(), target_.c_str(), taken);
        if (file_ != nullptr) {
            registration_ = register_temp(temp_);
            return;
        }
        if (!taken) break;
    }
    const std::string reason = errno_text();
    temp_.clear();
    fail(path + ": cannot write: " + reason);
}

output_file::~output_file() { discard(); }

// Closes before removing, since Windows may refuse to delete an open file. Clearing temp_ makes a
// second call do nothing, so the destructor can follow fail_write or commit.
void output_file::discard() noexcept {
    if (kind_ == kind::standard_output) return;
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (temp_.empty()) return;
    auto* node = static_cast<temp_node*>(registration_);
    if (node == nullptr || node->live.exchange(false)) std::remove(temp_.c_str());
    temp_.clear();
}

// The reason arrives as finished text because discard may change errno.
void output_file::fail_write(const std::string& reason) {
    discard();
    fail(display_name(path_, false) + ": cannot write: " + reason);
}

void output_file::write(const void* data, size_t size) {
    if (size == 0) return;
    errno = 0;
    // Success here may mean the bytes are merely buffered; a full disk can first show in close, so
    // commit has to run before the output counts as written.
    if (std::fwrite(data, 1, size, file_) != size) fail_write(errno_text());
    written_ += size;
}

void output_file::report() const {
    if (note_ == nullptr) return;
    std::fprintf(note_, "tarvo: %s: %llu bytes written\n", display_name(path_, false).c_str(),
                 static_cast<unsigned long long>(written_));
}

void output_file::close() {
    errno = 0;
    if (kind_ == kind::standard_output) {
        // Flushed but not closed, as the stream belongs to the caller.
        if (std::fflush(file_) != 0 || std::ferror(file_) != 0) fail_write(errno_text());
        return;
    }
    if (file_ == nullptr) return;
    std::FILE* file = file_;
    // Cleared before fclose, which gives up the stream even when it fails; otherwise discard,
    // called by fail_write, would close it a second time.
    file_ = nullptr;
    const bool bad = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || bad) fail_write(errno_text());
}

// Expects close to have run, so that the temporary holds all written_ bytes when it is opened
// again for reading.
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
    // Flushing before the length is set puts the buffered bytes in the file first. Writing 100
    // bytes over 250 then leaves 150 old ones at the end, which the cut removes.
    bad = bad || std::ferror(from) != 0 || std::fflush(to) != 0;
#if defined(_WIN32)
    bad = bad || _chsize_s(_fileno(to), static_cast<__int64>(written_)) != 0;
#else
    bad = bad || ftruncate(fileno(to), static_cast<off_t>(written_)) != 0;
#endif
    // Taken before the two fclose calls, which may overwrite errno.
    const std::string reason = errno_text();
    std::fclose(from);
    if (std::fclose(to) != 0 || bad) fail_write(reason);
    discard();
}

void output_file::commit() {
    // Closing first brings out late write errors while the target is still untouched.
    close();
    if (kind_ == kind::copy_into) {
        copy_into_target();
    } else if (kind_ == kind::replace) {
        std::string reason;
        if (!replace_file(temp_, target_, reason)) fail_write(reason);
        // After the rename the temporary's name is gone. An interrupt just before this line tries
        // to remove a name that no longer exists, which leaves the new target alone.
        static_cast<temp_node*>(registration_)->live.store(false);
        temp_.clear();
    }
    report();
}

void write_output(const context& ctx, const std::string& path, const std::string& bytes) {
    output_file out(ctx, path);
    out.write(bytes);
    out.commit();
}

made_dirs::~made_dirs() {
    // Newest first, so a folder goes before the one that holds it. Removing a folder that is not
    // empty fails and leaves it and its contents.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        if (!static_cast<temp_node*>(it->second)->live.exchange(false)) continue;
#if defined(_WIN32)
        _rmdir(it->first.c_str());
#else
        ::rmdir(it->first.c_str());
#endif
    }
}

// Called once the work has succeeded: clearing the flags stops both the destructor and the
// interrupt cleanup from removing these folders.
void made_dirs::keep() {
    for (const auto& dir : made_) static_cast<temp_node*>(dir.second)->live.store(false);
    made_.clear();
}

void made_dirs::make_parent_dirs(const std::string& path) {
    // Visits the part before each separator: "a/b/c.txt" gives "a" and "a/b", and the last name is
    // left to the caller. Starting at 1 skips the root's own slash.
    for (size_t at = path.find_first_of("/\\", 1); at != std::string::npos;
         at = path.find_first_of("/\\", at + 1)) {
        const std::string dir = path.substr(0, at);
        if (dir.back() == ':') continue;  // a drive, "C:"
        struct stat status;
        if (stat(dir.c_str(), &status) == 0) {
            if ((status.st_mode & S_IFMT) == S_IFDIR) continue;
            fail(path + ": cannot make its directory: " + dir + " is a file");
        }
        errno = 0;
        // As with temporary files, no interrupt may fall between making the folder and registering
        // it.
        const signals_blocked quiet;
        if (make_one_dir(dir)) {
            made_.emplace_back(dir, register_temp(dir, true));
            continue;
        }
        const std::string reason = errno_text();
        // Some names stat cannot see but that stand (a share's root).
        if (errno == EEXIST && stat(dir.c_str(), &status) != 0) continue;
        fail(path + ": cannot make its directory: " + reason);
    }
}

std::string human_bytes(double bytes) {
    const char* const units[] = {"B", "kB", "MB", "GB", "TB"};
    size_t unit = 0;
    // Steps of 1000, not 1024: 999 gives "999 B" and 1500 gives "1.5 kB". Values past the last
    // unit stay in TB.
    while (bytes >= 1000 && unit + 1 < sizeof units / sizeof units[0]) {
        bytes /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

progress::progress(const context& ctx, const std::string& label, uint64_t total, measure counted)
    : err_(ctx.io.err),
      label_(label),
      total_(total),
      counted_(counted),
      terminal_(is_terminal(ctx.io.err)),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

progress::~progress() {
    if (drawn_) {
        // Prints as many spaces as the last line was wide, then returns to the line's start so
        // that the next message begins there.
        std::fprintf(err_, "\r%*s\r", static_cast<int>(drawn_width_), "");
        std::fflush(err_);
    }
}

void progress::advance(uint64_t amount) {
    done_ += amount;
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    // Work done within a second shows no bar; after that, redraws are at least 200 ms apart
    // however often this is called.
    if (now - start_ < std::chrono::seconds(1)) return;
    if (drawn_ && now - last_draw_ < std::chrono::milliseconds(200)) return;
    last_draw_ = now;
    draw();
}

void progress::draw() {
    constexpr int width = 24;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
    const auto amount = [&](double n) {
        return counted_ == measure::bytes ? human_bytes(n)
                                          : std::to_string(static_cast<uint64_t>(n));
    };
    std::string line = "\r" + label_;
    if (total_ != 0) {
        // The input may outgrow the total taken at the start; capping it keeps the bar at 100% and
        // the count of dots from going negative.
        const uint64_t done = done_ < total_ ? done_ : total_;
        // Whole-number division: 50 of 200 fills 6 of the 24 places and shows 25%.
        const int filled = static_cast<int>(done * width / total_);
        line += " [" + std::string(static_cast<size_t>(filled), '#') +
                std::string(static_cast<size_t>(width - filled), '.') + "] ";
        line += std::to_string(done * 100 / total_) + "% " + amount(double(done)) + " of " +
                amount(double(total_));
    } else {
        line += " " + amount(double(done_));
    }
    char per_second[32];
    std::snprintf(per_second, sizeof per_second, "%.1f", rate);
    line +=
        ", " + (counted_ == measure::bytes ? human_bytes(rate) : std::string(per_second)) + "/s";
    // Rounded to the nearest second: 150 left at 100 per second is 1.5, shown as 2. The test keeps
    // a zero rate out of the division and a finished count out of the subtraction.
    if (total_ != 0 && rate > 0 && done_ < total_) {
        line +=
            ", " + std::to_string(static_cast<uint64_t>((total_ - done_) / rate + 0.5)) + " s left";
    }
    // Pads a line shorter than the one before, whose end would otherwise stay on the screen.
    if (line.size() < drawn_width_) line.append(drawn_width_ - line.size(), ' ');
    drawn_width_ = line.size();
    std::fputs(line.c_str(), err_);
    std::fflush(err_);
    drawn_ = true;
}

busy_bar::busy_bar(const context& ctx, const std::string& label) : err_(ctx.io.err), label_(label) {
    if (!is_terminal(err_)) return;
    try {
        // A new thread inherits the signal mask, so the bar's thread starts with signals blocked
        // and leaves them to the others.
        const signals_blocked quiet;
        thread_ = std::thread(&busy_bar::watch, this);
    } catch (const std::system_error&) {
        // No thread, no bar: the work itself goes on.
    }
}

busy_bar::~busy_bar() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so the change cannot slip in between the watcher's test of done_ and
        // its wait, where the wake-up would be lost. The join then keeps the members alive until
        // the thread has ended.
        done_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void busy_bar::watch() {
    constexpr int width = 30;
    constexpr int block = 6;
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    // Waiting releases the lock, which lets the destructor set done_. A true result means the work
    // ended within the first second, and nothing was drawn.
    if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; })) return;
    for (int frame = 0;; ++frame) {
        const int span = width - block;
        const int at = frame % (2 * span);
        // The block runs to the right and back: with span 24, frame 10 puts it at 10 and frame 30
        // at 48 - 30 = 18. The furthest position, 24, plus the block's 6 just fills the width.
        const int pos = at < span ? at : 2 * span - at;
        std::string bar(static_cast<size_t>(width), '.');
        bar.replace(static_cast<size_t>(pos), block, block, '#');
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        std::fprintf(err_, "\r%s [%s] %ss", label_.c_str(), bar.c_str(),
                     std::to_string(seconds).c_str());
        std::fflush(err_);
        if (wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; })) break;
    }
    // Apart from the label and the digits of the seconds, the line has 35 visible characters, so
    // 48 leaves room for 13 digits.
    std::fprintf(err_, "\r%*s\r", static_cast<int>(label_.size() + 48), "");
    std::fflush(err_);
}

}  // namespace tarvo::cli

#include "file_io.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "os/os.h"

namespace tarvo::cli {
namespace {

bool is_terminal(std::FILE* file) {
#if defined(_WIN32)
    return _isatty(_fileno(file)) != 0;
#else
    return isatty(fileno(file)) != 0;
#endif
}

// The narrow names of the C runtime, replaced in the system's own form:
// rename() on Windows refuses to replace an existing file.
bool replace_file(const std::string& from, const std::string& to, std::string& reason) {
    try {
        if (os::rename_over(os::to_native(from), os::to_native(to))) return true;
        reason = os::error_message(os::last_error());
    } catch (const os::failure& f) {
        reason = f.what();
    }
    return false;
}

std::string display_name(const std::string& path, const char* stream) {
    return path == "-" ? std::string(stream) : path;
}

}  // namespace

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

std::string errno_text() {
    const int code = errno;
    return code != 0 ? std::strerror(code) : "unknown error";
}

std::string read_input(const context& ctx, const std::string& path) {
    const bool from_stdin = path == "-";
    errno = 0;
    std::FILE* file = from_stdin ? ctx.io.in : std::fopen(path.c_str(), "rb");
    if (file == nullptr) fail(path + ": cannot open: " + errno_text());
    std::string bytes;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) != 0) bytes.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    const std::string reason = failed ? errno_text() : "";
    if (!from_stdin) std::fclose(file);
    // fopen succeeds on a directory on some systems; reading it then fails.
    if (failed) fail(display_name(path, "standard input") + ": cannot read: " + reason);
    return bytes;
}

output_file::output_file(const context& ctx, const std::string& path) : path_(path) {
    if (path == "-") {
        to_stdout_ = true;
        file_ = ctx.io.out;
        return;
    }
    static std::atomic<unsigned> counter{0};
    temp_ =
        path + ".tarvo-tmp-" + std::to_string(os::process_id()) + "-" + std::to_string(counter++);
    errno = 0;
    file_ = std::fopen(temp_.c_str(), "wb");
    if (file_ == nullptr) fail(path + ": cannot write: " + errno_text());
}

output_file::~output_file() { discard(); }

void output_file::discard() noexcept {
    if (to_stdout_ || temp_.empty()) return;
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    std::remove(temp_.c_str());
    temp_.clear();
}

void output_file::write(const void* data, size_t size) {
    if (size == 0) return;
    errno = 0;
    if (std::fwrite(data, 1, size, file_) != size) {
        fail(display_name(path_, "standard output") + ": cannot write: " + errno_text());
    }
}

void output_file::close() {
    errno = 0;
    if (to_stdout_) {
        if (std::fflush(file_) != 0) fail("standard output: cannot write: " + errno_text());
        return;
    }
    if (file_ == nullptr) return;
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) {
        const std::string reason = errno_text();
        discard();
        fail(path_ + ": cannot write: " + reason);
    }
}

void output_file::commit() {
    close();
    if (to_stdout_) return;
    std::string reason;
    if (!replace_file(temp_, path_, reason)) {
        discard();
        fail(path_ + ": cannot write: " + reason);
    }
    temp_.clear();
}

void write_output(const context& ctx, const std::string& path, const std::string& bytes) {
    output_file out(ctx, path);
    out.write(bytes);
    out.commit();
}

progress::progress(const context& ctx, const std::string& label, uint64_t total)
    : err_(ctx.io.err),
      label_(label),
      total_(total),
      terminal_(is_terminal(ctx.io.err)),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

progress::~progress() {
    if (drawn_) {
        std::fprintf(err_, "\r%*s\r", static_cast<int>(label_.size() + 40), "");
        std::fflush(err_);
    }
}

void progress::advance(uint64_t amount) {
    done_ += amount;
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1)) return;
    if (drawn_ && now - last_draw_ < std::chrono::milliseconds(100) && done_ < total_) return;
    last_draw_ = now;
    draw();
}

void progress::draw() {
    constexpr int width = 30;
    const uint64_t done = done_ < total_ ? done_ : total_;
    const int filled = total_ == 0 ? width : static_cast<int>(done * width / total_);
    const int percent = total_ == 0 ? 100 : static_cast<int>(done * 100 / total_);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(width - filled), '.');
    std::fprintf(err_, "\r%s [%s] %3d%%", label_.c_str(), bar.c_str(), percent);
    std::fflush(err_);
    drawn_ = true;
}

busy_bar::busy_bar(const context& ctx, const std::string& label) : err_(ctx.io.err), label_(label) {
    if (!is_terminal(err_)) return;
    try {
        thread_ = std::thread(&busy_bar::watch, this);
    } catch (const std::system_error&) {
        // No thread, no bar: the work itself goes on.
    }
}

busy_bar::~busy_bar() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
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
    if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; })) return;
    for (int frame = 0;; ++frame) {
        const int span = width - block;
        const int at = frame % (2 * span);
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
    std::fprintf(err_, "\r%*s\r", static_cast<int>(label_.size() + 48), "");
    std::fflush(err_);
}

}  // namespace tarvo::cli

#include "progress_bars.h"

#include <atomic>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "interrupt_cleanup.h"

namespace tarvo::cli {
namespace {

std::atomic<bool> quiet_run{false};

bool is_terminal(std::FILE* file) {
    if (quiet_run.load()) return false;
#if defined(_WIN32)
    return _isatty(_fileno(file)) != 0;
#else
    return isatty(fileno(file)) != 0;
#endif
}

}  // namespace

void set_quiet(bool quiet) { quiet_run.store(quiet); }

std::string human_bytes(double bytes) {
    const char* const units[] = {"B", "kB", "MB", "GB", "TB"};
    size_t unit = 0;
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
        std::fprintf(err_, "\r%*s\r", static_cast<int>(drawn_width_), "");
        std::fflush(err_);
    }
}

void progress::advance(uint64_t amount) {
    done_ += amount;
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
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
        const uint64_t done = done_ < total_ ? done_ : total_;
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
    if (total_ != 0 && rate > 0 && done_ < total_) {
        line +=
            ", " + std::to_string(static_cast<uint64_t>((total_ - done_) / rate + 0.5)) + " s left";
    }
    if (line.size() < drawn_width_) line.append(drawn_width_ - line.size(), ' ');
    drawn_width_ = line.size();
    std::fputs(line.c_str(), err_);
    std::fflush(err_);
    drawn_ = true;
}

busy_bar::busy_bar(const context& ctx, const std::string& label) : err_(ctx.io.err), label_(label) {
    if (!is_terminal(err_)) return;
    try {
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

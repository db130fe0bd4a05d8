// Files in and out for the commands: inputs read whole or in pieces (a path
// or "-" for standard input), outputs that appear only once complete, the
// cleanup of temporaries when the run is interrupted, and the progress bar.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common.h"

namespace tarvo::cli {

// Standard input and output carry bytes, not text, on every system.
void prepare_binary_streams(const streams& io);

// Removes every temporary file still open and exits 128 + the signal's
// number on SIGINT, SIGTERM and SIGHUP (130 on Ctrl-C or Ctrl-Break on
// Windows). Installed once by the executable; the in-process tests never
// see a signal.
void install_interrupt_cleanup();

// "standard input" / "standard output" for "-", the path otherwise.
std::string display_name(const std::string& path, bool input);

// An input read piece by piece ("-": standard input).
class input_file {
public:
    input_file(const context& ctx, const std::string& path);
    ~input_file();
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;

    // Up to size bytes; 0 at the end. Fails naming the input.
    size_t read(void* data, size_t size);
    // The size the system reports before reading, -1 where it cannot tell
    // (standard input, a pipe).
    int64_t size() const { return size_; }
    const std::string& name() const { return name_; }

private:
    std::FILE* file_ = nullptr;
    bool owned_ = false;
    int64_t size_ = -1;
    std::string name_;
};

// The size of the regular file at path, -1 for anything else (missing,
// a FIFO, a device): a look before opening, which can block.
int64_t regular_file_size(const std::string& path);

// The whole file at path ("-": standard input); fails naming the file and
// the reason. limit: fails before reading when the system reports that
// many bytes or more, and as soon as they arrive otherwise (0: none).
std::string read_input(const context& ctx, const std::string& path, uint64_t limit = 0);

// An output that nobody sees half-written. What stands at path decides
// how it is written:
// - nothing, or a regular file with one name: the bytes go to a temporary
//   file beside it, which replaces it on commit() with the old file's
//   permission bits;
// - a symbolic link: the same, for the file the link leads to (the
//   temporary sits in that file's folder, the link stays);
// - a regular file with several hard links: after the temporary is
//   complete, commit() copies it into the file, so that every name sees
//   the new bytes;
// - a device, FIFO or socket: written straight into, never replaced.
// Without commit() (a failure on the way) the temporary is removed and
// path is left as it was. "-" writes to standard output directly.
class output_file {
public:
    output_file(const context& ctx, const std::string& path);
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    void write(const void* data, size_t size);
    void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }
    // Done writing: the temporary file is closed (so that many outputs can
    // wait for their commit without holding a stream each) but not renamed.
    void close();
    void commit();
    const std::string& path() const { return path_; }

private:
    enum class kind { standard_output, replace, copy_into, direct };
    void discard() noexcept;
    [[noreturn]] void fail_write(const std::string& reason);
    void copy_into_target();
    void report() const;

    std::string path_;    // as given, for messages
    std::string target_;  // the file that gets the bytes
    std::string temp_;
    void* registration_ = nullptr;
    std::FILE* file_ = nullptr;
    std::FILE* note_ = nullptr;  // -v: where to say what was written
    uint64_t written_ = 0;
    kind kind_ = kind::replace;
};

// The text for --help of each command that writes files.
extern const char* const output_rule_help;

// One complete file at path ("-": standard output).
void write_output(const context& ctx, const std::string& path, const std::string& bytes);

// The directories that make_parent_dirs created, removed again (deepest
// first, only while empty) unless keep() was called, and by the interrupt
// cleanup.
class made_dirs {
public:
    made_dirs() = default;
    ~made_dirs();
    made_dirs(const made_dirs&) = delete;
    made_dirs& operator=(const made_dirs&) = delete;

    // Makes the missing directories above the file path.
    void make_parent_dirs(const std::string& path);
    void keep();

private:
    std::vector<std::pair<std::string, void*>> made_;  // and its cleanup entry
};

// The reason of the last failed C runtime call.
std::string errno_text();

// Bytes for people: "512 B", "1.5 MB", ...
std::string human_bytes(double bytes);

// A bar on standard error for work that runs longer than about a second,
// drawn only when standard error is a terminal; erased when done. It shows
// the rate (bytes per second when it counts bytes) and, when the total is
// known (not 0), the time left.
class progress {
public:
    enum class measure { items, bytes };
    progress(const context& ctx, const std::string& label, uint64_t total,
             measure counted = measure::items);
    ~progress();
    progress(const progress&) = delete;
    progress& operator=(const progress&) = delete;

    void advance(uint64_t amount);

private:
    void draw();

    std::FILE* err_;
    std::string label_;
    uint64_t total_;
    uint64_t done_ = 0;
    measure counted_;
    bool terminal_;
    bool drawn_ = false;
    size_t drawn_width_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

// Whether the run may draw on standard error (-q turns it off).
void set_quiet(bool quiet);

// For one long library call that reports no progress (loading a word
// list): past about a second, a bar on a terminal's standard error that
// moves to show the work goes on, drawn from a thread of its own; erased
// when the object goes.
class busy_bar {
public:
    busy_bar(const context& ctx, const std::string& label);
    ~busy_bar();
    busy_bar(const busy_bar&) = delete;
    busy_bar& operator=(const busy_bar&) = delete;

private:
    void watch();

    std::FILE* err_;
    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// Threads that never take the process's signals, so that the cleanup runs
// on the thread whose temporaries it removes. Blocks them while alive.
class signals_blocked {
public:
    signals_blocked();
    ~signals_blocked();
    signals_blocked(const signals_blocked&) = delete;
    signals_blocked& operator=(const signals_blocked&) = delete;

private:
    unsigned char saved_[256];
};

}  // namespace tarvo::cli

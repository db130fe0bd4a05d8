// Files in and out for the commands: whole inputs (a path or "-" for
// standard input), outputs that appear only once complete, and the progress
// bar.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "common.h"

namespace tarvo::cli {

// Standard input and output carry bytes, not text, on every system.
void prepare_binary_streams(const streams& io);

// The whole file at path ("-": standard input); fails naming the file and
// the reason.
std::string read_input(const context& ctx, const std::string& path);

// An output that nobody sees half-written: the bytes go to a temporary file
// beside path, which replaces path on commit(). Without commit() (a failure
// on the way) the temporary file is removed and path is left as it was.
// "-" writes to standard output directly.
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
    void discard() noexcept;

    std::string path_;
    std::string temp_;
    std::FILE* file_ = nullptr;
    bool to_stdout_ = false;
};

// One complete file at path ("-": standard output).
void write_output(const context& ctx, const std::string& path, const std::string& bytes);

// The reason of the last failed C runtime call.
std::string errno_text();

// A bar on standard error for work that runs longer than about a second,
// drawn only when standard error is a terminal; erased when done.
class progress {
public:
    progress(const context& ctx, const std::string& label, uint64_t total);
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
    bool terminal_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

// For one long library call that reports no progress (compressing a large
// file): past about a second, a bar on a terminal's standard error that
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

}  // namespace tarvo::cli

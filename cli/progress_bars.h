// Progress on standard error for work that runs long: a bar that counts,
// a bar that only shows the work goes on, and the -q switch that turns both
// off.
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

}  // namespace tarvo::cli

// The tarvo command-line tool: makes the files that the library reads back
// (compressed payloads, packed and scrambled assets, word lists) and packs
// sprites into atlases, all through the library's own code.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tarvo::cli {

// Exit statuses.
constexpr int exit_ok = 0;
constexpr int exit_failed = 1;  // the operation failed
constexpr int exit_usage = 2;   // the command line is wrong

// The standard streams a run uses; tests hand in files of their own.
struct streams {
    std::FILE* in;
    std::FILE* out;
    std::FILE* err;
};

// Runs one command line (argv[0] is the program) and returns its exit
// status. Every failure is reported as one line on io.err; nothing throws.
int run(int argc, const char* const* argv, const streams& io) noexcept;

}  // namespace tarvo::cli

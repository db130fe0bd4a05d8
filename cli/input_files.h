// Inputs for the commands: a path or "-" for standard input, read whole or
// piece by piece, and the binary mode of the standard streams.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

#include "common.h"

namespace tarvo::cli {

// What the system tells of a file, sizes in 64 bits everywhere (Windows'
// plain stat fails on a file of 2 GiB or more).
#if defined(_WIN32)
using stat_record = struct _stat64;
inline int stat_of(const char* path, stat_record* out) { return _stat64(path, out); }
inline int fstat_of(int fd, stat_record* out) { return _fstat64(fd, out); }
#else
using stat_record = struct stat;
inline int stat_of(const char* path, stat_record* out) { return ::stat(path, out); }
inline int fstat_of(int fd, stat_record* out) { return ::fstat(fd, out); }
#endif

// Standard input and output carry bytes, not text, on every system.
void prepare_binary_streams(const streams& io);

// "standard input" / "standard output" for "-", the path otherwise.
std::string display_name(const std::string& path, bool input);

// The reason of the last failed C runtime call.
std::string errno_text();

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

}  // namespace tarvo::cli

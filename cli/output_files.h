// Outputs for the commands: files that nobody sees half-written, whatever
// stands at their name (a file, a link, a file with several names, a
// device), and the folders made for them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common.h"
#include "interrupt_cleanup.h"

namespace tarvo::cli {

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
// path is left as it was. "-" writes to standard output directly. A regular
// file that already holds the bytes is left as it is (its time, its inode),
// unless the run says --always-write. The run's file claims refuse an
// output that another output or an input of the run already is.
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
    bool target_holds_output() const;
    void report(bool untouched) const;

    std::string path_;    // as given, for messages
    std::string target_;  // the file that gets the bytes
    std::string temp_;
    cleanup_entry* registration_ = nullptr;
    std::FILE* file_ = nullptr;
    std::FILE* note_ = nullptr;  // -v: where to say what was written
    uint64_t written_ = 0;
    kind kind_ = kind::replace;
    bool sync_ = false;
    bool keep_identical_ = true;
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
    std::vector<std::pair<std::string, cleanup_entry*>> made_;
};

}  // namespace tarvo::cli

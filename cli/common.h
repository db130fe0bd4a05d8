// What every command shares: the run's streams, the failure that ends a
// command with its one-line message, and the parsed command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tool.h"

namespace tarvo::cli {

// Thrown to end a command; run() prints "tarvo <command>: <message>".
struct failure : std::runtime_error {
    failure(int exit_status, const std::string& message)
        : std::runtime_error(message), status(exit_status) {}
    int status;
};

[[noreturn]] inline void fail(const std::string& message) { throw failure(exit_failed, message); }
[[noreturn]] inline void usage_error(const std::string& message) {
    throw failure(exit_usage, message);
}

struct option_def {
    const char* name;  // long name without the dashes
    char short_name;   // 0: none
    bool takes_value;
};

// A command's arguments: long options ("--name value" or "--name=value"),
// their short forms, and positionals in order. "--" ends the options; a lone
// "-" is a positional (standard input or output). "--help" or "-h" anywhere
// before "--" asks for help and nothing else is checked.
class arguments {
public:
    arguments(const std::vector<std::string>& args, const std::vector<option_def>& defs);

    bool has(const std::string& name) const { return values_.count(name) != 0; }
    // The value of the option, or fallback when it was not given.
    std::string value(const std::string& name, const std::string& fallback = "") const;
    const std::vector<std::string>& positionals() const { return positionals_; }
    bool help() const { return help_; }

private:
    std::map<std::string, std::string> values_;
    std::vector<std::string> positionals_;
    bool help_ = false;
};

// Whether "--help" or "-h" stands before any "--".
bool wants_help(const std::vector<std::string>& args);

// A decimal (or 0x hexadecimal) integer in [min, max]; a usage error names
// what otherwise.
int64_t parse_integer(const std::string& text, int64_t min, int64_t max, const std::string& what);

class file_claims;

// What a run has to hand: its streams and the command being run.
struct context {
    streams io;
    std::string command;        // "zip", "words check", ...
    bool quiet = false;         // -q: nothing on standard error but failures
    bool verbose = false;       // -v: a line for each output written
    bool sync = false;          // --sync: outputs on the disk before they count as done
    bool always_write = false;  // --always-write: replace outputs that hold the bytes already
    std::string depfile;        // --depfile: where the make rule of the run goes
    std::shared_ptr<file_claims> claims;  // the files this run reads and writes
};

// One command: its name, what `tarvo help` says of it, its help text and
// its body.
struct command_entry {
    const char* name;
    const char* summary;
    const char* help;
    int (*body)(context& ctx, const std::vector<std::string>& args);
};

const std::vector<command_entry>& command_table();

// Each command's own file defines its entries.
extern const command_entry zip_command;
extern const command_entry unzip_command;
extern const command_entry pack_command;
extern const command_entry unpack_command;
extern const command_entry verify_command;
extern const command_entry words_command;
extern const command_entry censor_command;
extern const command_entry atlas_command;

// The cores this process may run on (its affinity, as taskset or a
// container sets it), at least 1: the default number of threads.
unsigned usable_cores();

// Prints a command's help on standard output; exit_ok.
int show_help(const context& ctx, const char* help);

// Text for a library result code, as a reason after "file: ".
std::string describe_result(int32_t code);

}  // namespace tarvo::cli

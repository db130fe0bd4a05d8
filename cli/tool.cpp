// The command table, help, and the one place where a command's failure
// becomes its message and exit status.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

#include "common.h"
#include "file_claims.h"
#include "input_files.h"
#include "output_files.h"
#include "progress_bars.h"
#include "tarvo/tarvo.h"

namespace tarvo::cli {
namespace {

// Only the fixed text stands here: the rows under "commands:" come from command_table(). A new run
// option needs a line here and a branch in take_run_options.
const char* const overview =
    "usage: tarvo <command> [options] [arguments]\n"
    "\n"
    "Makes the files a game reads through tarvoDll, with the library's own code.\n"
    "\n"
    "  --version      print the version and exit\n"
    "  -q, --quiet    no progress bar and no notes on standard error\n"
    "  -v, --verbose  a line on standard error for each output written\n"
    "  --sync         each output's data and folder on the disk before it counts\n"
    "                 as done (off by default, as in gzip)\n"
    "  --always-write replace an output even when it holds the very bytes already\n"
    "                 (by default such a file is left untouched: its time and\n"
    "                 inode stay, so nothing after it rebuilds)\n"
    "  --depfile FILE the outputs and inputs of the run as a make rule, for\n"
    "                 build systems (written once the command succeeded)\n"
    "  (these may stand anywhere before '--')\n"
    "\n"
    "commands:\n";

const char* const closing =
    "\n"
    "'tarvo <command> --help' describes a command. '-' stands for standard input\n"
    "or output where a file is read or written. Exit status: 0 success, 1 the\n"
    "operation failed, 2 the command line is wrong.\n";

void print_overview(std::FILE* to) {
    std::fputs(overview, to);
    for (const command_entry& c : command_table())
        std::fprintf(to, "  %-8s %s\n", c.name, c.summary);
    std::fputs(closing, to);
}

// Names match exactly, case included. The pointer refers into command_table()'s static table, so
// it stays valid for the whole run.
const command_entry* find_command(const std::string& name) {
    for (const command_entry& c : command_table()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

// The library logs to the console until told otherwise, which would mix its
// records into data written to standard output; the tool reports through
// result codes instead.
void drop_record(const char*, int32_t) {}

// -q and -v mean the same to every command, wherever they stand.
std::vector<std::string> take_run_options(context& ctx, const std::vector<std::string>& words) {
    // Words that are not run options keep their order, so the command name ends up first wherever
    // those options stood: "-q x a" leaves "x", "a".
    std::vector<std::string> rest;
    bool options_done = false;
    for (size_t at = 0; at < words.size(); ++at) {
        const std::string& w = words[at];
        if (!options_done && (w == "--depfile" || w.compare(0, 11, "--depfile=") == 0)) {
            // "--depfile" has 9 characters, so a longer word is the joined form, and substr(10)
            // starts just past its '='.
            if (w.size() > 9) {
                ctx.depfile = w.substr(10);
            } else if (at + 1 < words.size()) {
                ctx.depfile = words[++at];
            }
            // Catches "--depfile=" and an empty next word; run takes an empty depfile to mean that
            // none was asked for.
            if (ctx.depfile.empty()) usage_error("--depfile needs a FILE");
            continue;
        }
        if (!options_done && (w == "-q" || w == "--quiet")) {
            ctx.quiet = true;
        } else if (!options_done && (w == "-v" || w == "--verbose")) {
            ctx.verbose = true;
        } else if (!options_done && w == "--sync") {
            ctx.sync = true;
        } else if (!options_done && w == "--always-write") {
            ctx.always_write = true;
        } else {
            // The "--" is passed on as well, because the arguments constructor needs it to treat
            // the words after it as positionals.
            if (w == "--") options_done = true;
            rest.push_back(w);
        }
    }
    // Tested after the loop, so the order of the two options does not matter.
    if (ctx.quiet && ctx.verbose) usage_error("-q and -v contradict each other");
    return rest;
}

// Run options are taken out first, so quiet is set before a command body can start a bar or print
// a note. The code after each usage_error relies on it not returning.
int dispatch(context& ctx, const std::vector<std::string>& all_words) {
    const std::vector<std::string> words = take_run_options(ctx, all_words);
    set_quiet(ctx.quiet);
    if (!words.empty() && words[0] == "--version") {
        std::fputs("tarvo " TARVO_VERSION_STRING "\n", ctx.io.out);
        return exit_ok;
    }
    if (words.empty()) usage_error("expects a command ('tarvo help' lists them)");
    const std::string& name = words[0];
    if (name == "help" || name == "--help" || name == "-h") {
        if (words.size() > 1) {
            const command_entry* c = find_command(words[1]);
            if (c == nullptr) usage_error("unknown command '" + words[1] + "'");
            ctx.command = c->name;
            return show_help(ctx, c->help);
        }
        print_overview(ctx.io.out);
        return exit_ok;
    }
    const command_entry* c = find_command(name);
    if (c == nullptr) usage_error("unknown command '" + name + "' ('tarvo help' lists them)");
    // Set only once the name is known to the table. A failure before this prints as "tarvo: ...",
    // one from the body as "tarvo", the command and then the message.
    ctx.command = c->name;
    return c->body(ctx, std::vector<std::string>(words.begin() + 1, words.end()));
}

}  // namespace

const std::vector<command_entry>& command_table() {
    // Built on the first call and kept from then on, which the pointers from find_command rely on.
    // The order here is the order in the help.
    static const std::vector<command_entry> table = {
        zip_command,    unzip_command, pack_command,   unpack_command,
        verify_command, words_command, censor_command, atlas_command,
    };
    return table;
}

// Stops at "--", so that a file really named "--help" can be given after it.
bool wants_help(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

// Help is looked for before anything is parsed, so it works even beside options that would be
// refused. In that case positionals_ and values_ stay empty, and a command must check for help
// before it reads them.
arguments::arguments(const std::vector<std::string>& args, const std::vector<option_def>& defs) {
    if (wants_help(args)) {
        help_ = true;
        return;
    }
    bool options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" is a positional, since it stands for a standard stream, and so is an empty
        // word. Past this test a[1] exists. Options may also follow positionals.
        if (options_done || a.size() < 2 || a[0] != '-') {
            positionals_.push_back(a);
            continue;
        }
        if (a == "--") {
            options_done = true;
            continue;
        }
        std::string name;
        std::string inline_value;
        bool has_inline = false;
        const option_def* def = nullptr;
        if (a[1] == '-') {
            // For "--mode=1" eq is 6, so the name is the 4 characters from 2, "mode", and the
            // value is "1". Only the first '=' splits; later ones belong to the value.
            const size_t eq = a.find('=');
            name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            if (eq != std::string::npos) {
                inline_value = a.substr(eq + 1);
                has_inline = true;
            }
            for (const option_def& s : defs) {
                if (name == s.name) def = &s;
            }
        } else if (a.size() == 2 && a[1] >= '0' && a[1] <= '9' &&
                   std::none_of(defs.begin(), defs.end(),
                                [&](const option_def& s) { return s.short_name == a[1]; })) {
            // -1 .. -9: the zlib level, as gzip takes it.
            for (const option_def& s : defs) {
                if (std::strcmp(s.name, "level") == 0) def = &s;
            }
            if (def != nullptr) {
                // "-9" is stored as "9" under "level", just as if the long option had been given;
                // "-0" passes too. A command without a level option leaves def null, and the digit
                // is refused below as unknown.
                values_[def->name] = a.substr(1);
                continue;
            }
        } else if (a.size() == 2) {
            // Short options are matched only as two-character words. "-m1" finds no definition and
            // is refused; the value has to be the next word.
            for (const option_def& s : defs) {
                if (s.short_name == a[1]) def = &s;
            }
        }
        if (def == nullptr) usage_error("unknown option " + a);
        if (!def->takes_value) {
            if (has_inline) usage_error("option --" + std::string(def->name) + " takes no value");
            // A flag is recorded by its key alone, so value() gives an empty string for it and not
            // the fallback.
            values_[def->name] = "";
            continue;
        }
        if (!has_inline) {
            // The next word is taken whatever it looks like: "--mode -1" stores "-1" and leaves
            // the judgement to parse_integer.
            if (i + 1 >= args.size()) usage_error("option " + a + " needs a value");
            inline_value = args[++i];
        }
        // Short and long spellings share the long name as key, and a repeated option keeps its
        // last value.
        values_[def->name] = inline_value;
    }
}

// An option given with an empty value returns that empty value; the fallback is for an absent one.
std::string arguments::value(const std::string& name, const std::string& fallback) const {
    const auto found = values_.find(name);
    return found == values_.end() ? fallback : found->second;
}

// Takes an optional sign, then decimal or 0x digits, and the whole text must be used up: "-0x10"
// gives -16, "12k" is refused. Both bounds are inclusive.
int64_t parse_integer(const std::string& text, int64_t min, int64_t max, const std::string& what) {
    const auto bad = [&]() -> int64_t {
        usage_error(what + " must be an integer from " + std::to_string(min) + " to " +
                    std::to_string(max) + ", not '" + text + "'");
    };
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    int base = 10;
    // Needs at least one character after the prefix. A bare "0x" stays decimal and fails at the
    // 'x'.
    if (text.size() - pos > 2 && text[pos] == '0' &&
        (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        base = 16;
        pos += 2;
    }
    // Refuses an empty text and a lone sign, which would otherwise pass as 0.
    if (pos >= text.size()) return bad();
    int64_t value = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return bad();
        }
        // Anything past 2^40 is out of every range the tool takes.
        if (value > (int64_t{1} << 40)) return bad();
        // value is at most 2^40 here, so even times 16 plus 15 it stays near 2^44 and cannot
        // overflow.
        value = value * base + digit;
    }
    if (negative) value = -value;
    // The last digit can still carry value past 2^40, so this test, made after the sign is
    // applied, has the final say.
    if (value < min || value > max) return bad();
    return value;
}

// Counts the processors this process may run on, not those installed: bound to 2 of 16, it gives
// 2. The result is at least 1.
unsigned usable_cores() {
#if defined(__linux__)
    cpu_set_t allowed;
    // This call fails when the kernel's mask is larger than cpu_set_t; the general count at the
    // end then serves.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<unsigned>(count);
    }
#elif defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    // The process mask is 0 when the process has threads in several processor groups, hence the
    // second test.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
        unsigned count = 0;
        // Each step clears the lowest set bit: 1011, 1010, 1000, 0 counts 3.
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
#endif
    // hardware_concurrency may return 0 when the number is unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

int show_help(const context& ctx, const char* help) {
    std::fputs(help, ctx.io.out);
    return exit_ok;
}

// Gives only the reason, without a file name; callers put "name: " before it, as load_filter does.
std::string describe_result(int32_t code) {
    switch (code) {
        case TARVO_ERR_ZLIB_INIT: return "zlib could not set up a stream";
        case TARVO_ERR_OUT_OF_RANGE: return "the block does not lie inside the file";
        case TARVO_ERR_OPEN_READ: return "cannot open for reading";
        case TARVO_ERR_OPEN_WRITE: return "cannot open for writing";
        case TARVO_ERR_UNZIP: return "not a complete compressed payload (damaged or truncated)";
        case TARVO_ERR_ZIP: return "compression failed";
        case TARVO_ERR_NO_MEMORY: return "out of memory";
        case TARVO_ERR_TOO_LARGE: return "2 GiB or more, more than a block can describe";
        default: return "failed with result " + std::to_string(code);
    }
}

// ctx is declared ahead of the try so that the handlers can read the command dispatch stored in
// it. An exception leaving this noexcept function would end the process, hence the final
// catch-all.
int run(int argc, const char* const* argv, const streams& io) noexcept {
    context ctx;
    ctx.io = io;
    try {
        ctx.claims = std::make_shared<file_claims>();
        // Comes before dispatch, so that no command calls the library while it still logs to the
        // console.
        cpp_set_logger(drop_record, TARVO_LOG_ERROR);
        prepare_binary_streams(io);
        std::vector<std::string> words;
        for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
        const int status = dispatch(ctx, words);
        if (status == exit_ok && !ctx.depfile.empty()) {
            // A copy, because make_rule below still needs the claims held by ctx.
            context quiet = ctx;
            quiet.claims = nullptr;  // the depfile is not a file of its own rule
            write_output(quiet, ctx.depfile, ctx.claims->make_rule());
        }
        // Output cut short on a full disk or a closed pipe is a failure,
        // even when the bytes went to standard output.
        errno = 0;
        // The flush pushes out what is still buffered, and ferror reports an earlier write that
        // failed. errno is cleared first so that the message cannot show an older error.
        if (std::fflush(io.out) != 0 || std::ferror(io.out) != 0) {
            fail("standard output: cannot write: " + errno_text());
        }
        return status;
    } catch (const failure& f) {
        // Output made so far goes out ahead of the message. The result is ignored, as the run has
        // already failed.
        std::fflush(io.out);
        std::string line = "tarvo";
        if (!ctx.command.empty()) line += " " + ctx.command;
        line += ": ";
        line += f.what();
        // For command "x" and text "y" the line becomes: tarvo x: y (see 'tarvo x --help').
        if (f.status == exit_usage && !ctx.command.empty()) {
            line += " (see 'tarvo " + ctx.command + " --help')";
        }
        std::fprintf(io.err, "%s\n", line.c_str());
        return f.status;
    } catch (const std::bad_alloc&) {
        // Printed straight from ctx.command, without building a string, since memory has just run
        // out.
        std::fprintf(io.err, "tarvo %s: out of memory\n", ctx.command.c_str());
    } catch (const std::exception& e) {
        std::fprintf(io.err, "tarvo %s: %s\n", ctx.command.c_str(), e.what());
    } catch (...) {
        std::fprintf(io.err, "tarvo %s: unexpected failure\n", ctx.command.c_str());
    }
    return exit_failed;
}

}  // namespace tarvo::cli

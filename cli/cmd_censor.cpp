// censor: texts with the listed words masked, as sensitive_censor masks
// them.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "common.h"
#include "input_files.h"
#include "utf8.h"
#include "word_lists.h"

namespace tarvo::cli {
namespace {

const std::string censor_help =
    std::string(
        "usage: tarvo censor LIST [TEXT...] [--zip] [--mode N] [--exclude CHARS]\n"
        "\n"
        "Prints each TEXT (or each line of standard input) with every character of\n"
        "every listed word that occurs in it masked, as sensitive_censor masks it.\n"
        "A line that is not UTF-8 is censored as it is, with a warning on standard\n"
        "error naming it: the filter takes a byte such as 0xFF as the start of a\n"
        "long character that swallows the bytes after it, so a word right after it\n"
        "goes unmasked.\n"
        "\n"
        "  -z, --zip          LIST is compressed (as 'tarvo words pack' writes it)\n") +
    matching_options_help;

struct censor_run {
    const context& ctx;
    sensitive_handle* filter;
    std::string where;  // "standard input" or "text"
    uint64_t number = 0;

    void line(std::string text) {
        ++number;
        const size_t bad = first_invalid_utf8(text);
        if (bad != std::string::npos && !ctx.quiet) {
            std::fprintf(ctx.io.err,
                         "tarvo censor: %s: line %llu: not UTF-8 at byte %zu; words right after "
                         "it may go unmasked\n",
                         where.c_str(), static_cast<unsigned long long>(number), bad);
        }
        if (text.size() > static_cast<size_t>(INT32_MAX - 1)) fail("a text of 2 GiB or more");
        int32_t length = static_cast<int32_t>(text.size());
        text.push_back('\0');  // the byte after the text that censoring may write
        sensitive_censor(filter, text.data(), &length);
        text.resize(static_cast<size_t>(length));
        text.push_back('\n');
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), ctx.io.out) != text.size()) {
            fail("standard output: cannot write: " + errno_text());
        }
    }
};

int censor_body(context& ctx, const std::vector<std::string>& args) {
    const arguments a(args, {{"zip", 'z', false}, {"mode", 'm', true}, {"exclude", 'e', true}});
    if (a.help()) return show_help(ctx, censor_help.c_str());
    if (a.positionals().empty()) usage_error("expects LIST");
    const std::string& path = a.positionals()[0];
    if (path == "-" && a.positionals().size() == 1) {
        usage_error("LIST cannot be standard input when the texts come from there");
    }
    const filter_ptr filter =
        load_filter(ctx, path, read_input(ctx, path, list_limit), a.has("zip"));
    apply_matching_options(a, filter.get());
    if (a.positionals().size() > 1) {
        censor_run run{ctx, filter.get(), "text"};
        for (size_t i = 1; i < a.positionals().size(); ++i) run.line(a.positionals()[i]);
        return exit_ok;
    }
    censor_run run{ctx, filter.get(), "standard input"};
    std::string line;
    int c;
    while ((c = std::fgetc(ctx.io.in)) != EOF) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        run.line(line);
        // Each line as soon as it is done: censor may sit in a pipe to a chat.
        if (std::fflush(ctx.io.out) != 0) fail("standard output: cannot write: " + errno_text());
        line.clear();
    }
    if (std::ferror(ctx.io.in) != 0) fail("standard input: cannot read: " + errno_text());
    if (!line.empty()) run.line(line);
    return exit_ok;
}

}  // namespace

const command_entry censor_command = {"censor", "mask the listed words in texts",
                                      censor_help.c_str(), censor_body};

}  // namespace tarvo::cli

// words check / words pack / censor: word lists for the sensitive_ loaders,
// loaded by the library's own loader so that what is counted and matched
// here is what a game gets.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common.h"
#include "file_io.h"
#include "payload_io.h"
#include "sensitive/char_span.h"
#include "sensitive/sensitive_filter.h"

namespace tarvo::cli {
namespace {

const char* const words_help =
    "usage: tarvo words check LIST [--zip]\n"
    "       tarvo words pack LIST OUT [--level N]\n"
    "\n"
    "A word list is UTF-8: an optional byte-order mark, then words separated by\n"
    "';'. Blanks, tabs and line breaks are part of the word they stand in.\n"
    "\n"
    "check  loads LIST ('-': standard input) as sensitive_read_file does and\n"
    "       prints its words, characters, dictionary nodes (the root included)\n"
    "       and bytes, then each entry that is probably a mistake: an empty\n"
    "       piece (';' first or two in a row), a repeated word, a blank or tab\n"
    "       at either end, a line break inside, a last character cut short\n"
    "       (such a word never matches), a byte-order mark after the start.\n"
    "       Exit status 1 when there is one.\n"
    "         -z, --zip  LIST is compressed (as 'words pack' writes it)\n"
    "pack   writes LIST compressed to OUT, for sensitive_read_file, _asset or\n"
    "       _mem with unzip true.\n"
    "         -l, --level N  zlib level, -1 (default) or 0 to 9\n";

const char* const censor_help =
    "usage: tarvo censor LIST [TEXT...] [--zip]\n"
    "\n"
    "Prints each TEXT (or each line of standard input) with every character of\n"
    "every listed word that occurs in it masked, as sensitive_censor masks it.\n"
    "\n"
    "  -z, --zip  LIST is compressed (as 'tarvo words pack' writes it)\n";

struct handle_deleter {
    void operator()(sensitive_handle* h) const noexcept { sensitive_dispose(h); }
};
using filter_ptr = std::unique_ptr<sensitive_handle, handle_deleter>;

std::string input_name(const std::string& path) { return path == "-" ? "standard input" : path; }

filter_ptr load_filter(const std::string& bytes, bool unzip, const std::string& name);

// A list from a file goes through sensitive_read_file, file reading and
// all; bytes already in hand (standard input, a list just packed) through
// sensitive_read_mem. bytes are the file's, read before for the messages.
filter_ptr load_filter(const context& ctx, const std::string& path, const std::string& bytes,
                       bool unzip) {
    const busy_bar bar(ctx, "load " + input_name(path));
    if (path != "-") {
        filter_ptr filter(sensitive_read_file(path.c_str(), unzip ? 1 : 0));
        if (!filter) {
            fail(path + ": " + (unzip ? describe_result(TARVO_ERR_UNZIP) : "cannot be loaded"));
        }
        return filter;
    }
    return load_filter(bytes, unzip, input_name(path));
}

filter_ptr load_filter(const std::string& bytes, bool unzip, const std::string& name) {
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) fail(name + ": 2 GiB or more, too large");
    mem_block source{reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())),
                     static_cast<int32_t>(bytes.size()), 0};
    filter_ptr filter(sensitive_read_mem(source, unzip ? 1 : 0));
    if (!filter) {
        fail(name + ": " + (unzip ? describe_result(TARVO_ERR_UNZIP) : "cannot be loaded"));
    }
    return filter;
}

// Bytes of a word for a message: control bytes escaped, the rest as it is.
std::string shown(std::string_view word) {
    std::string out = "\"";
    for (const char ch : word) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + ch;
        else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

bool blank(char c) { return c == ' ' || c == '\t'; }

struct list_report {
    uint64_t words = 0;
    uint64_t characters = 0;
    uint64_t mistakes = 0;
};

// Walks the pieces of the list as the loader cuts them and reports the
// suspicious ones on out.
list_report check_list(std::string_view list, const std::string& name, std::FILE* out) {
    list_report report;
    const auto note = [&](size_t offset, const std::string& what) {
        ++report.mistakes;
        const std::string line = name + ": byte " + std::to_string(offset) + ": " + what + "\n";
        std::fputs(line.c_str(), out);
    };
    static const char bom[] = "\xEF\xBB\xBF";
    size_t start = list.compare(0, 3, bom) == 0 ? 3 : 0;
    std::unordered_map<std::string_view, uint64_t> first_seen;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        const bool last = end == std::string_view::npos;
        if (last) end = list.size();
        const std::string_view word = list.substr(start, end - start);
        if (word.empty()) {
            // Nothing after the last separator is a common way to end a
            // list, not a slip.
            if (!(last && start == list.size())) note(start, "empty piece");
        } else {
            const uint64_t number = ++report.words;
            const std::string label = "word " + std::to_string(number) + " " + shown(word);
            const auto [seen, fresh] = first_seen.emplace(word, number);
            if (!fresh) note(start, label + " repeats word " + std::to_string(seen->second));
            if (blank(word.front())) note(start, label + " starts with a blank");
            if (blank(word.back())) note(start, label + " ends with a blank");
            if (word.find_first_of("\r\n") != std::string_view::npos) {
                note(start, label + " holds a line break, which is part of the word");
            }
            if (word.find(bom) != std::string_view::npos) {
                note(start, label + " holds a byte-order mark, which is part of the word");
            }
            size_t pos = 0;
            while (pos < word.size()) {
                ++report.characters;
                const uint32_t length = char_length_rule(static_cast<uint8_t>(word[pos]));
                if (length > word.size() - pos) {
                    note(start, label + " ends in a cut-short character: it never matches");
                    break;
                }
                pos += length;
            }
        }
        if (last) break;
        start = end + 1;
    }
    return report;
}

int words_check(context& ctx, const std::vector<std::string>& args) {
    const arguments a(args, {{"zip", 'z', false}});
    if (a.help()) return show_help(ctx, words_help);
    if (a.positionals().size() != 1) usage_error("expects LIST");
    const std::string& path = a.positionals()[0];
    const std::string name = input_name(path);
    const bool unzip = a.has("zip");
    const std::string bytes = read_input(ctx, path);
    const filter_ptr filter = load_filter(ctx, path, bytes, unzip);
    std::string plain;
    if (unzip) {
        scoped_mem_buf list;
        uncompress_bytes(bytes, list, name);
        plain = as_string(list);
    }
    const std::string& list = unzip ? plain : bytes;

    const trie& dictionary = filter->filter.root;
    uint64_t distinct = 0;
    for (size_t i = 0; i < dictionary.node_count(); ++i) distinct += dictionary.node(i).is_end;
    const list_report report = check_list(list, name, ctx.io.out);
    const std::string summary = name + ": " + std::to_string(report.words) + " words (" +
                                std::to_string(distinct) + " distinct), " +
                                std::to_string(report.characters) + " characters, " +
                                std::to_string(dictionary.node_count()) + " dictionary nodes, " +
                                std::to_string(list.size()) + " bytes\n";
    std::fputs(summary.c_str(), ctx.io.out);
    if (report.mistakes != 0) {
        fail(name + ": " + std::to_string(report.mistakes) + " entries look like mistakes");
    }
    return exit_ok;
}

int words_pack(context& ctx, const std::vector<std::string>& args) {
    const arguments a(args, {{"level", 'l', true}});
    if (a.help()) return show_help(ctx, words_help);
    if (a.positionals().size() != 2) usage_error("expects LIST and OUT");
    const int32_t level = parse_level(a);
    const std::string name = input_name(a.positionals()[0]);
    const std::string bytes = read_input(ctx, a.positionals()[0]);
    scoped_mem_buf packed;
    compress_bytes(bytes, level, packed, name);
    const std::string payload = as_string(packed);
    // What a game will load: the same words must come out again.
    load_filter(payload, true, name);
    write_output(ctx, a.positionals()[1], payload);
    return exit_ok;
}

int words_body(context& ctx, const std::vector<std::string>& args) {
    if (args.empty()) usage_error("expects 'check' or 'pack'");
    if (args[0] != "check" && args[0] != "pack" && wants_help(args)) {
        return show_help(ctx, words_help);
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "check") {
        ctx.command = "words check";
        return words_check(ctx, rest);
    }
    if (args[0] == "pack") {
        ctx.command = "words pack";
        return words_pack(ctx, rest);
    }
    usage_error("unknown words command '" + args[0] + "'");
}

void censor_line(const sensitive_handle* handle, std::string text, std::FILE* out) {
    if (text.size() > static_cast<size_t>(INT32_MAX - 1)) fail("a text of 2 GiB or more");
    int32_t length = static_cast<int32_t>(text.size());
    text.push_back('\0');  // the byte after the text that censoring may write
    sensitive_censor(const_cast<sensitive_handle*>(handle), text.data(), &length);
    text.resize(static_cast<size_t>(length));
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), out);
}

int censor_body(context& ctx, const std::vector<std::string>& args) {
    const arguments a(args, {{"zip", 'z', false}});
    if (a.help()) return show_help(ctx, censor_help);
    if (a.positionals().empty()) usage_error("expects LIST");
    const std::string& path = a.positionals()[0];
    if (path == "-" && a.positionals().size() == 1) {
        usage_error("LIST cannot be standard input when the texts come from there");
    }
    const filter_ptr filter = load_filter(ctx, path, read_input(ctx, path), a.has("zip"));
    if (a.positionals().size() > 1) {
        for (size_t i = 1; i < a.positionals().size(); ++i) {
            censor_line(filter.get(), a.positionals()[i], ctx.io.out);
        }
        return exit_ok;
    }
    std::string line;
    int c;
    while ((c = std::fgetc(ctx.io.in)) != EOF) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        censor_line(filter.get(), line, ctx.io.out);
        std::fflush(ctx.io.out);
        line.clear();
    }
    if (!line.empty()) censor_line(filter.get(), line, ctx.io.out);
    return exit_ok;
}

}  // namespace

const command_entry words_command = {"words", "check a word list, or pack it compressed",
                                     words_help, words_body};
const command_entry censor_command = {"censor", "mask the listed words in texts", censor_help,
                                      censor_body};

}  // namespace tarvo::cli

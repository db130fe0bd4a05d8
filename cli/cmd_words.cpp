// words check / words pack: word lists for the sensitive_ loaders, loaded
// by the library's own loader so that what is counted here is what a game
// gets.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common.h"
#include "input_files.h"
#include "input_lists.h"
#include "output_files.h"
#include "payload_io.h"
#include "sensitive/char_span.h"
#include "sensitive/sensitive_filter.h"
#include "utf8.h"
#include "word_lists.h"

namespace tarvo::cli {
namespace {

const std::string words_help =
    std::string(
        "usage: tarvo words check LIST [--zip] [--sample FILE [--mode N] [--exclude CHARS]]\n"
        "       tarvo words pack LIST|@LISTS|FOLDER... OUT [--lines] [--level N]\n"
        "                        [--files-from LISTS [-0]]\n"
        "\n"
        "A word list is UTF-8: an optional byte-order mark, then words separated by\n"
        "';'. Blanks, tabs and line breaks are part of the word they stand in.\n"
        "\n"
        "check  loads LIST ('-': standard input) as sensitive_read_file does and\n"
        "       prints its words, characters, dictionary nodes (the root included)\n"
        "       and bytes, then each entry that is probably a mistake: a list that is\n"
        "       not UTF-8 (UTF-16 or UTF-32, NUL bytes, compressed data, bytes that\n"
        "       are not UTF-8, with the byte offset), an empty piece (';' first or\n"
        "       two in a row), a repeated word, a blank or tab at either end, a line\n"
        "       break inside, a last character cut short (such a word never\n"
        "       matches), a byte-order mark after the start. Long pieces are shown\n"
        "       cut short. Exit status 1 when there is one.\n"
        "         -z, --zip  LIST is compressed (as 'words pack' writes it)\n"
        "         -s, --sample FILE  also tell, for the chat lines of FILE, the share\n"
        "                    of lines and of characters that each mode (or the\n"
        "                    --mode given) would mask\n") +
    matching_options_help +
    "pack   writes LIST compressed to OUT, for sensitive_read_file, _asset or\n"
    "       _mem with unzip true; several LISTs are one list of all their words.\n"
    "         --lines        LIST holds one word a line (a dictionary file):\n"
    "                        empty lines are dropped, CR LF taken as LF\n"
    "         -l, --level N  zlib level, -1 (default) or 0 to 9; -1..-9 too\n"
    "\n" +
    std::string(input_list_help) + output_rule_help;

// Line breaks are left out on purpose of this test: check_word reports them separately, wherever
// they stand in the word.
bool blank(char c) { return c == ' ' || c == '\t'; }

// words counts the non-empty pieces, repeats included; mistakes counts notes, so one word with
// several faults adds several.
struct list_report {
    uint64_t words = 0;
    uint64_t characters = 0;
    uint64_t mistakes = 0;
};

// Prints one line for each mistake and counts it in the shared report, so the count and the lines
// printed agree. It holds references, so the name and the report must outlive it.
struct noter {
    const std::string& name;
    std::FILE* out;
    list_report& report;
    void operator()(size_t offset, const std::string& what) {
        ++report.mistakes;
        const std::string line = name + ": byte " + std::to_string(offset) + ": " + what + "\n";
        std::fputs(line.c_str(), out);
    }
};

// Whether the list is text the loader can read at all; the word-by-word
// walk of anything else would only repeat the one mistake.
bool check_encoding(std::string_view list, noter& note) {
    // The length is passed explicitly because some of the marks contain NUL bytes, at which a
    // string comparison would stop.
    const auto starts = [&](const char* bytes, size_t n) {
        return list.size() >= n && std::memcmp(list.data(), bytes, n) == 0;
    };
    // UTF-32 must be tested before UTF-16: the little-endian mark FF FE 00 00 begins with FF FE,
    // the UTF-16 one.
    if (starts("\xFF\xFE\0\0", 4) || starts("\0\0\xFE\xFF", 4)) {
        note(0, "a UTF-32 byte-order mark: the list is UTF-32, not UTF-8");
        return false;
    }
    if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2)) {
        note(0, "a UTF-16 byte-order mark: the list is UTF-16, not UTF-8");
        return false;
    }
    // 1F 8B opens a gzip stream. A zlib stream with the usual window opens with 0x78, and its
    // first two bytes, read as a big-endian number, divide by 31: 78 9C is 30876 = 31 * 996. As
    // 0x78 is also the letter 'x', the second test keeps a list starting with "xa" (30817) from
    // being taken for compressed data.
    if (starts("\x1F\x8B", 2) ||
        (list.size() >= 2 && list[0] == 0x78 &&
         (static_cast<unsigned char>(list[0]) * 256 + static_cast<unsigned char>(list[1])) % 31 ==
             0)) {
        note(0, "compressed data: give --zip for a list that 'words pack' wrote");
        return false;
    }
    // NUL is valid UTF-8, so the check further down would not catch it; in UTF-16 every ASCII
    // character carries one.
    const size_t nul = list.find('\0');
    if (nul != std::string_view::npos) {
        note(nul, "a NUL byte: UTF-16 without a byte-order mark or binary data, not UTF-8");
        return false;
    }
    const size_t bad = first_invalid_utf8(list);
    if (bad == std::string_view::npos) return true;
    size_t count = 0;
    bool latin_like = true;  // single high bytes amid ASCII, as Latin-1 and Windows-1252 write
    const auto ascii = [&](size_t i) { return static_cast<unsigned char>(list[i]) < 0x80; };
    // Each search resumes one byte after the last bad byte and returns an offset within the
    // substring, hence at + next. The first round finds bad itself again, so count is at least 1.
    for (size_t at = bad; at < list.size();) {
        const size_t next = first_invalid_utf8(list.substr(at));
        if (next == std::string_view::npos) break;
        const size_t i = at + next;
        ++count;
        // Stays true only while every bad byte has ASCII, or an end of the list, on both sides. An
        // E9 between 'f' and ';' fits; two high bytes in a row do not.
        latin_like =
            latin_like && (i + 1 >= list.size() || ascii(i + 1)) && (i == 0 || ascii(i - 1));
        at = i + 1;
    }
    // Shows up to 24 bytes, starting 12 before the bad one: bad = 100 starts at 88, bad = 5 at 0.
    // substr stops at the end of the list by itself.
    const size_t from = bad >= 12 ? bad - 12 : 0;
    note(bad, "not UTF-8 (" + std::to_string(count) + " such bytes" +
                  (latin_like ? ", as Latin-1 or Windows-1252 text has them" : "") + ") near " +
                  shown(list.substr(from, 24)));
    // Still true after a note: the list can be cut at ';' all the same, so its words are checked
    // too.
    return true;
}

// word must not be empty, as front() and back() are called on it. start is the word's byte offset
// in the list, and every note about the word is given there. The keys of first_seen are views into
// the list, so the list must stay alive and unchanged during the walk.
void check_word(std::string_view word, size_t start, uint64_t number,
                std::unordered_map<std::string_view, uint64_t>& first_seen, noter& note,
                list_report& report) {
    static const char bom[] = "\xEF\xBB\xBF";
    const std::string label = "word " + std::to_string(number) + " " + shown(word);
    // emplace leaves an existing entry alone, so seen->second is the first occurrence: if words 2,
    // 5 and 9 are equal, both 5 and 9 are said to repeat word 2.
    const auto [seen, fresh] = first_seen.emplace(word, number);
    if (!fresh) note(start, label + " repeats word " + std::to_string(seen->second));
    if (blank(word.front())) note(start, label + " starts with a blank");
    if (blank(word.back())) note(start, label + " ends with a blank");
    if (word.find_first_of("\r\n") != std::string_view::npos) {
        note(start, label + " holds a line break, which is part of the word (one word a " +
                        "line? 'tarvo words pack --lines' takes such a list)");
    }
    // check_list has already skipped a mark at the very start, so one found here lies further in,
    // as when files are joined.
    if (word.find(bom) != std::string_view::npos) {
        note(start, label + " holds a byte-order mark, which is part of the word");
    }
    // Steps from character to character by the length that the first byte announces. A last
    // character whose length runs past the word is counted, then reported, and ends the walk
    // before pos can pass the end.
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

// Walks the pieces of the list as the loader cuts them and reports the
// suspicious ones on out.
list_report check_list(std::string_view list, const std::string& name, std::FILE* out) {
    list_report report;
    noter note{name, out, report};
    if (!check_encoding(list, note)) return report;
    size_t start = list.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::unordered_map<std::string_view, uint64_t> first_seen;
    // The test is <= so that the empty piece after a final ';' is still visited. In "a;;b;" the
    // pieces start at 0, 2, 3 and 5: the one at 2 is noted as empty, the one at 5 is let pass. An
    // empty list has only such a last piece and gives no note.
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
            // The count is raised before the call, so words are numbered from 1, and empty pieces
            // take no number.
            check_word(word, start, ++report.words, first_seen, note, report);
        }
        if (last) break;
        start = end + 1;
    }
    return report;
}

double percent(uint64_t part, uint64_t whole) {
    // An empty sample has no lines or characters; 0 is returned for it instead of the NaN that 0.0
    // / 0.0 gives.
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// For each mode, how much of the sample's chat the filter would mask.
void report_sample(const context& ctx, const arguments& a, sensitive_handle* filter) {
    const std::string text = read_input(ctx, a.value("sample"));
    std::vector<std::string> lines;
    size_t begin = 0;
    // Text after the last '\n' counts as a line, but a final '\n' adds no empty one. Empty lines
    // in between are kept and count in the share of lines.
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        begin = end + 1;
    }
    std::vector<int32_t> modes{0, 1, 2};
    if (a.has("mode"))
        modes = {static_cast<int32_t>(parse_integer(a.value("mode"), 0, 2, "--mode"))};
    const std::string where = display_name(a.value("sample"), true);
    for (const int32_t mode : modes) {
        sensitive_setmode(filter, mode);
        uint64_t hit_lines = 0, characters = 0, masked = 0;
        // Taken by value, not by reference: sensitive_censor works in place, and the next mode
        // needs the line as it was.
        for (std::string line : lines) {
            // The length must fit an int32_t, with one more byte for the NUL added below.
            if (line.size() > static_cast<size_t>(INT32_MAX - 1)) fail(where + ": a line of 2 GiB");
            // Masking is measured by counting '*' before and after, so stars the player typed are
            // not taken for hits: 1 before and 4 after add 3 to masked and one line to hit_lines.
            uint64_t stars_before = 0;
            for (size_t pos = 0; pos < line.size();
                 pos += char_length_rule(static_cast<uint8_t>(line[pos]))) {
                ++characters;
                stars_before += line[pos] == '*';
            }
            // The length leaves out the NUL and is passed by address; the count after the call
            // runs up to whatever value it then holds, not to line.size().
            int32_t length = static_cast<int32_t>(line.size());
            line.push_back('\0');
            sensitive_censor(filter, line.data(), &length);
            uint64_t stars_after = 0;
            for (int32_t i = 0; i < length; ++i) stars_after += line[static_cast<size_t>(i)] == '*';
            hit_lines += stars_after > stars_before;
            masked += stars_after - stars_before;
        }
        char summary[256];
        std::snprintf(summary, sizeof summary,
                      "%s: mode %d: %llu of %zu lines (%.1f %%) and %llu of %llu characters "
                      "(%.1f %%) masked\n",
                      where.c_str(), mode, static_cast<unsigned long long>(hit_lines), lines.size(),
                      percent(hit_lines, lines.size()), static_cast<unsigned long long>(masked),
                      static_cast<unsigned long long>(characters), percent(masked, characters));
        std::fputs(summary, ctx.io.out);
    }
}

int words_check(context& ctx, const std::vector<std::string>& args) {
    const arguments a(
        args,
        {{"zip", 'z', false}, {"sample", 's', true}, {"mode", 'm', true}, {"exclude", 'e', true}});
    if (a.help()) return show_help(ctx, words_help.c_str());
    if (a.positionals().size() != 1) usage_error("expects LIST");
    // Without a sample these two would have no effect, so they are refused rather than silently
    // ignored.
    if ((a.has("mode") || a.has("exclude")) && !a.has("sample")) {
        usage_error("--mode and --exclude need --sample");
    }
    const std::string& path = a.positionals()[0];
    const std::string name = display_name(path, true);
    const bool unzip = a.has("zip");
    const std::string bytes = read_input(ctx, path, list_limit);
    // The loader gets the bytes as read, still compressed with --zip, and unpacks them itself; the
    // copy unpacked below is for the walk over the pieces.
    const filter_ptr filter = load_filter(ctx, path, bytes, unzip);
    std::string plain;
    if (unzip) {
        scoped_mem_buf list;
        uncompress_bytes(bytes, list, name);
        plain = as_string(list);
    }
    // Binds to one of two locals without copying; both live to the end of the function.
    const std::string& list = unzip ? plain : bytes;

    const trie& dictionary = filter->filter.root;
    uint64_t distinct = 0;
    // Each different word ends at its own node, so counting the end nodes leaves out repeats:
    // "a;b;a" has 3 words, 2 distinct.
    for (size_t i = 0; i < dictionary.node_count(); ++i) distinct += dictionary.node(i).is_end;
    const list_report report = check_list(list, name, ctx.io.out);
    const std::string summary = name + ": " + std::to_string(report.words) + " words (" +
                                std::to_string(distinct) + " distinct), " +
                                std::to_string(report.characters) + " characters, " +
                                std::to_string(dictionary.node_count()) + " dictionary nodes, " +
                                std::to_string(list.size()) + " bytes\n";
    std::fputs(summary.c_str(), ctx.io.out);
    if (a.has("sample")) {
        apply_matching_options(a, filter.get());
        report_sample(ctx, a, filter.get());
    }
    // The failure comes last, so the summary and the sample's figures are printed even for a list
    // with mistakes.
    if (report.mistakes != 0) {
        fail(name + ": " + std::to_string(report.mistakes) + " entries look like mistakes");
    }
    return exit_ok;
}

// One word a line as the loader's list: ';' between the words.
std::string from_lines(const std::string& text, const std::string& name) {
    std::string list;
    // The mark is dropped here, or it would become part of the first word.
    size_t begin = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    uint64_t number = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(begin, end - begin);
        // Empty lines are numbered too, so the number in the message matches what an editor shows.
        ++number;
        if (!word.empty() && word.back() == '\r') word.pop_back();
        if (word.find(';') != std::string::npos) {
            fail(name + ": line " + std::to_string(number) +
                 " holds ';', which would cut it in two");
        }
        // The separator goes before every word but the first, and empty lines add nothing: "a", ""
        // and "b" give "a;b", with no empty piece.
        if (!word.empty()) list += (list.empty() ? "" : ";") + word;
        begin = end + 1;
    }
    return list;
}

int words_pack(context& ctx, const std::vector<std::string>& args) {
    std::vector<option_def> options = {{"level", 'l', true}, {"lines", 0, false}};
    options.insert(options.end(), input_list_options.begin(), input_list_options.end());
    const arguments a(args, options);
    if (a.help()) return show_help(ctx, words_help.c_str());
    const std::vector<std::string>& given = a.positionals();
    // The last name given is OUT, so two are needed, unless --files-from supplies the lists and
    // OUT may stand alone.
    if (given.size() < 2 && !(given.size() == 1 && a.has("files-from"))) {
        usage_error("expects LIST... and OUT");
    }
    const int32_t level = parse_level(a);
    const std::vector<std::string> lists = expand_inputs(
        ctx, a, {given.begin(), given.end() - 1},
        [](const std::string&, const std::string& n) { return n; }, "");
    // Tested again after expansion, because the inputs named may turn out to hold no list at all.
    if (lists.empty()) usage_error("expects LIST... and OUT");
    // Several lists are one list of all their words, in the order given.
    std::string bytes;
    const std::string name = lists.size() == 1 ? display_name(lists[0], true) : "the lists";
    for (const std::string& list : lists) {
        std::string more = read_input(ctx, list, list_limit);
        if (a.has("lines")) more = from_lines(more, display_name(list, true));
        // Only a mark at the very start of the joined bytes may stay; further in it would become
        // part of a word. If the lists before this one were empty, this one is still at the start
        // and keeps its mark.
        if (more.size() >= 3 && more.compare(0, 3, "\xEF\xBB\xBF") == 0 && !bytes.empty()) {
            more.erase(0, 3);
        }
        // Added only between two non-empty parts, so an empty list leaves no empty piece: "a;b",
        // "" and "c" join to "a;b;c".
        if (!bytes.empty() && !more.empty()) bytes += ';';
        bytes += more;
        // Checked after each list, so joining stops at the first one that reaches the limit.
        if (bytes.size() >= list_limit) fail(name + ": too large together");
    }
    scoped_mem_buf packed;
    compress_bytes(bytes, level, packed, name);
    const std::string payload = as_string(packed);
    // What a game will load: the same words must come out again.
    load_filter(payload, true, name);
    // Comes after the trial load, so a payload the loader refuses never reaches OUT.
    write_output(ctx, given.back(), payload);
    return exit_ok;
}

int words_body(context& ctx, const std::vector<std::string>& args) {
    if (args.empty()) usage_error("expects 'check' or 'pack'");
    // Help asked for before a subcommand is answered here; "check --help" goes on to words_check,
    // which parses it itself.
    if (args[0] != "check" && args[0] != "pack" && wants_help(args)) {
        return show_help(ctx, words_help.c_str());
    }
    // Drops the subcommand's name, so the handlers see only their own options and names.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "check") {
        ctx.command = "words check";
        return words_check(ctx, rest);
    }
    if (args[0] == "pack") {
        ctx.command = "words pack";
        return words_pack(ctx, rest);
    }
    // No return follows, so usage_error must not come back: running off the end of an int function
    // is undefined.
    usage_error("unknown words command '" + args[0] + "'");
}

}  // namespace

// One entry serves both subcommands; words_body tells them apart by the first argument.
const command_entry words_command = {"words", "check a word list, or pack it compressed",
                                     words_help.c_str(), words_body};

}  // namespace tarvo::cli

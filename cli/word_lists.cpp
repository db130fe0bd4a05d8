/*
 * Loads word-list filters from a path or from bytes in memory, applies the matching options to
 * them, and renders text for display. A filter is loaded first and then passed to
 * apply_matching_options. Loading failures end in fail, and option values out of range in a usage
 * error.
 */
#include "word_lists.h"

#include <cstdio>

#include "input_files.h"
#include "progress_bars.h"
#include "utf8.h"

namespace tarvo::cli {

const char* const matching_options_help =
    "  -m, --mode N       the filter's mode (sensitive_setmode): 0, 1 or 2 (the\n"
    "                     default, as after loading)\n"
    "  -e, --exclude CHARS  characters for the filter's exclusion set\n"
    "                     (sensitive_exclude), which mode 1 lets stand inside a word\n";

filter_ptr load_filter(const context& ctx, const std::string& path, const std::string& bytes,
                       bool unzip) {
    const busy_bar bar(ctx, "load " + display_name(path, true));
    // A named file is read by the library itself; bytes matters only for "-", where it must
    // already hold the input.
    if (path != "-") {
        filter_ptr filter(sensitive_read_file(path.c_str(), unzip ? 1 : 0));
        if (!filter) {
            fail(path + ": " + (unzip ? describe_result(TARVO_ERR_UNZIP) : "cannot be loaded"));
        }
        return filter;
    }
    return load_filter(bytes, unzip, display_name(path, true));
}

filter_ptr load_filter(const std::string& bytes, bool unzip, const std::string& name) {
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) fail(name + ": 2 GiB or more, too large");
    // The block borrows the string's memory, so bytes must outlive the call. The size check above
    // keeps the cast to int32_t exact.
    mem_block source{reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())),
                     static_cast<int32_t>(bytes.size()), 0};
    filter_ptr filter(sensitive_read_mem(source, unzip ? 1 : 0));
    if (!filter) {
        fail(name + ": " + (unzip ? describe_result(TARVO_ERR_UNZIP) : "cannot be loaded"));
    }
    return filter;
}

void apply_matching_options(const arguments& a, sensitive_handle* filter) {
    if (a.has("mode")) {
        // Without the option no call is made, so the filter keeps its own mode.
        sensitive_setmode(filter,
                          static_cast<int32_t>(parse_integer(a.value("mode"), 0, 2, "--mode")));
    }
    const std::string excluded = a.value("exclude");
    if (excluded.size() > static_cast<size_t>(INT32_MAX)) usage_error("--exclude is too long");
    if (!excluded.empty()) {
        sensitive_exclude(filter, excluded.data(), static_cast<int32_t>(excluded.size()));
    }
}

std::string shown(std::string_view bytes) {
    constexpr size_t most = 40;
    std::string_view piece = bytes.substr(0, std::min(bytes.size(), most));
    // Cut between characters, not inside one.
    while (piece.size() < bytes.size() && !piece.empty() &&
           (static_cast<unsigned char>(bytes[piece.size()]) & 0xC0) == 0x80) {
        // With 39 ASCII letters and then C3 A9, byte 40 is A9, so the cut moves back to 39 and
        // drops C3 too.
        piece.remove_suffix(1);
    }
    std::string out = "\"";
    for (size_t at = 0; at < piece.size();) {
        const auto c = static_cast<unsigned char>(piece[at]);
        const size_t start = at;
        const long code = next_code_point(piece, at);
        char hex[8];
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += std::string("\\") + static_cast<char>(c);
        } else if (code < 0 || c < 0x20 || c == 0x7F) {
            // An invalid sequence advances one byte at a time, so each bad byte gets its own
            // escape.
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out.append(piece.substr(start, at - start));
        }
    }
    out += "\"";
    // The count is that of the whole input, not of the piece shown.
    if (piece.size() < bytes.size()) out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

}  // namespace tarvo::cli

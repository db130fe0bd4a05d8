#include "names.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "common.h"
#include "utf8.h"

namespace tarvo::cli {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool absolute(const std::string& path) {
    return (!path.empty() && is_separator(path[0])) ||
           (path.size() > 1 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])));
}

// The parts of a path, "." and empty ones dropped.
std::vector<std::string> parts_of(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || is_separator(path[i])) {
            if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
        } else {
            part += path[i];
        }
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts, size_t from) {
    std::string out;
    for (size_t i = from; i < parts.size(); ++i) out += (out.empty() ? "" : "/") + parts[i];
    return out;
}

bool is_utf8(const std::string& text) { return first_invalid_utf8(text) == std::string::npos; }

std::string folded(const std::string& name) {
    std::string out = name;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

const std::set<std::string>& keywords(language lang) {
    static const std::set<std::string> c = {
        "auto",     "break",  "case",   "char",     "const",    "continue", "default",  "do",
        "double",   "else",   "enum",   "extern",   "float",    "for",      "goto",     "if",
        "inline",   "int",    "long",   "register", "restrict", "return",   "short",    "signed",
        "sizeof",   "static", "struct", "switch",   "typedef",  "union",    "unsigned", "void",
        "volatile", "while",  "bool",   "true",     "false",    "NULL"};
    static const std::set<std::string> cs = {
        "abstract", "as",         "base",    "bool",     "break",     "byte",     "case",
        "catch",    "char",       "checked", "class",    "const",     "continue", "decimal",
        "default",  "delegate",   "do",      "double",   "else",      "enum",     "event",
        "explicit", "extern",     "false",   "finally",  "fixed",     "float",    "for",
        "foreach",  "goto",       "if",      "implicit", "in",        "int",      "interface",
        "internal", "is",         "lock",    "long",     "namespace", "new",      "null",
        "object",   "operator",   "out",     "override", "params",    "private",  "protected",
        "public",   "readonly",   "ref",     "return",   "sbyte",     "sealed",   "short",
        "sizeof",   "stackalloc", "static",  "string",   "struct",    "switch",   "this",
        "throw",    "true",       "try",     "typeof",   "uint",      "ulong",    "unchecked",
        "unsafe",   "ushort",     "using",   "virtual",  "void",      "volatile", "while"};
    return lang == language::c ? c : cs;
}

bool starts_with(const std::string& text, const char* start) {
    return text.compare(0, std::strlen(start), start) == 0;
}

bool ends_with(const std::string& text, const char* end) {
    const size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// Names that the generated file's own includes already use: in C the
// macros of tarvo.h (TARVO_...) and those that <stdint.h> and its kin keep
// for themselves (INT32_MAX, UINT8_C, SIZE_MAX, ...), which would replace
// an identifier before the compiler sees it; in C# the types the class
// names.
bool taken_by_headers(const std::string& id, language lang) {
    if (lang == language::csharp) {
        return id == "BlockDesc" || id == "ReadFlags" || id == "Tarvo" || id == "System";
    }
    if (starts_with(id, "TARVO_") || id == "NULL" || id == "EOF") return true;
    for (const char* family :
         {"INT", "UINT", "PTRDIFF_", "SIZE_", "WCHAR_", "WINT_", "SIG_ATOMIC_"}) {
        if (!starts_with(id, family)) continue;
        for (const char* end : {"_MAX", "_MIN", "_C", "_WIDTH"}) {
            if (ends_with(id, end)) return true;
        }
    }
    return false;
}

}  // namespace

std::string stored_name(const std::string& file, const std::string& root) {
    std::string relative = file;
    if (absolute(file)) {
        // A relative DIR is where it is now: an absolute FILE below it is
        // still below it.
        std::string whole_root = root;
        if (!root.empty() && !absolute(root)) {
            std::error_code error;
            whole_root = std::filesystem::absolute(std::filesystem::u8path(root), error).u8string();
        }
        const std::vector<std::string> root_parts = parts_of(whole_root);
        const std::vector<std::string> file_parts = parts_of(file);
        const bool below = !whole_root.empty() && absolute(whole_root) &&
                           file_parts.size() > root_parts.size() &&
                           std::equal(root_parts.begin(), root_parts.end(), file_parts.begin());
        if (!below) {
            usage_error("'" + file + "' is an absolute name: give FILEs relative to --root");
        }
        relative = joined(file_parts, root_parts.size());
    }
    const std::vector<std::string> parts = parts_of(relative);
    for (const std::string& p : parts) {
        if (p == "..") usage_error("'" + file + "' has a '..' part: it would leave --root");
    }
    if (parts.empty()) usage_error("'" + file + "' names no file");
    const std::string name = joined(parts, 0);
    if (!is_utf8(name)) usage_error("'" + file + "' is not UTF-8, which an index cannot hold");
    return name;
}

void check_distinct(const std::vector<std::string>& files, const std::vector<std::string>& names) {
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto [found, fresh] = seen.emplace(folded(names[i]), i);
        if (fresh) continue;
        const std::string& other = files[found->second];
        if (names[found->second] == names[i]) {
            usage_error("'" + files[i] + "' is given twice" +
                        (other == files[i] ? "" : " (also as '" + other + "')"));
        }
        usage_error("'" + other + "' and '" + files[i] +
                    "' differ only in case: one file system would hold only one of them");
    }
}

std::string identifier(const std::string& name, language lang, const std::string& prefix) {
    std::string id = prefix;
    for (size_t at = 0; at < name.size();) {
        const size_t start = at;
        const long c = next_code_point(name, at);
        char text[24];
        if (c < 0) {
            std::snprintf(text, sizeof text, "_x%02X", static_cast<unsigned char>(name[start]));
            id += text;
        } else if (c >= 0x10000) {
            // Fixed widths, as C's own escapes: "\u1F60" "0" and "\U0001F600"
            // stay two identifiers.
            std::snprintf(text, sizeof text, "_U%08lX",
                          static_cast<unsigned long>(c) & 0xFFFFFFFFul);
            id += text;
        } else if (c >= 0x80) {
            std::snprintf(text, sizeof text, "_u%04lX", c);
            id += text;
        } else if (std::isalnum(static_cast<int>(c)) != 0) {
            id += static_cast<char>(lang == language::c ? std::toupper(static_cast<int>(c)) : c);
        } else {
            id += '_';
        }
    }
    if (id.empty() || std::isdigit(static_cast<unsigned char>(id[0])) != 0) {
        // C keeps names that start with "_" and a capital for itself.
        id.insert(0, lang == language::c ? "N" : "_");
    } else if (lang == language::c && id[0] == '_') {
        id.insert(0, "N");
    }
    if (keywords(lang).count(id) != 0) id = lang == language::c ? id + "_" : "@" + id;
    if (taken_by_headers(id, lang)) id.insert(0, lang == language::c ? "N_" : "_");
    return id;
}

std::vector<std::string> unique_identifiers(const std::vector<std::string>& names, language lang,
                                            const std::string& prefix,
                                            const std::vector<std::string>& taken,
                                            const std::string& file) {
    std::vector<std::string> ids;
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < names.size(); ++i) {
        ids.push_back(identifier(names[i], lang, prefix));
        for (const std::string& t : taken) {
            if (ids.back() == t) {
                fail(file + ": '" + names[i] + "' makes the identifier " + t +
                     ", which the file uses for itself");
            }
        }
        const auto [found, fresh] = seen.emplace(ids.back(), i);
        if (!fresh) {
            fail(file + ": '" + names[found->second] + "' and '" + names[i] +
                 "' both make the identifier " + ids.back());
        }
    }
    return ids;
}

std::string comment_text(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR end a C# line.
        const bool line_end = (c == 0xC2 && i + 1 < text.size() && text[i + 1] == '\x85') ||
                              (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
                               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9'));
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else if (line_end) {
            const unsigned code = c == 0xC2 ? 0x85u : text[i + 2] == '\xA8' ? 0x2028u : 0x2029u;
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", code);
            out += hex;
            i += c == 0xC2 ? 1 : 2;
        } else if ((c == '*' || c == '/') && i + 1 < text.size() &&
                   text[i + 1] == (c == '*' ? '/' : '*')) {
            // Neither an end nor the start of a comment inside one.
            out += static_cast<char>(c);
            out += '\\';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace tarvo::cli

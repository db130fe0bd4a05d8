#include "input_lists.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "input_files.h"
#include "os/os.h"

namespace tarvo::cli {

const std::vector<option_def> input_list_options = {{"files-from", 0, true}, {"null", '0', false}};

const char* const input_list_help =
    "Inputs: @LIST stands for the names in the file LIST ('@-': standard\n"
    "input), one a line, or NUL-separated with -0 (--null); --files-from LIST\n"
    "adds them after the others; a folder stands for every file below it,\n"
    "names sorted bytewise (links to folders are not followed).\n";

namespace {

void add_listed(const context& ctx, const std::string& list, bool nul,
                std::vector<std::string>& out) {
    const std::string bytes = read_input(ctx, list);
    const char end = nul ? '\0' : '\n';
    size_t begin = 0;
    while (begin < bytes.size()) {
        size_t stop = bytes.find(end, begin);
        if (stop == std::string::npos) stop = bytes.size();
        std::string name = bytes.substr(begin, stop - begin);
        if (!nul && !name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) out.push_back(std::move(name));
        begin = stop + 1;
    }
}

// Every regular file below folder, as name + "/" + its path inside.
void add_folder(const std::string& name, const std::string& folder, std::vector<std::string>& out) {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, bool>> children;  // name, is a folder
    std::error_code error;
    for (fs::directory_iterator it(fs::u8path(folder), error), end; !error && it != end;
         it.increment(error)) {
        const fs::directory_entry& entry = *it;
        const bool link = entry.is_symlink(error);
        const bool dir = !link && entry.is_directory(error);
        if (link && fs::is_directory(entry.path(), error)) continue;
        children.emplace_back(entry.path().filename().u8string(), dir);
    }
    if (error) fail(folder + ": cannot list: " + error.message());
    std::sort(children.begin(), children.end());
    const std::string prefix = name.empty() || name.back() == '/' ? name : name + "/";
    const std::string inside = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const auto& child : children) {
        if (child.second) {
            add_folder(prefix + child.first, inside + child.first, out);
        } else {
            out.push_back(prefix + child.first);
        }
    }
}

bool is_separator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

char folded(char c, bool fold_case) {
    return fold_case && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool wildcard_match(const std::string& pattern, const std::string& name, bool fold_case) {
    if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.')) return false;
    // The last "*" seen and where in name it matched up to: a mismatch
    // lets it take one more character, which keeps this linear-ish.
    size_t p = 0, n = 0, star = std::string::npos, star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_n = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || folded(pattern[p], fold_case) ==
                                                                   folded(name[n], fold_case))) {
            ++p;
            ++n;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> expand_wildcards(const std::string& pattern, bool fold_case) {
    namespace fs = std::filesystem;
    if (pattern.find_first_of("*?") == std::string::npos) return {pattern};
    // The paths matched so far, each with the separator that follows.
    std::vector<std::string> matched{""};
    size_t at = 0;
    while (at <= pattern.size() && !matched.empty()) {
        size_t end = at;
        while (end < pattern.size() && !is_separator(pattern[end])) ++end;
        const std::string part = pattern.substr(at, end - at);
        const std::string separator = end < pattern.size() ? std::string(1, pattern[end]) : "";
        const bool last = end >= pattern.size();
        std::vector<std::string> next;
        for (const std::string& base : matched) {
            if (part.find_first_of("*?") == std::string::npos) {
                next.push_back(base + part + separator);
                continue;
            }
            std::vector<std::string> names;
            std::error_code error;
            const std::string folder = base.empty() ? "." : base;
            for (fs::directory_iterator it(fs::u8path(folder), error), stop; !error && it != stop;
                 it.increment(error)) {
                const std::string name = it->path().filename().u8string();
                if (!wildcard_match(part, name, fold_case)) continue;
                // A folder part must lead somewhere further.
                if (!last && !it->is_directory(error)) continue;
                names.push_back(name);
            }
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) next.push_back(base + name + separator);
        }
        matched = std::move(next);
        if (last) break;
        at = end + 1;
    }
    if (matched.empty()) return {pattern};
    return matched;
}

std::vector<std::string> expand_inputs(const context& ctx, const arguments& a,
                                       const std::vector<std::string>& given,
                                       std::string (*where)(const std::string& root,
                                                            const std::string& name),
                                       const std::string& root) {
    const bool nul = a.has("null");
    std::vector<std::string> names;
    for (const std::string& g : given) {
        if (g.size() > 1 && g[0] == '@') {
            add_listed(ctx, g.substr(1), nul, names);
            continue;
        }
#if defined(_WIN32)
        for (std::string& match : expand_wildcards(g, true)) names.push_back(std::move(match));
#else
        names.push_back(g);
#endif
    }
    if (a.has("files-from")) add_listed(ctx, a.value("files-from"), nul, names);
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const std::string& n : names) {
        const std::string path = where(root, n);
        if (n != "-" && os::is_directory(path.c_str())) {
            const size_t before = out.size();
            add_folder(n, path, out);
            if (out.size() == before) fail(n + ": a folder with no file in it");
        } else {
            out.push_back(n);
        }
    }
    return out;
}

}  // namespace tarvo::cli

/*
 * Reduces each path a run reads or writes to an identity and remembers who claimed it first, so
 * that different spellings of one file meet. A claim identifies the path without the lock, then
 * looks it up and records it in one locked step; a clash throws through fail_same_file. Outside
 * Windows an existing file is known by device and inode as well as by path, on Windows by its
 * folded path alone. The recorded names feed make_rule, which takes no lock and so belongs after
 * the last claim.
 */
#include "file_claims.h"

#include <cstdlib>
#include <cwctype>

#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#include <climits>
#endif

#include "common.h"
#include "input_files.h"
#include "os/os.h"

namespace tarvo::cli {
namespace {

// "a/./b/../c" as "a/c", against the current folder when relative: for a
// name whose folder does not exist yet.
std::string lexically_absolute(const std::string& path) {
#if defined(_WIN32)
    // The system's own rule, drive letters and all; then one case, as the
    // file system compares.
    std::wstring wide;
    try {
        wide = os::to_native(path);
    } catch (const os::failure&) {
        return path;
    }
    wchar_t full[32768];
    const DWORD got = GetFullPathNameW(wide.c_str(), 32768, full, nullptr);
    // Zero is a failure; a result of the buffer's size or more is the room needed, with no usable
    // path in full. Either way the path as given serves as the key.
    if (got == 0 || got >= 32768) return path;
    std::wstring folded(full, got);
    CharUpperBuffW(&folded[0], static_cast<DWORD>(folded.size()));
    for (wchar_t& c : folded) {
        if (c == L'/') c = L'\\';
    }
    return os::from_native(folded, false);  // a key only: the narrow form is UTF-8 here
#else
    std::string whole = path;
    if (whole.empty() || whole[0] != '/') {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here) != nullptr) whole = std::string(here) + "/" + path;
    }
    std::string out;
    size_t at = 0;
    // For "/a/./b/../c" the parts are "", "a", ".", "b", ".." and "c", and out ends as "/a/c".
    // Empty parts are skipped, so doubled and trailing slashes vanish.
    while (at <= whole.size()) {
        size_t end = at;
        while (end < whole.size() && whole[end] != '/') ++end;
        const std::string part = whole.substr(at, end - at);
        if (part == "..") {
            const size_t slash = out.rfind('/');
            // At the root out is already empty, so ".." leaves it there.
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (!part.empty() && part != ".") {
            out += "/" + part;
        }
        at = end + 1;
    }
    return out.empty() ? "/" : out;
#endif
}

#if !defined(_WIN32)
// The folder's real name (links resolved) and the last part as given.
std::string resolved(const std::string& path) {
    const size_t slash = path.rfind('/');
    // The slash stays with the folder, so "/x" splits into "/" and "x" and not into an empty
    // folder name.
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // With a null buffer realpath allocates the result, which is freed below. It fails when the
    // folder does not exist, and the path is then worked out from its text.
    char* real = realpath(dir.c_str(), nullptr);
    if (real == nullptr) return lexically_absolute(path);
    std::string out = real;
    std::free(real);
    if (base.empty() || base == ".") return out;
    return (out == "/" ? out : out + "/") + base;
}
#endif

}  // namespace

bool file_claims::identify(const std::string& path, identity& id) {
    stat_record status;
    const bool exists = stat_of(path.c_str(), &status) == 0;
    if (exists && (status.st_mode & S_IFMT) != S_IFREG) return false;
#if defined(_WIN32)
    id.path = lexically_absolute(path);
#else
    id.path = resolved(path);
    if (exists) {
        // Two hard links have different paths but one inode; this is what makes them compare
        // equal.
        id.has_inode = true;
        id.inode = {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
    }
#endif
    return true;
}

// The inode goes first, then the path: a name claimed before its file existed was stored by path
// only and is still found once the file is there. The caller holds mutex_.
const file_claims::owner* file_claims::find(const identity& id) const {
    if (id.has_inode) {
        const auto found = by_inode_.find(id.inode);
        if (found != by_inode_.end()) return &found->second;
    }
    const auto found = by_path_.find(id.path);
    return found == by_path_.end() ? nullptr : &found->second;
}

void file_claims::add(const identity& id, const owner& who) {
    // emplace leaves an existing entry alone, so the first owner remains the one named in
    // messages.
    if (id.has_inode) by_inode_.emplace(id.inode, who);
    by_path_.emplace(id.path, who);
}

void file_claims::claim_output(const std::string& shown, const std::string& path) {
    identity id;
    if (!identify(path, id)) return;
    // Held across both find and add; released in between, two threads could each find one file
    // free and both claim it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (const owner* other = find(id)) fail_same_file(other->shown, other->output, shown, true);
    add(id, owner{shown, true});
    outputs_.push_back(shown);
}

void file_claims::claim_input(const std::string& shown, const std::string& path) {
    identity id;
    if (!identify(path, id)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const owner* other = find(id);
    // The same input twice is read twice.
    if (other != nullptr && other->output) fail_same_file(other->shown, true, shown, false);
    // A repeated input is neither added nor listed again, so the make rule names it once, as first
    // spelled.
    if (other == nullptr) {
        add(id, owner{shown, false});
        inputs_.push_back(shown);
    }
}

namespace {

std::string make_word(const std::string& path) {
    std::string out;
    for (const char c : path) {
        if (c == '$') {
            out += "$$";
            continue;
        }
        // As gcc writes dependency files: a drive's colon stays as it is.
        if (c == ' ' || c == '#' || c == '\t') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string file_claims::make_rule() const {
    std::string rule;
    // Outputs stand before the colon, parted by spaces; each input follows on a continued line of
    // its own.
    for (const std::string& o : outputs_) rule += (rule.empty() ? "" : " ") + make_word(o);
    rule += ":";
    for (const std::string& i : inputs_) rule += " \\\n  " + make_word(i);
    return rule + "\n";
}

void file_claims::claim_standard_output() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Standard output has no path to compare, so a flag stands in for the maps; the second claim
    // throws.
    if (standard_output_) {
        fail("two outputs on standard output: each output needs a file of its own");
    }
    standard_output_ = true;
}

void fail_same_file(const std::string& first, bool first_output, const std::string& second,
                    bool second_output) {
    // Two outputs spelled alike get a shorter message, since naming both would print one name
    // twice.
    if (first == second && first_output && second_output) {
        fail(first + ": given for two outputs: each output needs a file of its own");
    }
    const auto role = [](bool output) { return output ? "output " : "input "; };
    fail(role(second_output) + second + " and " + role(first_output) + first + " are one file" +
         (first_output && second_output ? ": each output needs a file of its own"
                                        : ": an output cannot overwrite an input"));
}

}  // namespace tarvo::cli

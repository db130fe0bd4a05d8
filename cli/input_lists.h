// Inputs by the thousand: the names of a command line, of "@FILE" lists and
// of --files-from, with folders opened into the files below them.
#pragma once

#include <string>
#include <vector>

#include "common.h"

namespace tarvo::cli {

// The options every command that takes many inputs knows.
extern const std::vector<option_def> input_list_options;
// Their lines for --help.
extern const char* const input_list_help;

// The inputs, in order: each name as given, except that "@FILE" stands for
// the names listed in FILE ("@-": standard input), one a line (CR LF taken
// as LF, empty lines dropped) or NUL-separated with -0; --files-from FILE
// adds its names after the command line's. A folder stands for every
// regular file below it, names sorted bytewise, links to folders not followed. On Windows, names
// with
// "*" or "?" are expanded first (expand_wildcards). where(name) is the path
// at which a name is found (the name under --root for pack).
std::vector<std::string> expand_inputs(const context& ctx, const arguments& a,
                                       const std::vector<std::string>& given,
                                       std::string (*where)(const std::string& root,
                                                            const std::string& name),
                                       const std::string& root);

// Windows shells hand "*.png" over as it is; the tool expands it as a Unix
// shell would: "*" any run of characters and "?" one, in every part of the
// path, never matching a "/" or a leading "." of a name; the matches sorted
// bytewise; a pattern that matches nothing stays as it is (and then fails
// to open, naming itself). fold_case: letters match either case.
std::vector<std::string> expand_wildcards(const std::string& pattern, bool fold_case);
bool wildcard_match(const std::string& pattern, const std::string& name, bool fold_case);

}  // namespace tarvo::cli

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
// regular file below it, names sorted bytewise, folders before their
// contents never, links to folders not followed. where(name) is the path
// at which a name is found (the name under --root for pack).
std::vector<std::string> expand_inputs(const context& ctx, const arguments& a,
                                       const std::vector<std::string>& given,
                                       std::string (*where)(const std::string& root,
                                                            const std::string& name),
                                       const std::string& root);

}  // namespace tarvo::cli

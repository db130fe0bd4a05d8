// The names pack stores and the identifiers the header and the C# file
// give them.
#pragma once

#include <string>
#include <vector>

namespace tarvo::cli {

// A FILE of pack as the name it is stored under: relative to root, with '/'
// between parts, without "." parts or doubled slashes. An absolute FILE is
// taken relative to root when it lies below it. Fails (a usage error) on
// any other absolute name, on ".." parts and on names that are not UTF-8.
std::string stored_name(const std::string& file, const std::string& root);

// Fails naming both files when two stored names are equal or differ only in
// case (one file system would hold only one of them).
void check_distinct(const std::vector<std::string>& files, const std::vector<std::string>& names);

enum class language { c, csharp };

// The identifier for a name: ASCII letters and digits kept (upper case for
// C), every other character "_", every non-ASCII character "_uXXXX", a
// keyword escaped, and a start that the language would not take mended.
std::string identifier(const std::string& name, language lang, const std::string& prefix = "");

// One identifier per name; fails "<file>: ..." naming both names of a
// clash, and any name whose identifier is one of taken.
std::vector<std::string> unique_identifiers(const std::vector<std::string>& names, language lang,
                                            const std::string& prefix,
                                            const std::vector<std::string>& taken,
                                            const std::string& file);

// Text that may stand in a one-line comment: control characters and the
// end of a C comment escaped.
std::string comment_text(const std::string& text);

// The file name without its folders.
std::string base_name(const std::string& path);

}  // namespace tarvo::cli

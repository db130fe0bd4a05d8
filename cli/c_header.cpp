// The descriptors as a C header of block_desc constants.
#include <cstdio>

#include "block_index.h"
#include "names.h"

namespace tarvo::cli {

std::string c_header(const std::vector<index_entry>& entries, const source_options& options) {
    const std::string guard = identifier(base_name(options.file), language::c, options.prefix);
    std::vector<std::string> names;
    for (const index_entry& e : entries) names.push_back(e.name);
    // The guard is handed over along with the names because it is defined as an empty macro: a
    // constant of the same name would vanish in preprocessing.
    const std::vector<std::string> ids =
        unique_identifiers(names, language::c, options.prefix, {guard}, options.file);
    std::string out =
        "/* Block descriptors of " + comment_text(options.asset) + ", written by tarvo pack. */\n";
    out += "#ifndef " + guard + "\n#define " + guard + "\n\n#include \"tarvo/tarvo.h\"\n\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        const block_desc& d = entries[i].desc;
        char word[16];
        // At most eight digits with "0x", "u" and the terminator take 12 of the 16 bytes.
        std::snprintf(word, sizeof word, "0x%08Xu", static_cast<unsigned>(d.xor_word));
        out += "/* " + comment_text(entries[i].name) + " */\n";
        // The values are positional, so they must follow the field order of block_desc; static
        // lets several source files include the header without clashing definitions.
        out += "static const block_desc " + ids[i] + " = {" + std::to_string(d.offset) + ", " +
               std::to_string(d.length) + ", " + std::to_string(d.flags) + "u, " + word + "};\n";
    }
    return out + "\n#endif\n";
}

}  // namespace tarvo::cli

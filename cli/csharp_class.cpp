// The descriptors as a C# class of ready BlockDesc values for the Unity
// package's Tarvo.Native.
#include <cstdio>

#include "block_index.h"
#include "common.h"
#include "names.h"
#include "utf8.h"

namespace tarvo::cli {
namespace {

// Every character outside printable ASCII as an escape: nothing in a name
// can end the literal or the line (NEL, U+2028 and U+2029 end lines in C#).
std::string string_literal(const std::string& text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        // Advances at past the character it read, which is why the loop has no step of its own; a
        // negative result means malformed UTF-8.
        const long c = next_code_point(text, at);
        if (c < 0) fail("'" + text + "' is not UTF-8, which a C# string cannot hold");
        char hex[24];
        if (c == '"' || c == '\\') {
            out += '\\';
            // Quote and backslash are single bytes in UTF-8, so the byte at start is the whole
            // character.
            out += text[start];
        } else if (c >= 0x20 && c < 0x7F) {
            out += text[start];
        } else if (c >= 0x10000) {
            // C# reads exactly eight digits after \U, so U+1F600 becomes \U0001F600.
            std::snprintf(hex, sizeof hex, "\\U%08lX", c);
            out += hex;
        } else {
            std::snprintf(hex, sizeof hex, "\\u%04lX", c);
            out += hex;
        }
    }
    return out + "\"";
}

// Gives the last two constructor arguments as one piece of text, the flags and the xor word, so
// the caller adds no comma between them.
std::string flags_of(const block_desc& d) {
    const bool unzip = (d.flags & TARVO_READ_UNZIP) != 0;
    const bool scrambled = (d.flags & TARVO_READ_XOR) != 0;
    std::string flags = unzip && scrambled ? "ReadFlags.Unzip | ReadFlags.Xor"
                        : unzip            ? "ReadFlags.Unzip"
                        : scrambled        ? "ReadFlags.Xor"
                                           : "ReadFlags.None";
    // Without the xor flag the word is written as zero, whatever d.xor_word holds.
    if (!scrambled) return flags + ", 0u";
    char word[96];
    // The key is the low byte, the start the next one and the step the third: 0x030201 gives start
    // 2, step 3, key 0x01. With three digits for each number the text is 55 characters, well
    // inside the buffer.
    std::snprintf(word, sizeof word, ", BlockDesc.XorWordOf(start: %u, step: %u, key: 0x%02X)",
                  (d.xor_word >> 8) & 0xFFu, (d.xor_word >> 16) & 0xFFu, d.xor_word & 0xFFu);
    return flags + word;
}

}  // namespace

std::string csharp_class(const std::vector<index_entry>& entries, const source_options& options) {
    std::string stem = base_name(options.file);
    // Cuts at the first dot, not the last, so "Blocks.g.cs" gives the stem "Blocks".
    const size_t dot = stem.find('.');
    if (dot != std::string::npos) stem.erase(dot);
    const std::string class_name = identifier(stem, language::csharp);
    std::vector<std::string> names;
    for (const index_entry& e : entries) names.push_back(e.name);
    // A member may not share its class's name either.
    const std::vector<std::string> ids =
        unique_identifiers(names, language::csharp, "", {"Asset", class_name}, options.file);

    // Decides the indent, the opening brace and the closing brace together; the three have to
    // agree or the braces do not balance.
    const bool wrapped = !options.name_space.empty();
    const std::string indent = wrapped ? "    " : "";
    std::string out =
        "// Block descriptors of " + comment_text(options.asset) + ", written by tarvo pack.\n";
    out += "using Tarvo.Native;\n\n";
    if (wrapped) out += "namespace " + options.name_space + "\n{\n";
    out += indent + "public static class " + class_name + "\n" + indent + "{\n";
    // Throws when the asset name is not UTF-8, so no class text is returned in that case.
    out += indent + "    public const string Asset = " + string_literal(options.asset) + ";\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        const block_desc& d = entries[i].desc;
        out += indent + "    // " + comment_text(entries[i].name) + "\n";
        out += indent + "    public static readonly BlockDesc " + ids[i] + " = new BlockDesc(" +
               std::to_string(d.offset) + ", " + std::to_string(d.length) + ", " + flags_of(d) +
               ");\n";
    }
    out += indent + "}\n";
    if (wrapped) out += "}\n";
    return out;
}

}  // namespace tarvo::cli

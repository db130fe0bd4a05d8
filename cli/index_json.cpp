/*
 * Writes a block index as a JSON array and reads one back. index_json puts out one object per
 * block; read_index loads the whole text, parses it and checks each entry before adding it to the
 * result. The numbers pass through field(), whose limits make the narrowing casts lossless. Errors
 * name the input and, within the array, the entry counted from 0.
 */
#include <cstdint>

#include <nlohmann/json.hpp>

#include "block_index.h"
#include "input_files.h"

namespace tarvo::cli {

std::string index_json(const std::vector<index_entry>& entries) {
    std::string out = "[\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        const block_desc& d = entries[i].desc;
        // ordered_json keeps the keys in the order they are added here, where the plain json type
        // would sort them.
        nlohmann::ordered_json item;
        item["name"] = entries[i].name;
        item["offset"] = d.offset;
        item["length"] = d.length;
        item["flags"] = d.flags;
        item["xor_word"] = d.xor_word;
        // One block a line: an index stays easy to read and to compare.
        out += "  " + item.dump(-1, ' ', false) + (i + 1 < entries.size() ? ",\n" : "\n");
    }
    // With no entries the result is "[" and "]" on two lines, still a valid array.
    return out + "]\n";
}

namespace {

// Fetches a whole number between 0 and max. which starts the error message; max must not be
// negative, as it is compared as unsigned.
int64_t field(const nlohmann::json& item, const char* key, int64_t max, const std::string& which) {
    const auto found = item.find(key);
    // A number written with a fraction, such as 1.0, is not an integer to the library and is
    // reported as missing too.
    if (found == item.end() || !found->is_number_integer()) fail(which + ": " + key + " missing");
    // Negatives are sorted out first, since -1 read as uint64_t would become a huge number. For
    // flags, 4294967295 passes and 4294967296 is out of range.
    const bool negative = found->is_number_unsigned() ? false : found->get<int64_t>() < 0;
    if (negative || found->get<uint64_t>() > static_cast<uint64_t>(max)) {
        fail(which + ": " + key + " out of range");
    }
    return found->get<int64_t>();
}

}  // namespace

std::vector<index_entry> read_index(const context& ctx, const std::string& path) {
    const std::string where = display_name(path, true);
    // An index of a million blocks is some 100 MB; anything far larger is
    // no index.
    const std::string text = read_input(ctx, path, uint64_t{1} << 30);
    nlohmann::json doc;
    try {
        // parse throws on bad text; the catch turns that into an error that names the input and
        // adds the library's description.
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        fail(where + ": not JSON: " + e.what());
    }
    if (!doc.is_array()) fail(where + ": not an index: expected an array");
    std::vector<index_entry> entries;
    for (size_t i = 0; i < doc.size(); ++i) {
        const nlohmann::json& item = doc[i];
        const std::string which = where + ": entry " + std::to_string(i);
        if (!item.is_object()) fail(which + ": not an object");
        const auto name = item.find("name");
        // The type is tested before get, which throws when the value is not a string.
        if (name == item.end() || !name->is_string() || name->get<std::string>().empty()) {
            fail(which + ": no name");
        }
        index_entry e;
        e.name = name->get<std::string>();
        // Each max is the largest value of the type it is cast to. Offsets and lengths are signed,
        // so they stop at INT32_MAX, while the two words below may use all 32 bits.
        e.desc.offset = static_cast<int32_t>(field(item, "offset", INT32_MAX, which));
        e.desc.length = static_cast<int32_t>(field(item, "length", INT32_MAX, which));
        e.desc.flags = static_cast<uint32_t>(field(item, "flags", UINT32_MAX, which));
        e.desc.xor_word = static_cast<uint32_t>(field(item, "xor_word", UINT32_MAX, which));
        entries.push_back(e);
    }
    return entries;
}

}  // namespace tarvo::cli

// The descriptors of a packed asset and the three files that carry them:
// the JSON index (written by pack, read by unpack and verify), the C header
// and the C# class.
#pragma once

#include <string>
#include <vector>

#include "common.h"
#include "tarvo/tarvo.h"

namespace tarvo::cli {

struct index_entry {
    std::string name;
    block_desc desc;
};

// One object per block, in order: name, offset, length, flags, xor_word.
std::string index_json(const std::vector<index_entry>& entries);

// An index as index_json writes it; every descriptor field must be there
// and fit. Fails naming the file.
std::vector<index_entry> read_index(const context& ctx, const std::string& path);

// A block read back through the library, exactly as a game reads it;
// fails naming the asset and the block.
std::string read_block(const std::string& asset, const index_entry& e);

// Whether a name from an index stays inside the folder it is unpacked to.
bool safe_relative(const std::string& name);

// What the header and the C# writers are told besides the entries.
struct source_options {
    std::string asset;       // the asset's file name, as the game opens it
    std::string file;        // the file being written, for its name and messages
    std::string prefix;      // C: before every identifier
    std::string name_space;  // C#: the namespace, none when empty
};

std::string c_header(const std::vector<index_entry>& entries, const source_options& options);
std::string csharp_class(const std::vector<index_entry>& entries, const source_options& options);

}  // namespace tarvo::cli

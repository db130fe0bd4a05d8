// pack / unpack / verify: many files as blocks of one asset file, each read
// back by cpp_read_asset_block or cpp_read_file_block with its descriptor.
//
// A block is stored as the reader undoes it: the reader decompresses first
// and applies the sparse XOR after, so the packer scrambles first and
// compresses after.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "common.h"
#include "core/transforms.h"
#include "file_io.h"
#include "json.h"
#include "payload_io.h"
#include "platform/file_ops.h"

namespace tarvo::cli {
namespace {

const char* const pack_help =
    "usage: tarvo pack OUT FILE... [--zip] [--level N] [--xor START:STEP:KEY]\n"
    "                  [--root DIR] [--index INDEX.json] [--header FILE.h]\n"
    "                  [--csharp FILE.cs]\n"
    "\n"
    "Writes the FILEs one after another into the asset file OUT ('-': standard\n"
    "output), each one block that cpp_read_asset_block or cpp_read_file_block\n"
    "gives back with its block descriptor.\n"
    "\n"
    "  -z, --zip          store each block as a compressed payload (flag 1)\n"
    "  -l, --level N      zlib level for --zip, -1 (default) or 0 to 9\n"
    "  -x, --xor S:T:K    scramble each block with the sparse XOR (flag 2): first\n"
    "                     position S, first step T (each next step one larger),\n"
    "                     key byte K; each 0 to 255, K not 0 (decimal or 0x..)\n"
    "  -C, --root DIR     read each FILE from DIR/FILE (its name stays FILE)\n"
    "  -i, --index FILE   the descriptors as JSON: an array with one object per\n"
    "                     FILE, in order: name, offset, length, flags, xor_word\n"
    "      --header FILE  the descriptors as a C header of block_desc constants\n"
    "      --csharp FILE  the descriptors as a C# class of constants\n"
    "\n"
    "A block's name is its FILE as given, with '/' for '\\' and no leading './'.\n";

const char* const unpack_help =
    "usage: tarvo unpack ASSET INDEX DIR\n"
    "\n"
    "Reads every block of INDEX (as 'tarvo pack --index' writes it; '-':\n"
    "standard input) out of ASSET through cpp_read_file_block and writes it to\n"
    "DIR/<name>, making the directories it needs.\n";

const char* const verify_help =
    "usage: tarvo verify ASSET INDEX [FILE...] [--root DIR]\n"
    "\n"
    "Reads the block of each FILE (every block of INDEX, under its name, when\n"
    "no FILE is given) out of ASSET through cpp_read_file_block and compares it\n"
    "with the file. Exit status 1 at the first difference.\n"
    "\n"
    "  -C, --root DIR  read each FILE from DIR/FILE, as 'tarvo pack --root'\n";

struct index_entry {
    std::string name;
    block_desc desc;
};

std::string block_name(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    while (path.size() > 2 && path.compare(0, 2, "./") == 0) path.erase(0, 2);
    return path;
}

// START:STEP:KEY as the XOR word: key in bits 0-7, start 8-15, step 16-23.
uint32_t parse_xor_word(const std::string& text) {
    std::vector<std::string> parts;
    size_t begin = 0;
    for (;;) {
        const size_t colon = text.find(':', begin);
        parts.push_back(text.substr(begin, colon == std::string::npos ? colon : colon - begin));
        if (colon == std::string::npos) break;
        begin = colon + 1;
    }
    if (parts.size() != 3) usage_error("--xor takes START:STEP:KEY, not '" + text + "'");
    const auto start = static_cast<uint32_t>(parse_integer(parts[0], 0, 255, "--xor START"));
    const auto step = static_cast<uint32_t>(parse_integer(parts[1], 0, 255, "--xor STEP"));
    // Key 0 leaves every byte as it is, which is never what --xor asks for.
    const auto key = static_cast<uint32_t>(parse_integer(parts[2], 1, 255, "--xor KEY"));
    return key | start << 8 | step << 16;
}

// FILE as found below --root (FILE itself without one).
std::string under_root(const std::string& root, const std::string& file) {
    if (root.empty()) return file;
    const char last = root.back();
    return last == '/' || last == '\\' ? root + file : root + "/" + file;
}

std::string index_json(const std::vector<index_entry>& entries) {
    std::string out = "[\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        const block_desc& d = entries[i].desc;
        out += "  {\"name\": " + json::quote(entries[i].name) +
               ", \"offset\": " + std::to_string(d.offset) +
               ", \"length\": " + std::to_string(d.length) +
               ", \"flags\": " + std::to_string(d.flags) +
               ", \"xor_word\": " + std::to_string(d.xor_word) + "}";
        out += i + 1 < entries.size() ? ",\n" : "\n";
    }
    out += "]\n";
    return out;
}

// The name as an identifier: letters and digits kept, everything else "_",
// "_" first when it would start with a digit.
std::string identifier(const std::string& name, bool upper) {
    std::string id;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        id +=
            std::isalnum(c) != 0 && c < 0x80 ? static_cast<char>(upper ? std::toupper(c) : c) : '_';
    }
    if (id.empty() || std::isdigit(static_cast<unsigned char>(id[0])) != 0) id.insert(0, "_");
    return id;
}

std::string hex32(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08Xu", static_cast<unsigned>(v));
    return text;
}

std::vector<std::string> unique_identifiers(const std::vector<index_entry>& entries, bool upper,
                                            const std::string& file) {
    std::vector<std::string> ids;
    std::set<std::string> seen;
    for (const index_entry& e : entries) {
        ids.push_back(identifier(e.name, upper));
        if (!seen.insert(ids.back()).second) {
            fail(file + ": two names make the identifier " + ids.back());
        }
    }
    return ids;
}

std::string c_header(const std::vector<index_entry>& entries, const std::string& asset,
                     const std::string& file) {
    const std::vector<std::string> ids = unique_identifiers(entries, true, file);
    const std::string guard = identifier(block_name(file), true);
    std::string out = "/* Block descriptors of " + asset + ", written by tarvo pack. */\n";
    out += "#ifndef " + guard + "\n#define " + guard + "\n\n#include \"tarvo/tarvo.h\"\n\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        const block_desc& d = entries[i].desc;
        out += "/* " + entries[i].name + " */\n";
        out += "static const block_desc " + ids[i] + " = {" + std::to_string(d.offset) + ", " +
               std::to_string(d.length) + ", " + std::to_string(d.flags) + "u, " +
               hex32(d.xor_word) + "};\n";
    }
    out += "\n#endif\n";
    return out;
}

std::string csharp_constants(const std::vector<index_entry>& entries, const std::string& asset,
                             const std::string& file) {
    const std::vector<std::string> ids = unique_identifiers(entries, false, file);
    std::string stem = block_name(file);
    const size_t slash = stem.rfind('/');
    if (slash != std::string::npos) stem.erase(0, slash + 1);
    const size_t dot = stem.find('.');
    if (dot != std::string::npos) stem.erase(dot);
    std::string out = "// Block descriptors of " + asset + ", written by tarvo pack.\n";
    out += "public static class " + identifier(stem, false) + "\n{\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        const block_desc& d = entries[i].desc;
        out += "    // " + entries[i].name + "\n";
        out += "    public const int " + ids[i] + "_Offset = " + std::to_string(d.offset) + ";\n";
        out += "    public const int " + ids[i] + "_Length = " + std::to_string(d.length) + ";\n";
        out += "    public const uint " + ids[i] + "_Flags = " + std::to_string(d.flags) + ";\n";
        out += "    public const uint " + ids[i] + "_XorWord = " + hex32(d.xor_word) + ";\n";
    }
    out += "}\n";
    return out;
}

int pack_body(context& ctx, const std::vector<std::string>& args) {
    const arguments a(args, {{"zip", 'z', false},
                             {"level", 'l', true},
                             {"xor", 'x', true},
                             {"root", 'C', true},
                             {"index", 'i', true},
                             {"header", 0, true},
                             {"csharp", 0, true}});
    if (a.help()) return show_help(ctx, pack_help);
    if (a.positionals().size() < 2) usage_error("expects OUT and at least one FILE");
    const bool zip = a.has("zip");
    const int32_t level = parse_level(a);
    if (a.has("level") && !zip) usage_error("--level needs --zip");
    const bool scramble = a.has("xor");
    const uint32_t xor_word = scramble ? parse_xor_word(a.value("xor")) : 0;
    const uint32_t flags = (zip ? TARVO_READ_UNZIP : 0u) | (scramble ? TARVO_READ_XOR : 0u);

    const std::string root = a.value("root");
    const std::string& asset_path = a.positionals()[0];
    const std::vector<std::string> files(a.positionals().begin() + 1, a.positionals().end());
    std::set<std::string> names;
    for (const std::string& f : files) {
        if (f == "-") usage_error("a FILE cannot be standard input");
        if (!names.insert(block_name(f)).second) usage_error("'" + f + "' is given twice");
    }

    // Every output is opened before any block is made, so that an output
    // that cannot be written costs no work and leaves nothing behind.
    output_file asset(ctx, asset_path);
    std::vector<std::unique_ptr<output_file>> extras;
    for (const char* option : {"index", "header", "csharp"}) {
        extras.push_back(a.has(option) ? std::make_unique<output_file>(ctx, a.value(option))
                                       : nullptr);
    }

    std::vector<index_entry> entries;
    progress bar(ctx, "pack", files.size());
    int64_t offset = 0;
    for (const std::string& f : files) {
        const std::string bytes = read_input(ctx, under_root(root, f));
        scoped_mem_buf block;
        block.append(slice_of(bytes));
        if (block.size() != bytes.size()) throw std::bad_alloc();
        if (scramble) sparse_xor(block.get(), xor_word);
        if (zip) {
            scoped_mem_buf packed;
            const int32_t code = block.compress_into(packed, level);
            if (code != TARVO_OK) fail(f + ": " + describe_result(code));
            block.swap(packed);
        }
        // Offsets and lengths of a descriptor are signed 32-bit.
        if (offset + static_cast<int64_t>(block.size()) > INT32_MAX) {
            fail(asset_path + ": would pass 2 GiB at " + f + ", beyond what a block descriptor " +
                 "can address");
        }
        asset.write(block.data(), static_cast<size_t>(block.size()));
        entries.push_back(
            {block_name(f), block_desc{static_cast<int32_t>(offset),
                                       static_cast<int32_t>(block.size()), flags, xor_word}});
        offset += static_cast<int64_t>(block.size());
        bar.advance(1);
    }

    const std::string asset_name = asset_path == "-" ? "the asset" : block_name(asset_path);
    if (extras[0]) extras[0]->write(index_json(entries));
    if (extras[1]) extras[1]->write(c_header(entries, asset_name, extras[1]->path()));
    if (extras[2]) extras[2]->write(csharp_constants(entries, asset_name, extras[2]->path()));
    for (auto& extra : extras) {
        if (extra) extra->commit();
    }
    asset.commit();
    return exit_ok;
}

// An index as pack writes it; every descriptor field must be there and fit.
std::vector<index_entry> read_index(const context& ctx, const std::string& path) {
    const std::string where = path == "-" ? "standard input" : path;
    const std::string text = read_input(ctx, path);
    json::value doc;
    try {
        doc = json::parse(text);
    } catch (const std::runtime_error& e) {
        fail(where + ": not JSON: " + e.what());
    }
    if (doc.type != json::value::kind::array) fail(where + ": not an index: expected an array");
    std::vector<index_entry> entries;
    for (size_t i = 0; i < doc.items.size(); ++i) {
        const json::value& item = doc.items[i];
        const std::string which = where + ": entry " + std::to_string(i);
        const json::value* name = item.member("name");
        if (name == nullptr || name->type != json::value::kind::string || name->text.empty()) {
            fail(which + ": no name");
        }
        const auto field = [&](const char* key, int64_t min, int64_t max) {
            const json::value* v = item.member(key);
            if (v == nullptr || v->type != json::value::kind::number || !v->integral ||
                v->integer < min || v->integer > max) {
                fail(which + ": " + key + " missing or out of range");
            }
            return v->integer;
        };
        index_entry e;
        e.name = name->text;
        e.desc.offset = static_cast<int32_t>(field("offset", 0, INT32_MAX));
        e.desc.length = static_cast<int32_t>(field("length", 0, INT32_MAX));
        e.desc.flags = static_cast<uint32_t>(field("flags", 0, UINT32_MAX));
        e.desc.xor_word = static_cast<uint32_t>(field("xor_word", 0, UINT32_MAX));
        entries.push_back(e);
    }
    return entries;
}

// A block read back through the library, exactly as a game reads it.
std::string read_block(const std::string& asset, const index_entry& e) {
    mem_block out{nullptr, 0, 0};
    const int32_t code = cpp_read_file_block(asset.c_str(), e.desc, &out);
    if (code != TARVO_OK) fail(asset + ": block " + e.name + ": " + describe_result(code));
    std::string bytes(reinterpret_cast<const char*>(out.data), static_cast<size_t>(out.length));
    cpp_free_memory(out.data);
    return bytes;
}

// The library reads a block where it lies, in a file.
const char* const asset_not_stdin = "ASSET must be a file: its blocks are read where they lie";

// A name from an index must stay inside DIR.
bool safe_relative(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() > 1 && name[1] == ':') return false;
    size_t begin = 0;
    for (;;) {
        const size_t end = name.find_first_of("/\\", begin);
        const std::string part = name.substr(begin, end == std::string::npos ? end : end - begin);
        if (part == "..") return false;
        if (end == std::string::npos) return true;
        begin = end + 1;
    }
}

int unpack_body(context& ctx, const std::vector<std::string>& args) {
    const arguments a(args, {});
    if (a.help()) return show_help(ctx, unpack_help);
    if (a.positionals().size() != 3) usage_error("expects ASSET, INDEX and DIR");
    const std::string& asset = a.positionals()[0];
    if (asset == "-") usage_error(asset_not_stdin);
    const std::vector<index_entry> entries = read_index(ctx, a.positionals()[1]);
    std::string dir = a.positionals()[2];
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    for (const index_entry& e : entries) {
        if (!safe_relative(e.name)) fail(a.positionals()[1] + ": name " + e.name + " leaves DIR");
    }
    // Every file waits, complete, under its temporary name until every block
    // has been read: a damaged block leaves no file of the asset behind.
    std::vector<std::unique_ptr<output_file>> outputs;
    progress bar(ctx, "unpack", entries.size());
    for (const index_entry& e : entries) {
        const std::string bytes = read_block(asset, e);
        const std::string path = dir + "/" + e.name;
        if (platform::create_dirs(path.c_str()) < 0) {
            fail(path + ": cannot make its directory");
        }
        outputs.push_back(std::make_unique<output_file>(ctx, path));
        outputs.back()->write(bytes);
        outputs.back()->close();
        bar.advance(1);
    }
    for (auto& out : outputs) out->commit();
    return exit_ok;
}

int verify_body(context& ctx, const std::vector<std::string>& args) {
    const arguments a(args, {{"root", 'C', true}});
    if (a.help()) return show_help(ctx, verify_help);
    if (a.positionals().size() < 2) usage_error("expects ASSET, INDEX and the FILEs");
    const std::string& asset = a.positionals()[0];
    if (asset == "-") usage_error(asset_not_stdin);
    const std::vector<index_entry> entries = read_index(ctx, a.positionals()[1]);
    std::vector<std::string> files(a.positionals().begin() + 2, a.positionals().end());
    if (files.empty()) {
        for (const index_entry& e : entries) files.push_back(e.name);
    }
    std::map<std::string, const index_entry*> by_name;
    for (const index_entry& e : entries) by_name.emplace(e.name, &e);
    progress bar(ctx, "verify", files.size());
    for (const std::string& f : files) {
        const auto found = by_name.find(block_name(f));
        if (found == by_name.end()) fail(f + ": not in the index");
        const index_entry* entry = found->second;
        const std::string expected = read_input(ctx, under_root(a.value("root"), f));
        const std::string got = read_block(asset, *entry);
        const size_t common = std::min(expected.size(), got.size());
        size_t at = 0;
        while (at < common && expected[at] == got[at]) ++at;
        if (at < common) {
            fail(f + ": differs from its block in " + asset + " at byte " + std::to_string(at));
        }
        if (expected.size() != got.size()) {
            fail(f + ": " + std::to_string(expected.size()) + " bytes, its block in " + asset +
                 " gives " + std::to_string(got.size()));
        }
        bar.advance(1);
    }
    const std::string summary = asset + ": " + std::to_string(files.size()) + " blocks match\n";
    std::fputs(summary.c_str(), ctx.io.out);
    return exit_ok;
}

}  // namespace

const command_entry pack_command = {"pack", "bundle files as blocks of one asset file", pack_help,
                                    pack_body};
const command_entry unpack_command = {"unpack", "write every block of an asset back to files",
                                      unpack_help, unpack_body};
const command_entry verify_command = {"verify", "compare files with their blocks in an asset",
                                      verify_help, verify_body};

}  // namespace tarvo::cli

// verify: files against their blocks in an asset, read as a game reads them.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "block_index.h"
#include "common.h"
#include "input_files.h"
#include "names.h"
#include "progress_bars.h"

namespace tarvo::cli {

// A block read back through the library, exactly as a game reads it.
std::string read_block(const std::string& asset, const index_entry& e) {
    mem_block out{nullptr, 0, 0};
    const int32_t code = cpp_read_file_block(asset.c_str(), e.desc, &out);
    // The result code is tested before out is used, and the failure names both the asset and the
    // block.
    if (code != TARVO_OK) fail(asset + ": block " + e.name + ": " + describe_result(code));
    // The bytes are copied into a string so that the library's buffer can go back through
    // cpp_free_memory at once; callers have nothing to free.
    std::string bytes(reinterpret_cast<const char*>(out.data), static_cast<size_t>(out.length));
    cpp_free_memory(out.data);
    return bytes;
}

// A name from an index must stay inside DIR.
bool safe_relative(const std::string& name) {
    // Both separators count on every platform, so an index gives the same answer wherever it is
    // unpacked.
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    // A colon in second place is a drive prefix on Windows: "C:x" is relative to that drive, not
    // to DIR.
    if (name.size() > 1 && name[1] == ':') return false;
    size_t begin = 0;
    for (;;) {
        const size_t end = name.find_first_of("/\\", begin);
        // Only a whole part equal to ".." is refused: "a/../b" fails at its second part, while
        // "a..b" passes. At the last part end is npos, which as a count means the rest of the
        // name.
        const std::string part = name.substr(begin, end == std::string::npos ? end : end - begin);
        if (part == "..") return false;
        if (end == std::string::npos) return true;
        begin = end + 1;
    }
}

namespace {

const char* const verify_help =
    "usage: tarvo verify ASSET INDEX [FILE...] [--root DIR]\n"
    "\n"
    "Reads the block of each FILE (every block of INDEX, under its name, when\n"
    "no FILE is given) out of ASSET through cpp_read_file_block and compares it\n"
    "with the file. Exit status 1 at the first difference. Memory: one block\n"
    "at a time, the file read in pieces.\n"
    "\n"
    "  -C, --root DIR  read each FILE from DIR/FILE, as 'tarvo pack --root'\n";

// path is what gets opened; file is the name as the user gave it, used in the messages.
void compare(const context& ctx, const std::string& file, const std::string& path,
             const std::string& asset, const std::string& block) {
    input_file in(ctx, path);
    char piece[65536];
    uint64_t at = 0;
    size_t got;
    while ((got = in.read(piece, sizeof piece)) != 0) {
        // The part of this piece that the block can still match, 0 once the file has run past the
        // block's end. With a block of 70000 bytes and at = 65536, a piece of 14464 bytes has 4464
        // to compare.
        const size_t common =
            static_cast<size_t>(std::min<uint64_t>(got, block.size() > at ? block.size() - at : 0));
        for (size_t i = 0; i < common; ++i) {
            if (piece[i] != block[static_cast<size_t>(at) + i]) {
                fail(file + ": differs from its block in " + asset + " at byte " +
                     std::to_string(at + i));
            }
        }
        at += got;
    }
    // The loop compares only the bytes both sides have, so a file that is shorter or longer than
    // its block but otherwise equal is caught here.
    if (at != block.size()) {
        fail(file + ": " + std::to_string(at) + " bytes, its block in " + asset + " gives " +
             std::to_string(block.size()));
    }
}

int verify_body(context& ctx, const std::vector<std::string>& args) {
    const arguments a(args, {{"root", 'C', true}});
    if (a.help()) return show_help(ctx, verify_help);
    if (a.positionals().size() < 2) usage_error("expects ASSET, INDEX and the FILEs");
    const std::string& asset = a.positionals()[0];
    if (asset == "-") usage_error("ASSET must be a file: its blocks are read where they lie");
    const std::vector<index_entry> entries = read_index(ctx, a.positionals()[1]);
    std::vector<std::string> files(a.positionals().begin() + 2, a.positionals().end());
    if (files.empty()) {
        for (const index_entry& e : entries) files.push_back(e.name);
    }
    // The map points into entries, which is const and outlives it. emplace keeps the first entry
    // when a name occurs twice.
    std::map<std::string, const index_entry*> by_name;
    uint64_t total = 0;
    for (const index_entry& e : entries) by_name.emplace(e.name, &e);
    // Every name is looked up before any block is read. That gives the progress total, and it lets
    // the second loop use the result of find without testing it.
    for (const std::string& f : files) {
        const auto found = by_name.find(stored_name(f, a.value("root")));
        if (found == by_name.end()) fail(f + ": not in the index");
        total += static_cast<uint64_t>(found->second->desc.length);
    }
    progress bar(ctx, "verify", total, progress::measure::bytes);
    const std::string root = a.value("root");
    for (const std::string& f : files) {
        const index_entry* entry = by_name.find(stored_name(f, root))->second;
        // An absolute FILE is opened as given; otherwise root "data" and "a.txt" give
        // "data/a.txt", and "data/" gets no second slash. The empty root is tested first because
        // back() needs at least one character.
        const bool absolute = !f.empty() && (f[0] == '/' || f[0] == '\\');
        const std::string path =
            absolute || root.empty() ? f : root + (root.back() == '/' ? "" : "/") + f;
        compare(ctx, f, path, asset, read_block(asset, *entry));
        bar.advance(static_cast<uint64_t>(entry->desc.length));
    }
    // Printed only if no comparison failed. The count is of FILEs, so one given twice counts
    // twice.
    const std::string summary = asset + ": " + std::to_string(files.size()) + " blocks match\n";
    std::fputs(summary.c_str(), ctx.io.out);
    return exit_ok;
}

}  // namespace

const command_entry verify_command = {"verify", "compare files with their blocks in an asset",
                                      verify_help, verify_body};

}  // namespace tarvo::cli

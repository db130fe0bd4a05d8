// unpack: every block of an asset back to files, read as a game reads them.
#include <memory>
#include <string>
#include <vector>

#include "block_index.h"
#include "common.h"
#include "file_claims.h"
#include "output_files.h"
#include "progress_bars.h"

namespace tarvo::cli {

namespace {

const std::string unpack_help =
    std::string(
        "usage: tarvo unpack ASSET INDEX DIR\n"
        "\n"
        "Reads every block of INDEX (as 'tarvo pack --index' writes it; '-':\n"
        "standard input) out of ASSET through cpp_read_file_block and writes it to\n"
        "DIR/<name>, making the directories it needs. Nothing is left when a\n"
        "block is damaged: no file, no directory it made. Memory: one block at a\n"
        "time.\n"
        "\n") +
    output_rule_help;

// The work runs in two stages: the whole index is read and each name checked, then the blocks are
// read and written one after another, and the commits come last. An index with a bad name
// therefore fails before any directory is made.
int unpack_body(context& ctx, const std::vector<std::string>& args) {
    const arguments a(args, {});
    if (a.help()) return show_help(ctx, unpack_help.c_str());
    if (a.positionals().size() != 3) usage_error("expects ASSET, INDEX and DIR");
    const std::string& asset = a.positionals()[0];
    if (asset == "-") usage_error("ASSET must be a file: its blocks are read where they lie");
    // read_block opens the asset by its path and gets no ctx, so the claim has to be made by hand
    // here.
    ctx.claims->claim_input(asset, asset);
    const std::vector<index_entry> entries = read_index(ctx, a.positionals()[1]);
    // Trailing separators go, so "out//" becomes "out"; the size test keeps a lone "/" from
    // turning into an empty string.
    std::string dir = a.positionals()[2];
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    uint64_t total = 0;
    for (const index_entry& e : entries) {
        if (!safe_relative(e.name)) fail(a.positionals()[1] + ": name " + e.name + " leaves DIR");
        total += static_cast<uint64_t>(e.desc.length);
    }
    // Every file waits, complete, under its temporary name until every block
    // has been read: a damaged block leaves no file of the asset behind.
    made_dirs dirs;
    // Declared after dirs, so destroyed before it: the files go before the directories that hold
    // them.
    std::vector<std::unique_ptr<output_file>> outputs;
    progress bar(ctx, "unpack", total, progress::measure::bytes);
    for (const index_entry& e : entries) {
        const std::string bytes = read_block(asset, e);
        const std::string path = dir + "/" + e.name;
        dirs.make_parent_dirs(path);
        outputs.push_back(std::make_unique<output_file>(ctx, path));
        outputs.back()->write(bytes);
        // Closed now and committed later, since the vector keeps one output_file for each block
        // until the loop ends.
        outputs.back()->close();
        bar.advance(static_cast<uint64_t>(e.desc.length));
    }
    // Reached only when every block was read and written. keep() comes after the commits, so a
    // failure in them still finds the directories unkept.
    for (auto& out : outputs) out->commit();
    dirs.keep();
    return exit_ok;
}

}  // namespace

// The entry takes a pointer into unpack_help, which must stay defined above it: objects in one
// source file are initialised in the order they are written.
const command_entry unpack_command = {"unpack", "write every block of an asset back to files",
                                      unpack_help.c_str(), unpack_body};

}  // namespace tarvo::cli

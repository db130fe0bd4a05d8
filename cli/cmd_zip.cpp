// zip: a file into the compressed payload that cpp_unzip, cpp_read_file
// with flag 1 and the block reads take, in pieces.
#include <string>
#include <vector>

#include "common.h"
#include "input_files.h"
#include "output_files.h"
#include "payload_io.h"
#include "progress_bars.h"
#include "stream_payload.h"

namespace tarvo::cli {
namespace {

// Built at load time from output_rule_help, a pointer initialized with a literal and therefore set
// before any such run-time initialization. zip_command keeps a pointer into this string, so it has
// to stay unchanged and defined above that entry.
const std::string zip_help =
    std::string(
        "usage: tarvo zip IN OUT [--level N]\n"
        "\n"
        "Compresses IN into one compressed payload (a zlib stream) at OUT, byte for\n"
        "byte as cpp_zip does. IN or OUT may be '-'. Memory stays under a few MiB\n"
        "whatever the size; an input of 4 GiB or more, which the library cannot\n"
        "take back, is refused (before reading, where its size is known).\n"
        "\n"
        "  -l, --level N   zlib level, -1 (the default, level 6) or 0 to 9; -1..-9 too\n"
        "\n") +
    output_rule_help;

// 4294967296 bytes. Both tests use >=, so 4294967295 is the largest input accepted.
constexpr uint64_t payload_limit = uint64_t{1} << 32;

int zip_body(context& ctx, const std::vector<std::string>& args) {
    const arguments a(args, {{"level", 'l', true}});
    if (a.help()) return show_help(ctx, zip_help.c_str());
    if (a.positionals().size() != 2) usage_error("expects IN and OUT");
    const int32_t level = parse_level(a);
    input_file in(ctx, a.positionals()[0]);
    const std::string too_large = in.name() + ": 4 GiB or more, too large";
    // A size below zero means it is not known, as for a pipe; the loop's own count then does the
    // refusing. Testing before output_file exists means a refused input creates no temporary.
    if (in.size() >= 0 && static_cast<uint64_t>(in.size()) >= payload_limit) fail(too_large);
    output_file out(ctx, a.positionals()[1]);
    payload_compressor packer(level, in.name());
    const byte_sink sink = [&](const uint8_t* data, size_t size) { out.write(data, size); };
    progress bar(ctx, "zip", static_cast<uint64_t>(in.size() < 0 ? 0 : in.size()),
                 progress::measure::bytes);
    std::vector<uint8_t> piece(size_t{1} << 20);
    uint64_t total = 0;
    size_t got;
    while ((got = in.read(piece.data(), piece.size())) != 0) {
        total += got;
        // Catches input of unknown size and a file that grows while it is read. The throw destroys
        // out uncommitted, which discards what was written.
        if (total >= payload_limit) fail(too_large);
        packer.feed(piece.data(), got, sink);
        bar.advance(got);
    }
    // Has to come before commit, which closes the file the sink writes to.
    packer.finish(sink);
    out.commit();
    return exit_ok;
}

}  // namespace

// The extern declaration in common.h gives this const external linkage; without that include the
// command table could not link to it.
const command_entry zip_command = {"zip", "compress a file into a compressed payload",
                                   zip_help.c_str(), zip_body};

}  // namespace tarvo::cli

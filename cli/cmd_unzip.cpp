// unzip: a compressed payload back to its bytes, in pieces.
#include <string>
#include <vector>

#include "common.h"
#include "input_files.h"
#include "output_files.h"
#include "progress_bars.h"
#include "stream_payload.h"

namespace tarvo::cli {
namespace {

const std::string unzip_help =
    std::string(
        "usage: tarvo unzip IN OUT\n"
        "\n"
        "Decompresses the compressed payload IN to OUT, as cpp_unzip does. IN or\n"
        "OUT may be '-'. A damaged or truncated payload, or bytes after its end\n"
        "(a second stream, garbage), fail naming the byte offset where the payload\n"
        "ended, and write nothing to a file; standard output gets the bytes as they\n"
        "come. Memory stays under a few MiB whatever the size.\n"
        "\n") +
    output_rule_help;

// Each piece read from IN is fed to the decompressor, which hands its output to the sink; neither
// the whole payload nor the whole result is held here.
int unzip_body(context& ctx, const std::vector<std::string>& args) {
    const arguments a(args, {});
    if (a.help()) return show_help(ctx, unzip_help.c_str());
    if (a.positionals().size() != 2) usage_error("expects IN and OUT");
    input_file in(ctx, a.positionals()[0]);
    output_file out(ctx, a.positionals()[1]);
    payload_decompressor unpacker(in.name());
    const byte_sink sink = [&](const uint8_t* data, size_t size) { out.write(data, size); };
    // A negative size would wrap to a huge total when cast, -1 becoming 18446744073709551615, so
    // it counts as 0.
    progress bar(ctx, "unzip", static_cast<uint64_t>(in.size() < 0 ? 0 : in.size()),
                 progress::measure::bytes);
    // One buffer of 1 MiB (1048576 bytes) is reused for every read; got, not the buffer's size,
    // says how much of it is valid.
    std::vector<uint8_t> piece(size_t{1} << 20);
    size_t got;
    while ((got = in.read(piece.data(), piece.size())) != 0) {
        unpacker.feed(piece.data(), got, sink);
        bar.advance(got);
    }
    // A truncated payload shows only once the input has ended, so finish() must come before
    // commit(), or a partial result would be put in place.
    unpacker.finish();
    out.commit();
    return exit_ok;
}

}  // namespace

const command_entry unzip_command = {"unzip", "decompress a compressed payload", unzip_help.c_str(),
                                     unzip_body};

}  // namespace tarvo::cli

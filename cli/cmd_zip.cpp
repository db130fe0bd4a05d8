// zip / unzip: a whole file to and from the compressed payload that
// cpp_unzip, cpp_read_file with flag 1 and the block reads take.
#include <string>

#include "common.h"
#include "core/scoped_mem_buf.h"
#include "file_io.h"
#include "payload_io.h"

namespace tarvo::cli {
namespace {

const char* const zip_help =
    "usage: tarvo zip IN OUT [--level N]\n"
    "\n"
    "Compresses IN into one compressed payload (a zlib stream) at OUT, as\n"
    "cpp_zip does. IN or OUT may be '-'.\n"
    "\n"
    "  -l, --level N   zlib level, -1 (the default, level 6) or 0 to 9\n";

const char* const unzip_help =
    "usage: tarvo unzip IN OUT\n"
    "\n"
    "Decompresses the compressed payload IN to OUT, as cpp_unzip does. IN or\n"
    "OUT may be '-'. A damaged or truncated payload fails and writes nothing.\n";

std::string input_name(const std::string& path) { return path == "-" ? "standard input" : path; }

int zip_body(context& ctx, const std::vector<std::string>& args) {
    const arguments a(args, {{"level", 'l', true}});
    if (a.help()) return show_help(ctx, zip_help);
    if (a.positionals().size() != 2) usage_error("expects IN and OUT");
    const int32_t level = parse_level(a);
    const std::string& in = a.positionals()[0];
    const std::string bytes = read_input(ctx, in);
    scoped_mem_buf packed;
    {
        const busy_bar bar(ctx, "zip");
        compress_bytes(bytes, level, packed, input_name(in));
    }
    write_output(ctx, a.positionals()[1], as_string(packed));
    return exit_ok;
}

int unzip_body(context& ctx, const std::vector<std::string>& args) {
    const arguments a(args, {});
    if (a.help()) return show_help(ctx, unzip_help);
    if (a.positionals().size() != 2) usage_error("expects IN and OUT");
    const std::string& in = a.positionals()[0];
    const std::string bytes = read_input(ctx, in);
    scoped_mem_buf plain;
    {
        const busy_bar bar(ctx, "unzip");
        uncompress_bytes(bytes, plain, input_name(in));
    }
    write_output(ctx, a.positionals()[1], as_string(plain));
    return exit_ok;
}

}  // namespace

const command_entry zip_command = {"zip", "compress a file into a compressed payload", zip_help,
                                   zip_body};
const command_entry unzip_command = {"unzip", "decompress a compressed payload", unzip_help,
                                     unzip_body};

}  // namespace tarvo::cli

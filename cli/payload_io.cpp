#include "payload_io.h"

#include <new>

namespace tarvo::cli {

int32_t parse_level(const arguments& a) {
    return static_cast<int32_t>(parse_integer(a.value("level", "-1"), -1, 9, "--level"));
}

// The library's own calls keep their counts in 32 bits.
static void check_size(const std::string& bytes, const std::string& name) {
    if (bytes.size() >= (uint64_t{1} << 32)) fail(name + ": 4 GiB or more, too large");
}

void compress_bytes(const std::string& bytes, int32_t level, scoped_mem_buf& out,
                    const std::string& name) {
    check_size(bytes, name);
    const int32_t code = pb_buf_compress(out.get(), slice_of(bytes), level, nullptr);
    if (code != TARVO_OK) fail(name + ": " + describe_result(code));
}

void uncompress_bytes(const std::string& bytes, scoped_mem_buf& out, const std::string& name) {
    check_size(bytes, name);
    const int32_t code = pb_buf_uncompress(out.get(), slice_of(bytes), nullptr);
    if (code != TARVO_OK) fail(name + ": " + describe_result(code));
}

}  // namespace tarvo::cli

// The library's compressed payload and buffers as the commands use them.
#pragma once

#include <cstdint>
#include <string>

#include "common.h"
#include "core/scoped_mem_buf.h"

namespace tarvo::cli {

// --level: zlib's -1 to 9, -1 when absent.
int32_t parse_level(const arguments& a);

// pb_buf_compress / pb_buf_uncompress of bytes into out; fail "<name>: reason".
void compress_bytes(const std::string& bytes, int32_t level, scoped_mem_buf& out,
                    const std::string& name);
void uncompress_bytes(const std::string& bytes, scoped_mem_buf& out, const std::string& name);

inline mem_slice slice_of(const std::string& bytes) {
    return mem_slice_buf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
inline std::string as_string(const scoped_mem_buf& buf) {
    return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(buf.size()));
}

}  // namespace tarvo::cli

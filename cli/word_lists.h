// What words check, words pack and censor share: a word list loaded by the
// library's own loader, and bytes shown in messages.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common.h"
#include "tarvo/tarvo.h"

namespace tarvo::cli {

// The loaders take a list's length in 32 bits.
constexpr uint64_t list_limit = uint64_t{1} << 31;

struct handle_deleter {
    void operator()(sensitive_handle* h) const noexcept { sensitive_dispose(h); }
};
using filter_ptr = std::unique_ptr<sensitive_handle, handle_deleter>;

// A list from a file goes through sensitive_read_file, file reading and
// all; bytes already in hand (standard input) through sensitive_read_mem.
// bytes are the file's, read before for the messages.
filter_ptr load_filter(const context& ctx, const std::string& path, const std::string& bytes,
                       bool unzip);
filter_ptr load_filter(const std::string& bytes, bool unzip, const std::string& name);

// --mode and --exclude of censor and words check applied to the filter.
void apply_matching_options(const arguments& a, sensitive_handle* filter);
extern const char* const matching_options_help;

// Bytes for a message, quoted: control bytes and bytes that are not UTF-8
// escaped, and at most about 40 bytes of a longer piece, with its length.
std::string shown(std::string_view bytes);

}  // namespace tarvo::cli

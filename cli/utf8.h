// UTF-8 as the tool checks it: shortest forms only, no surrogates, nothing
// past U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarvo::cli {

// The next code point of text at at, moving at past it; -1 (one byte
// consumed) where the bytes there are not UTF-8.
long next_code_point(std::string_view text, size_t& at);

// The offset of the first byte that is not UTF-8, npos when all are.
size_t first_invalid_utf8(std::string_view text);

}  // namespace tarvo::cli

// A result record as the host holds it before a call, to see that a failed
// call left every byte of it alone. Header-only: the fuzz targets, which
// link none of tests/support/, use it too.
#pragma once

#include <cstring>

#include "tarvo/tarvo.h"

namespace tarvo_test {

// Every byte 0xA5: no export writes that pattern (a result's data is NULL
// or a heap block, its reserved word zero).
inline mem_block untouched_record() noexcept {
    mem_block block;
    std::memset(&block, 0xA5, sizeof block);
    return block;
}

inline bool is_untouched(const mem_block& block) noexcept {
    const mem_block pattern = untouched_record();
    return std::memcmp(&block, &pattern, sizeof block) == 0;
}

}  // namespace tarvo_test

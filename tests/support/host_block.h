// A host's record pointing at bytes the test owns, as a game hands its data
// to an export. Header-only, beside untouched.h.
#pragma once

#include <cstdint>
#include <string>

#include "tarvo/tarvo.h"

namespace tarvo_test {

inline mem_block block_of(const std::string& bytes) noexcept {
    mem_block block{};
    block.data = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
    block.length = static_cast<int32_t>(bytes.size());
    return block;
}

}  // namespace tarvo_test

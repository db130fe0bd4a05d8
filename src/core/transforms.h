// Whole-buffer transforms: zip / unzip of a host buffer into a new block,
// the one-key XOR, and the sparse XOR that block and page reads apply.
#pragma once

#include <cstdint>

#include "tarvo/tarvo.h"

namespace tarvo {

// XORs the selected bytes of the buffer's content with the key byte of
// xor_word (bits 0-7 key, 8-15 start, 16-23 step); always returns 0.
// Positions: start, then each distance one larger than the one before.
int32_t sparse_xor(mem_buf* buf, uint32_t xor_word) noexcept;

int32_t zip_to_host(const void* data, int32_t length, int32_t level, mem_block* out) noexcept;
int32_t unzip_to_host(const void* data, int32_t length, mem_block* out) noexcept;
void xor_in_place(uint8_t* data, uint8_t key, int32_t length) noexcept;

}  // namespace tarvo

// Whole-buffer transforms: zip / unzip of a host buffer into a new block,
// the one-key XOR, and the sparse XOR that block and page reads apply.
#pragma once

#include <climits>
#include <cstdint>

#include "tarvo/tarvo.h"

namespace tarvo {

// XORs the selected bytes of the buffer's content with the key byte of
// xor_word (bits 0-7 key, 8-15 start, 16-23 step); always returns 0.
// Positions: start, then each distance one larger than the one before.
int32_t sparse_xor(mem_buf* buf, uint32_t xor_word) noexcept;

// The most content handed over in one mem_block: INT32_MAX, lowered only by
// tests (so that a bomb past it need not inflate 2 GiB).
uint64_t content_limit() noexcept;
void set_content_limit(uint64_t limit) noexcept;

// pb_buf_uncompress (without a total) that stops once the output passes cap
// bytes and then answers TARVO_ERR_TOO_LARGE, having held at most cap + 1
// bytes of output. What out keeps after a failure is not to be used.
int32_t uncompress_capped(mem_buf* out, mem_slice in, uint64_t cap) noexcept;

int32_t zip_to_host(const void* data, int32_t length, int32_t level, mem_block* out) noexcept;
int32_t unzip_to_host(const void* data, int32_t length, mem_block* out) noexcept;
void xor_in_place(uint8_t* data, uint8_t key, int32_t length) noexcept;

}  // namespace tarvo

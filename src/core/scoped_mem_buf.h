// The library's owning wrapper of one mem_buf: every exit path releases the
// storage. Never copied or moved, because inline content makes the record
// point into itself; contents change hands by swap or detach only.
#pragma once

#include <cstring>

#include "core/transforms.h"
#include "tarvo/tarvo.h"

namespace tarvo {

class scoped_mem_buf {
public:
    scoped_mem_buf() noexcept {
        std::memset(&buf_, 0, sizeof buf_);
        mem_buff_init(&buf_);
    }
    ~scoped_mem_buf() { mem_buf_free(&buf_); }
    scoped_mem_buf(const scoped_mem_buf&) = delete;
    scoped_mem_buf& operator=(const scoped_mem_buf&) = delete;

    void swap(scoped_mem_buf& other) noexcept {
        if (this != &other) mem_swapbuf(&buf_, &other.buf_);
    }

    uint8_t* data() noexcept { return buf_.data; }
    const uint8_t* data() const noexcept { return buf_.data; }
    uint64_t size() const noexcept { return buf_.length; }
    mem_slice slice() const noexcept { return mem_slice_buf(buf_.data, buf_.length); }

    mem_block detach() noexcept {
        mem_block block;
        std::memset(&block, 0, sizeof block);
        mem_detach(&buf_, &block);
        return block;
    }

    // Reports 0 whatever mem_addslice did; callers that must know compare
    // size() before and after.
    int32_t append(mem_slice slice) noexcept {
        mem_addslice(&buf_, slice);
        return 0;
    }

    int32_t compress_into(scoped_mem_buf& out, int32_t level) const noexcept {
        return pb_buf_compress(out.get(), slice(), level, nullptr);
    }
    // Stops past the most content one mem_block can hand over, so that a
    // bomb of a stream cannot fill memory first.
    int32_t uncompress_into(scoped_mem_buf& out) const noexcept {
        return uncompress_capped(out.get(), slice(), content_limit());
    }

    mem_buf* get() noexcept { return &buf_; }

private:
    mem_buf buf_;
};

// Hands a finished result to the host: writes all 16 bytes of *out and
// returns TARVO_OK, or returns an error and leaves *out untouched when the
// content cannot be handed over (too large for a mem_block, or no memory for
// the copy of inline content).
int32_t hand_over(scoped_mem_buf& buf, mem_block* out) noexcept;

}  // namespace tarvo

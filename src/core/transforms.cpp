#include "core/transforms.h"

#include <atomic>
#include <climits>

#include "core/scoped_mem_buf.h"

namespace tarvo {

namespace {
std::atomic<uint64_t> limit_of_content{INT32_MAX};
}  // namespace

uint64_t content_limit() noexcept { return limit_of_content.load(std::memory_order_relaxed); }
void set_content_limit(uint64_t limit) noexcept {
    limit_of_content.store(limit, std::memory_order_relaxed);
}

int32_t sparse_xor(mem_buf* buf, uint32_t xor_word) noexcept {
    const uint8_t key = static_cast<uint8_t>(xor_word & 0xFFu);
    if (key == 0) return 0;
    // The count is the low 32 bits of the length taken as signed, so content
    // of 2^31 bytes or more selects nothing. 64-bit positions cannot wrap.
    const int64_t n = static_cast<int32_t>(static_cast<uint32_t>(buf->length));
    int64_t position = (xor_word >> 8) & 0xFFu;
    int64_t distance = (xor_word >> 16) & 0xFFu;
    while (position < n) {
        buf->data[position] ^= key;
        position += distance;
        ++distance;
    }
    return 0;
}

namespace {

template <class Transform>
int32_t transform_to_host(const void* data, int32_t length, mem_block* out, int32_t refusal,
                          Transform transform) noexcept {
    if (out == nullptr) return TARVO_ERR_NULL_POINTER;
    // A negative length would make a slice that ends before it starts; a
    // null data pointer with bytes to read is no buffer at all.
    if (length < 0 || (data == nullptr && length != 0)) return refusal;
    const auto* begin = static_cast<const uint8_t*>(data);
    const mem_slice in = mem_slice_buf(begin, static_cast<uint64_t>(length));
    scoped_mem_buf buf;
    const int32_t result = transform(buf.get(), in);
    if (result != TARVO_OK) return result;
    return hand_over(buf, out);
}

}  // namespace

int32_t zip_to_host(const void* data, int32_t length, int32_t level, mem_block* out) noexcept {
    return transform_to_host(data, length, out, TARVO_ERR_ZIP, [level](mem_buf* buf, mem_slice in) {
        return pb_buf_compress(buf, in, level, nullptr);
    });
}

int32_t unzip_to_host(const void* data, int32_t length, mem_block* out) noexcept {
    return transform_to_host(data, length, out, TARVO_ERR_UNZIP, [](mem_buf* buf, mem_slice in) {
        return uncompress_capped(buf, in, content_limit());
    });
}

void xor_in_place(uint8_t* data, uint8_t key, int32_t length) noexcept {
    if (length <= 0 || data == nullptr) return;
    for (int32_t i = 0; i < length; ++i) data[i] ^= key;
}

}  // namespace tarvo

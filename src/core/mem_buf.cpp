// mem_buf: the growable byte buffer with 512 bytes of inline storage.
// These functions are both the exports and what the library uses inside.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/invariant.h"
#include "os/os.h"
#include "tarvo/tarvo.h"

namespace {

constexpr uint64_t inline_capacity = TARVO_MEM_BUF_INLINE;
// Doubling from 512 reaches at most 2^63; anything larger can never be met.
constexpr uint64_t max_capacity = uint64_t{1} << 63;

bool is_inline(const mem_buf* buf) { return buf->data == buf->inline_storage; }

// Grows capacity to the first 512 * 2^k that is at least required.
// On failure the buffer is unchanged and its storage stays valid.
bool grow(mem_buf* buf, uint64_t required) {
    if (required <= buf->capacity) return true;
    if (required > max_capacity) return false;
    uint64_t capacity = inline_capacity;
    while (capacity < required) capacity <<= 1;
    // 512 * 2^k, the smallest that holds required.
    TARVO_INVARIANT(capacity >= required && (capacity & (capacity - 1)) == 0 &&
                    (capacity == inline_capacity || capacity / 2 < required));
    if (capacity <= buf->capacity) return true;
    if (capacity > SIZE_MAX) return false;

    uint8_t* block;
    if (is_inline(buf)) {
        block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
        if (block == nullptr) return false;
        if (buf->length != 0) std::memcpy(block, buf->inline_storage, buf->length);
    } else {
        block = static_cast<uint8_t*>(std::realloc(buf->data, static_cast<size_t>(capacity)));
        if (block == nullptr) return false;
    }
    // Large blocks are mostly fresh memory about to be written in full (a
    // file, a decompressed payload): huge pages make its first touch cheap.
    tarvo::os::advise_huge_pages(block, static_cast<size_t>(capacity));
    buf->data = block;
    buf->capacity = capacity;
    return true;
}

}  // namespace

// A null buffer (or a null result record) makes each of these do nothing
// and answer as a buffer that cannot grow would.

void mem_buff_init(mem_buf* buf) {
    if (buf == nullptr) return;
    buf->length = 0;
    buf->capacity = inline_capacity;
    buf->data = buf->inline_storage;
}

void mem_buf_free(mem_buf* buf) {
    if (buf == nullptr) return;
    if (!is_inline(buf)) std::free(buf->data);
    mem_buff_init(buf);
}

void mem_buf_clear(mem_buf* buf) {
    if (buf != nullptr) buf->length = 0;
}

uint8_t* mem_buf_expand(mem_buf* buf, uint64_t n) {
    if (buf == nullptr) return nullptr;
    if (n > UINT64_MAX - buf->length) return nullptr;
    if (!grow(buf, buf->length + n)) return nullptr;
    TARVO_INVARIANT(buf->capacity - buf->length >= n);
    return buf->data + buf->length;
}

uint8_t* mem_buf_reserve(mem_buf* buf, uint64_t total) {
    if (buf == nullptr) return nullptr;
    if (!grow(buf, total)) return nullptr;
    return buf->data + buf->length;
}

uint64_t mem_addslice(mem_buf* buf, mem_slice slice) {
    uint64_t n = mem_slice_len(slice);
    if (n == 0 || buf == nullptr || slice.begin == nullptr) return 0;
    if (mem_buf_expand(buf, n) == nullptr) return 0;
    std::memcpy(buf->data + buf->length, slice.begin, static_cast<size_t>(n));
    buf->length += n;
    return n;
}

void mem_detach(mem_buf* buf, mem_block* out) {
    if (buf == nullptr || out == nullptr) return;
    out->data = nullptr;
    out->length = 0;
    if (buf->length == 0) return;
    // A mem_block cannot describe 2^31 bytes or more: refuse rather than
    // hand over a truncated length.
    if (buf->length > INT32_MAX) return;
    if (is_inline(buf)) {
        // Inline content never outgrows the inline storage: growth past it
        // moves the content to the heap.
        TARVO_INVARIANT(buf->length <= inline_capacity);
        auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(buf->length)));
        if (copy == nullptr) return;
        std::memcpy(copy, buf->inline_storage, static_cast<size_t>(buf->length));
        out->data = copy;
        out->length = static_cast<int32_t>(buf->length);
        return;
    }
    out->data = buf->data;
    out->length = static_cast<int32_t>(buf->length);
    mem_buff_init(buf);
}

mem_slice mem_slice_buf(const uint8_t* p, uint64_t n) {
    mem_slice slice;
    slice.begin = p;
    // Pointer arithmetic on integers: a null p with n == 0 must stay defined.
    slice.end = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(p) +
                                                 static_cast<uintptr_t>(n));
    return slice;
}

uint64_t mem_slice_len(mem_slice slice) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(slice.end) -
                                 reinterpret_cast<uintptr_t>(slice.begin));
}

void mem_swapbuf(mem_buf* a, mem_buf* b) {
    if (a == b || a == nullptr || b == nullptr) return;
    const bool a_inline = is_inline(a);
    const bool b_inline = is_inline(b);
    if (!a_inline && !b_inline) {
        std::swap(a->length, b->length);
        std::swap(a->capacity, b->capacity);
        std::swap(a->data, b->data);
        return;
    }
    if (a_inline && b_inline) {
        TARVO_INVARIANT(a->length <= inline_capacity && b->length <= inline_capacity);
        uint8_t scratch[TARVO_MEM_BUF_INLINE];
        std::memcpy(scratch, a->inline_storage, sizeof scratch);
        std::memcpy(a->inline_storage, b->inline_storage, sizeof scratch);
        std::memcpy(b->inline_storage, scratch, sizeof scratch);
        std::swap(a->length, b->length);
        return;
    }
    mem_buf* heap = a_inline ? b : a;
    mem_buf* inl = a_inline ? a : b;
    TARVO_INVARIANT(inl->length <= inline_capacity);
    uint8_t* block = heap->data;
    uint64_t block_length = heap->length;
    uint64_t block_capacity = heap->capacity;
    std::memcpy(heap->inline_storage, inl->inline_storage, static_cast<size_t>(inl->length));
    heap->length = inl->length;
    heap->capacity = inline_capacity;
    heap->data = heap->inline_storage;
    inl->data = block;
    inl->length = block_length;
    inl->capacity = block_capacity;
}

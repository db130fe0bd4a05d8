// The compressed payload: exactly one zlib stream (zlib wrapper, window 15,
// memory level 8, default strategy), produced and consumed through zlib's
// stream interface.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/transforms.h"
#include "tarvo/tarvo.h"

namespace {

constexpr unsigned piece_size = 512;
constexpr uint64_t min_presize_input = 4096;
constexpr uint64_t max_presize = uint64_t{256} << 20;

uint64_t pow2_capacity(uint64_t required) {
    uint64_t capacity = TARVO_MEM_BUF_INLINE;
    while (capacity < required) capacity <<= 1;
    return capacity;
}

// Brings the buffer back to the capacity that growing 512 bytes at a time
// would have reached for its current length.
void shrink_to(mem_buf* buf, uint64_t capacity) {
    if (buf->capacity <= capacity || buf->data == buf->inline_storage) return;
    if (capacity == TARVO_MEM_BUF_INLINE) {
        uint8_t* block = buf->data;
        std::memcpy(buf->inline_storage, block, static_cast<size_t>(buf->length));
        buf->data = buf->inline_storage;
        buf->capacity = capacity;
        std::free(block);
        return;
    }
    void* block = std::realloc(buf->data, static_cast<size_t>(capacity));
    if (block == nullptr) return;  // keeping the larger block is harmless
    buf->data = static_cast<uint8_t*>(block);
    buf->capacity = capacity;
}

// A null buffer, or a slice of bytes that begins at null: refused before
// anything is touched.
bool unusable(const mem_buf* out, mem_slice in) {
    return out == nullptr || (in.begin == nullptr && in.end != nullptr);
}

// Hands a slice to inflate in pieces that fit its 32-bit counts.
class input_feed {
public:
    explicit input_feed(mem_slice in) : next_(in.begin), left_(mem_slice_len(in)) {}

    // Gives the stream the next piece once it has used up the last one.
    void refill(z_stream& stream) {
        if (stream.avail_in != 0 || left_ == 0) return;
        const uInt piece = static_cast<uInt>(std::min<uint64_t>(left_, UINT_MAX));
        stream.next_in = const_cast<Bytef*>(next_);
        stream.avail_in = piece;
        next_ += piece;
        left_ -= piece;
    }
    bool exhausted(const z_stream& stream) const { return stream.avail_in == 0 && left_ == 0; }

private:
    const uint8_t* next_;
    uint64_t left_;
};

}  // namespace

int32_t pb_buf_compress(mem_buf* out, mem_slice in, int32_t level, uint64_t* total) {
    if (unusable(out, in)) return TARVO_ERR_NULL_POINTER;
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return TARVO_ERR_ZLIB_INIT;
    }
    // The piece sizes and flush points decide the bytes of stored (level 0)
    // blocks, so they are kept exactly: 512-byte input pieces, 512-byte
    // output areas, Z_FINISH on the last piece.
    uint64_t remaining = mem_slice_len(in);
    const uint8_t* position = in.begin;
    int ret = Z_OK;
    bool failed = false;
    do {
        const unsigned piece = static_cast<unsigned>(std::min<uint64_t>(remaining, piece_size));
        const int flush = piece == remaining ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = const_cast<Bytef*>(position);
        stream.avail_in = piece;
        do {
            uint8_t area[piece_size];
            stream.next_out = area;
            stream.avail_out = piece_size;
            ret = deflate(&stream, flush);
            if (ret != Z_OK && ret != Z_STREAM_END) {
                failed = true;
                break;
            }
            const uint64_t produced = piece_size - stream.avail_out;
            if (produced != 0 && mem_addslice(out, mem_slice_buf(area, produced)) != produced) {
                failed = true;
                break;
            }
        } while (stream.avail_out == 0);
        remaining -= piece;
        position += piece;
    } while (!failed && ret != Z_STREAM_END);

    if (total != nullptr) *total = stream.total_out;
    deflateEnd(&stream);
    return !failed && ret == Z_STREAM_END ? TARVO_OK : TARVO_ERR_ZIP;
}

namespace {

// One inflate call into a fresh 512-byte area, appended to out when the call
// succeeds; an append that cannot grow the buffer answers Z_MEM_ERROR. The
// stream's avail_out tells afterwards whether the area came back full.
int inflate_area(z_stream& stream, mem_buf* out, unsigned size = piece_size) {
    uint8_t area[piece_size];
    stream.next_out = area;
    stream.avail_out = size;
    const int ret = inflate(&stream, Z_NO_FLUSH);
    if (ret != Z_OK && ret != Z_STREAM_END) return ret;
    const uint64_t produced = size - stream.avail_out;
    if (produced != 0 && mem_addslice(out, mem_slice_buf(area, produced)) != produced)
        return Z_MEM_ERROR;
    return ret;
}

// Decompression through fresh 512-byte areas, one per inflate call and
// appended after it: the area of a failing call is dropped, and the loop
// goes on only while an area came back full and input is left. Used for
// input that does not decompress, where which bytes are kept depends on the
// area boundaries and on when inflate sees the input run out. Areas shrink
// so that the output stops one byte past cap (see uncompress_up_to).
int32_t uncompress_in_areas(mem_buf* out, mem_slice in, uint64_t* total, uint64_t cap) {
    const uint64_t most = cap < UINT64_MAX ? cap + 1 : cap;
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, 15) != Z_OK) {
        if (total != nullptr) *total = 0;
        return TARVO_ERR_UNZIP;
    }
    const uint64_t start_length = out->length;
    input_feed input(in);
    int ret = Z_OK;
    bool too_large = false;
    for (;;) {
        input.refill(stream);
        const uint64_t left = most - (out->length - start_length);
        if (left == 0) {
            too_large = true;
            break;
        }
        const unsigned size = static_cast<unsigned>(std::min<uint64_t>(left, piece_size));
        ret = inflate_area(stream, out, size);
        if (ret != Z_OK && ret != Z_STREAM_END) break;
        if (stream.avail_out != 0 || input.exhausted(stream)) break;
    }
    if (total != nullptr) *total = stream.total_out;
    inflateEnd(&stream);
    if (too_large || out->length - start_length > cap) return TARVO_ERR_TOO_LARGE;
    return ret == Z_STREAM_END ? TARVO_OK : TARVO_ERR_UNZIP;
}

// Inflates straight into the buffer's free space instead of through
// 512-byte areas. For a stream that decompresses, that delivers what the
// areas deliver (the same appended bytes, total, final length and
// capacity). For one that does not, what is kept depends on the area
// boundaries, so the call is redone through the areas themselves: a failure
// costs a second pass, a success costs nothing.
//
// With a cap, output stops one byte past it (most bytes), so a stream that
// would inflate to far more costs no more than the cap: the answer is then
// TARVO_ERR_TOO_LARGE, whatever follows in the stream.
int32_t uncompress_up_to(mem_buf* out, mem_slice in, uint64_t* total, uint64_t cap) {
    if (unusable(out, in)) return TARVO_ERR_NULL_POINTER;
    const uint64_t most = cap < UINT64_MAX ? cap + 1 : cap;
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, 15) != Z_OK) return TARVO_ERR_ZLIB_INIT;

    const uint64_t start_length = out->length;
    const uint64_t start_capacity = out->capacity;
    input_feed input(in);
    const uint64_t input_size = mem_slice_len(in);

    // Each inflate call can copy back-references straight out of the output
    // only within what that call wrote; the first 32 KiB of every call go
    // through zlib's window. Growing 2x per call makes that a large share of
    // the work, so make room for a typical expansion first. Untouched room
    // costs nothing, and the capacity is brought back to what 512-byte steps
    // would have reached once the stream is done.
    if (input_size >= min_presize_input) {
        const uint64_t guess = std::min({input_size * 4, max_presize, most});
        mem_buf_reserve(out, start_length + guess);  // a refusal only costs speed
    }

    int ret = Z_OK;
    bool too_large = false;
    for (;;) {
        input.refill(stream);
        const uint64_t left = most - (out->length - start_length);
        if (left == 0) {
            too_large = true;
            break;
        }
        const uint64_t free_space = std::min(out->capacity - out->length, left);
        if (free_space == 0) {
            // Where the buffer is full, one 512-byte area, so that growth
            // happens only for output that actually comes.
            ret = inflate_area(stream, out,
                               static_cast<unsigned>(std::min<uint64_t>(left, piece_size)));
            if (ret != Z_OK && ret != Z_STREAM_END) break;
            if (ret == Z_STREAM_END || stream.avail_out != 0 || input.exhausted(stream)) break;
            continue;
        }
        const uInt room = static_cast<uInt>(std::min<uint64_t>(free_space, UINT_MAX));
        stream.next_out = out->data + out->length;
        stream.avail_out = room;
        const uLong before = stream.total_out;
        ret = inflate(&stream, Z_NO_FLUSH);
        if (ret != Z_OK && ret != Z_STREAM_END) break;
        out->length += stream.total_out - before;
        if (ret == Z_STREAM_END || stream.avail_out != 0 || input.exhausted(stream)) break;
    }
    // Output of most bytes, the stream's end included, still passes the cap.
    too_large = too_large || out->length - start_length > cap;
    const bool complete = ret == Z_STREAM_END && !too_large;
    const uint64_t produced_total = stream.total_out;
    inflateEnd(&stream);

    int32_t result = TARVO_OK;
    if (too_large) {
        out->length = start_length;
        result = TARVO_ERR_TOO_LARGE;
    } else if (complete) {
        if (total != nullptr) *total = produced_total;
    } else {
        // The output so far is kept storage for the second pass: it rewrites
        // the same bytes and needs no growth up to where the first stopped.
        out->length = start_length;
        result = uncompress_in_areas(out, in, total, cap);
        if (result == TARVO_ERR_TOO_LARGE) out->length = start_length;
    }
    shrink_to(out, std::max(start_capacity, pow2_capacity(out->length)));
    return result;
}

}  // namespace

int32_t pb_buf_uncompress(mem_buf* out, mem_slice in, uint64_t* total) {
    return uncompress_up_to(out, in, total, UINT64_MAX);
}

namespace tarvo {

int32_t uncompress_capped(mem_buf* out, mem_slice in, uint64_t cap) noexcept {
    return uncompress_up_to(out, in, nullptr, cap);
}

}  // namespace tarvo

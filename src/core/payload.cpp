// The compressed payload: exactly one zlib stream (zlib wrapper, window 15,
// memory level 8, default strategy), produced through zlib's stream
// interface and consumed by libdeflate where the build has it (64-bit
// targets), by zlib otherwise and wherever libdeflate does not settle a call.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(TARVO_USE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include "core/invariant.h"
#include "core/transforms.h"
#include "os/os.h"
#include "tarvo/tarvo.h"

namespace {

namespace os = tarvo::os;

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
bool null_arguments(const mem_buf* out, mem_slice in) {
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
    if (null_arguments(out, in)) return TARVO_ERR_NULL_POINTER;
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
    uint64_t produced_total = 0;  // total_out is 32 bits on Windows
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
            produced_total += produced;
            if (produced != 0 && mem_addslice(out, mem_slice_buf(area, produced)) != produced) {
                failed = true;
                break;
            }
        } while (stream.avail_out == 0);
        remaining -= piece;
        position += piece;
    } while (!failed && ret != Z_STREAM_END);

    if (total != nullptr) *total = produced_total;
    deflateEnd(&stream);
    return !failed && ret == Z_STREAM_END ? TARVO_OK : TARVO_ERR_ZIP;
}

namespace {

// The cap of one decompression, counted from where its output began. A
// stream is known to pass cap once cap + 1 bytes have come out of it, so
// output never needs to grow past that length to tell; an uncapped call
// (cap UINT64_MAX) never stops early.
class capped_output {
public:
    capped_output(mem_buf* out, uint64_t cap)
        : out_(out),
          start_length_(out->length),
          cap_(cap),
          stop_length_(cap < UINT64_MAX ? cap + 1 : cap) {}

    mem_buf* buffer() const { return out_; }
    uint64_t produced() const { return out_->length - start_length_; }
    // How many more bytes may come before the cap is known to be passed.
    uint64_t room_left() const {
        TARVO_INVARIANT(out_->length >= start_length_ && produced() <= stop_length_);
        return stop_length_ - produced();
    }
    // What room_left allows in one 512-byte area.
    unsigned area_size() const {
        return static_cast<unsigned>(std::min<uint64_t>(room_left(), piece_size));
    }
    // The stream has passed the cap: it is too large whatever follows in it.
    bool passed() const { return produced() > cap_; }
    void drop() { out_->length = start_length_; }
    // The most output that settles the answer: a decompressor given this
    // much room either finishes within it or has passed the cap.
    uint64_t stop_length() const { return stop_length_; }

private:
    mem_buf* out_;
    uint64_t start_length_;
    uint64_t cap_;
    uint64_t stop_length_;
};

// One zlib inflate stream over the whole input, which it is handed in pieces
// that fit its 32-bit counts. Its output is counted here in 64 bits: zlib's
// total_out is 32 bits where unsigned long is (Windows), and would wrap at
// 4 GiB.
class inflater {
public:
    explicit inflater(mem_slice in) : input_(in) {
        std::memset(&stream_, 0, sizeof stream_);
        ready_ = inflateInit2(&stream_, 15) == Z_OK;
    }
    ~inflater() {
        if (ready_) inflateEnd(&stream_);
    }
    inflater(const inflater&) = delete;
    inflater& operator=(const inflater&) = delete;

    bool ready() const { return ready_; }
    uint64_t total() const { return total_; }
    bool input_exhausted() const { return input_.exhausted(stream_); }

    // One inflate call into [to, to + room); returns zlib's code and sets
    // produced to what the call wrote.
    int run(uint8_t* to, unsigned room, uint64_t& produced) {
        input_.refill(stream_);
        stream_.next_out = to;
        stream_.avail_out = room;
        const int ret = inflate(&stream_, Z_NO_FLUSH);
        TARVO_INVARIANT(stream_.avail_out <= room);
        produced = room - stream_.avail_out;
        total_ += produced;
        return ret;
    }
    // Whether the last call filled all the room it was given.
    bool filled() const { return stream_.avail_out == 0; }

private:
    input_feed input_;
    z_stream stream_;
    uint64_t total_ = 0;
    bool ready_ = false;
};

// How a zlib pass offers room to inflate: through a fresh 512-byte area per
// call, appended after it (the defining procedure, whose kept bytes on a
// failure depend on the area boundaries), or straight into the buffer's free
// space, which gives the same outcome for a stream that decompresses.
enum class room_kind { areas, free_space };

struct pass_outcome {
    int ret;         // the last inflate code
    bool too_large;  // the output has passed the cap
};

// One inflate call into a fresh 512-byte area (size bytes of it), appended
// to the output when the call succeeds; an append that cannot grow the
// buffer answers Z_MEM_ERROR.
int inflate_area(inflater& z, mem_buf* out, unsigned size) {
    uint8_t area[piece_size];
    uint64_t produced = 0;
    const int ret = z.run(area, size, produced);
    if (ret != Z_OK && ret != Z_STREAM_END) return ret;
    if (produced != 0 && mem_addslice(out, mem_slice_buf(area, produced)) != produced)
        return Z_MEM_ERROR;
    return ret;
}

// Inflates the whole input into output until the stream ends, fails, runs
// out of input, or is known to pass the cap. The areas shrink as the cap
// nears, so output stops one byte past it.
pass_outcome inflate_pass(inflater& z, capped_output& output, room_kind kind) {
    mem_buf* out = output.buffer();
    int ret = Z_OK;
    for (;;) {
        const uint64_t room_left = output.room_left();
        if (room_left == 0) return {ret, true};
        const uint64_t free_space =
            kind == room_kind::areas ? 0 : std::min(out->capacity - out->length, room_left);
        if (free_space == 0) {
            // A full buffer also takes one area, so that it grows only for
            // output that actually comes.
            ret = inflate_area(z, out, output.area_size());
        } else {
            const unsigned room = static_cast<unsigned>(std::min<uint64_t>(free_space, UINT_MAX));
            uint64_t produced = 0;
            ret = z.run(out->data + out->length, room, produced);
            if (ret == Z_OK || ret == Z_STREAM_END) out->length += produced;
        }
        TARVO_INVARIANT(output.produced() <= output.stop_length());
        if (ret != Z_OK && ret != Z_STREAM_END) break;
        if (ret == Z_STREAM_END || !z.filled() || z.input_exhausted()) break;
    }
    // A stream that ends exactly at cap + 1 bytes stops with Z_STREAM_END
    // before the loop above ever finds no room left: its length alone shows
    // that it passed the cap.
    return {ret, output.passed()};
}

// The defining procedure, through 512-byte areas: used for input that does
// not decompress, where which bytes are kept depends on the area boundaries
// and on when inflate sees the input run out.
int32_t inflate_in_areas(mem_buf* out, mem_slice in, uint64_t* total, uint64_t cap) {
    inflater z(in);
    if (!z.ready()) {
        if (total != nullptr) *total = 0;
        return TARVO_ERR_UNZIP;
    }
    capped_output output(out, cap);
    const pass_outcome pass = inflate_pass(z, output, room_kind::areas);
    if (total != nullptr) *total = z.total();
    if (pass.too_large) {
        output.drop();
        return TARVO_ERR_TOO_LARGE;
    }
    return pass.ret == Z_STREAM_END ? TARVO_OK : TARVO_ERR_UNZIP;
}

// zlib straight into the buffer's free space. For a stream that
// decompresses, that delivers what the areas deliver (the same appended
// bytes, total, final length and capacity). For one that does not, what is
// kept depends on the area boundaries, so the call is redone through the
// areas themselves: a failure costs a second pass, a success costs nothing.
int32_t inflate_with_zlib(mem_buf* out, mem_slice in, uint64_t* total, uint64_t cap) {
    capped_output output(out, cap);
    pass_outcome pass{Z_OK, false};
    uint64_t produced_total = 0;
    {
        inflater z(in);
        if (!z.ready()) return TARVO_ERR_ZLIB_INIT;
        // Each inflate call can copy back-references straight out of the
        // output only within what that call wrote; the first 32 KiB of every
        // call go through zlib's window. Growing 2x per call makes that a
        // large share of the work, so make room for a typical expansion
        // first. Untouched room costs nothing, and the capacity is brought
        // back to what 512-byte steps would have reached once the stream is
        // done.
        const uint64_t input_size = mem_slice_len(in);
        if (input_size >= min_presize_input) {
            const uint64_t guess = std::min({input_size * 4, max_presize, output.stop_length()});
            mem_buf_reserve(out, out->length + guess);  // a refusal only costs speed
        }
        pass = inflate_pass(z, output, room_kind::free_space);
        produced_total = z.total();
    }
    if (pass.too_large) {
        output.drop();
        return TARVO_ERR_TOO_LARGE;
    }
    if (pass.ret == Z_STREAM_END) {
        if (total != nullptr) *total = produced_total;
        return TARVO_OK;
    }
    // The output so far is kept storage for the second pass: it rewrites the
    // same bytes and needs no growth up to where the first stopped.
    output.drop();
    return inflate_in_areas(out, in, total, cap);
}

#if defined(TARVO_USE_LIBDEFLATE)

// A deflate stream cannot expand one input byte into more than 1032 output
// bytes (four 258-byte matches of two bits each), so that many times the
// input, and never more than the cap allows, is room enough for any stream
// that decompresses.
constexpr uint64_t max_expansion = 1032;
// An uncapped call reserves no more than this, the most that one mem_block
// hands over anyway; a larger stream goes on through zlib.
constexpr uint64_t max_reservation = uint64_t{1} << 31;

struct decompressor_deleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// libdeflate picks its CPU-specific functions on first use and stores them
// unsynchronised; one first use while a function-local static is being
// initialised (which other threads wait for) makes every later call a plain
// read.
void pick_cpu_functions_once(libdeflate_decompressor* d) {
    static const bool picked = [d] {
        static const uint8_t one_byte[] = {0x78, 0x9C, 0x4B, 0x04, 0x00, 0x00, 0x62, 0x00, 0x62};
        uint8_t a = 0;
        return libdeflate_zlib_decompress(d, one_byte, sizeof one_byte, &a, 1, nullptr) ==
               LIBDEFLATE_SUCCESS;
    }();
    static_cast<void>(picked);
}

// Where a reservation is charged whole (Windows), the first try gets room
// for an expansion that game data rarely exceeds; only a stream that needs
// more pays for a second try in the full room.
constexpr uint64_t first_expansion = 16;
constexpr uint64_t first_extra_room = uint64_t{1} << 20;

// One libdeflate call into room bytes reserved after the buffer's content;
// false when the room cannot be had.
bool decompress_into_room(libdeflate_decompressor* d, mem_buf* out, mem_slice in, uint64_t room,
                          size_t& produced, libdeflate_result& r) {
    if (mem_buf_reserve(out, out->length + room) == nullptr) return false;
    // Growing 512 bytes at a time gives huge pages only to a block of more
    // than 2 MiB; a small output in the reservation must not touch a whole
    // one either.
    os::advise_small_pages(
        out->data + out->length,
        static_cast<size_t>(std::min(room, uint64_t{os::huge_page_advice_threshold})));
    size_t consumed = 0;
    r = libdeflate_zlib_decompress_ex(d, in.begin, static_cast<size_t>(mem_slice_len(in)),
                                      out->data + out->length, static_cast<size_t>(room), &consumed,
                                      &produced);
    TARVO_INVARIANT(r != LIBDEFLATE_SUCCESS || (produced <= room && consumed <= mem_slice_len(in)));
    return true;
}

// libdeflate, in one call, into room reserved for the whole output. It
// settles the call only when the stream decompresses (or is known to pass
// the cap): its build refuses every stream that zlib refuses, but on a
// failure the bytes that zlib would keep differ, so failures return false
// and go to zlib (which finds the room already reserved). The reservation
// is one block of the buffer's own: on 64-bit systems its untouched pages
// are address space only, and the block is cut back to the capacity that
// 512-byte steps would have reached, so the buffer ends as the zlib path
// leaves it.
bool inflate_whole(mem_buf* out, mem_slice in, uint64_t* total, uint64_t cap, int32_t& result) {
    capped_output output(out, cap);
    const uint64_t input_size = mem_slice_len(in);
    if (in.begin == nullptr || input_size > SIZE_MAX / max_expansion) return false;
    uint64_t room = std::min(input_size * max_expansion + max_expansion, output.stop_length());
    if (cap == UINT64_MAX) room = std::min(room, max_reservation);
    if (room > SIZE_MAX || room > UINT64_MAX - out->length) return false;
    uint64_t first_room = room;
    if (!os::untouched_pages_are_free())
        first_room = std::min(room, input_size * first_expansion + first_extra_room);

    std::unique_ptr<libdeflate_decompressor, decompressor_deleter> d(
        libdeflate_alloc_decompressor());
    if (d == nullptr) return false;
    pick_cpu_functions_once(d.get());
    size_t produced = 0;
    libdeflate_result r = LIBDEFLATE_BAD_DATA;
    if (!decompress_into_room(d.get(), out, in, first_room, produced, r)) return false;
    if (r == LIBDEFLATE_INSUFFICIENT_SPACE && first_room < room &&
        !decompress_into_room(d.get(), out, in, room, produced, r)) {
        return false;
    }
    if (r != LIBDEFLATE_SUCCESS) return false;
    out->length += produced;
    if (output.passed()) {
        output.drop();
        result = TARVO_ERR_TOO_LARGE;
        return true;
    }
    if (total != nullptr) *total = produced;
    result = TARVO_OK;
    return true;
}

#endif

// Every decompression of the library. Past the cap the answer is
// TARVO_ERR_TOO_LARGE, having held at most cap + 1 bytes of output.
int32_t inflate_capped(mem_buf* out, mem_slice in, uint64_t* total, uint64_t cap) {
    if (null_arguments(out, in)) return TARVO_ERR_NULL_POINTER;
    const uint64_t start_capacity = out->capacity;
    int32_t result = TARVO_OK;
#if defined(TARVO_USE_LIBDEFLATE)
    if (!inflate_whole(out, in, total, cap, result))
#endif
        result = inflate_with_zlib(out, in, total, cap);
    shrink_to(out, std::max(start_capacity, pow2_capacity(out->length)));
    TARVO_INVARIANT(out->capacity >= out->length);
    return result;
}

}  // namespace

int32_t pb_buf_uncompress(mem_buf* out, mem_slice in, uint64_t* total) {
    return inflate_capped(out, in, total, UINT64_MAX);
}

namespace tarvo {

int32_t uncompress_capped(mem_buf* out, mem_slice in, uint64_t cap) noexcept {
    return inflate_capped(out, in, nullptr, cap);
}

}  // namespace tarvo

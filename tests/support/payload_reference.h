// The compressed payload's two directions written out directly against zlib,
// with nothing clever: 512-byte input pieces and 512-byte output areas,
// appended through the buffer's own growth. The library's fast paths must
// reproduce these outcomes exactly (bytes, result, total, final capacity).
// Shared by the payload tests and the fuzz targets; free of any test
// framework so that both can use it.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/scoped_mem_buf.h"
#include "tarvo/tarvo.h"

namespace tarvo_test {

using bytes = std::vector<uint8_t>;

// Compresses in at level into out (appended); the payload export's result:
// 0, 1 when the stream cannot be set up (out untouched), -521 on an error.
inline int32_t reference_compress_into(const uint8_t* in, size_t size, int level, bytes& out) {
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
    size_t remaining = size;
    const uint8_t* pos = in;
    int ret;
    do {
        const unsigned piece = static_cast<unsigned>(std::min<size_t>(remaining, 512));
        const int flush = piece == remaining ? Z_FINISH : Z_NO_FLUSH;
        s.next_in = const_cast<Bytef*>(pos);
        s.avail_in = piece;
        do {
            uint8_t area[512];
            s.next_out = area;
            s.avail_out = 512;
            ret = deflate(&s, flush);
            if (ret != Z_OK && ret != Z_STREAM_END) {
                deflateEnd(&s);
                return -521;
            }
            out.insert(out.end(), area, area + (512 - s.avail_out));
        } while (s.avail_out == 0);
        remaining -= piece;
        pos += piece;
    } while (ret != Z_STREAM_END);
    deflateEnd(&s);
    return 0;
}

// The payload of in at a valid level.
inline bytes reference_compress(const bytes& in, int level) {
    bytes out;
    reference_compress_into(in.data(), in.size(), level, out);
    return out;
}

struct uncompress_outcome {
    int32_t result;
    uint64_t total;
    bytes content;
    uint64_t capacity;
};

// Decompresses in after prefix: the last inflate call's output is kept only
// when that call did not fail, and each area is appended as it comes back.
inline uncompress_outcome reference_uncompress(const bytes& prefix, const uint8_t* in,
                                               size_t size) {
    tarvo::scoped_mem_buf buf;
    buf.append(mem_slice_buf(prefix.data(), prefix.size()));
    z_stream s{};
    if (inflateInit2(&s, 15) != Z_OK) {
        return {1, 0, bytes(buf.data(), buf.data() + buf.size()), buf.get()->capacity};
    }
    s.next_in = const_cast<Bytef*>(in);
    s.avail_in = static_cast<uInt>(size);
    int ret;
    for (;;) {
        uint8_t area[512];
        s.next_out = area;
        s.avail_out = 512;
        ret = inflate(&s, Z_NO_FLUSH);
        if (ret != Z_OK && ret != Z_STREAM_END) break;
        const uint64_t produced = 512 - s.avail_out;
        uint8_t* dst = mem_buf_expand(buf.get(), produced);
        if (produced != 0) std::memcpy(dst, area, produced);
        buf.get()->length += produced;
        if (!(s.avail_out == 0 && s.avail_in != 0)) break;
    }
    uncompress_outcome o{ret == Z_STREAM_END ? 0 : -520, s.total_out,
                         bytes(buf.data(), buf.data() + buf.size()), buf.get()->capacity};
    inflateEnd(&s);
    return o;
}

inline uncompress_outcome reference_uncompress(const bytes& prefix, const bytes& in) {
    return reference_uncompress(prefix, in.data(), in.size());
}

}  // namespace tarvo_test

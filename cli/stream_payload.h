// The library's compressed payload and sparse XOR, piece by piece, so that
// no command holds a whole input or output: the bytes are exactly those of
// pb_buf_compress and sparse_xor over the whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <zlib.h>

namespace tarvo::cli {

// Where produced bytes go.
using byte_sink = std::function<void(const uint8_t* data, size_t size)>;

// pb_buf_compress in pieces. Its bytes depend on how the input is cut for
// deflate (stored blocks at level 0 do): 512-byte pieces from the start,
// Z_FINISH with the last, and 512-byte output areas, as the library feeds
// zlib. So a piece is held back until the next byte (or the end) shows
// whether it is the last.
class payload_compressor {
public:
    // Throws failure "<name>: ..." when zlib cannot start.
    payload_compressor(int32_t level, const std::string& name);
    ~payload_compressor();
    payload_compressor(const payload_compressor&) = delete;
    payload_compressor& operator=(const payload_compressor&) = delete;

    void feed(const uint8_t* data, size_t size, const byte_sink& sink);
    // The input is complete: the rest of the stream goes to sink.
    void finish(const byte_sink& sink);

private:
    void deflate_piece(int flush, const byte_sink& sink);

    z_stream stream_;
    std::string name_;
    uint8_t pending_[512];
    size_t pending_size_ = 0;
};

// pb_buf_uncompress in pieces, refusing anything after the stream's end.
class payload_decompressor {
public:
    explicit payload_decompressor(const std::string& name);
    ~payload_decompressor();
    payload_decompressor(const payload_decompressor&) = delete;
    payload_decompressor& operator=(const payload_decompressor&) = delete;

    // Fails "<name>: ..." on damaged data and on bytes after the end
    // (naming the byte offset where the stream ended).
    void feed(const uint8_t* data, size_t size, const byte_sink& sink);
    // Fails when the stream has not ended.
    void finish();

private:
    z_stream stream_;
    std::string name_;
    bool ended_ = false;
    uint64_t consumed_ = 0;  // input before this piece: 64 bits on every system
};

// sparse_xor over a block of total bytes that arrives in pieces.
class xor_stream {
public:
    xor_stream(uint32_t xor_word, uint64_t total);
    void apply(uint8_t* data, size_t size);

private:
    uint8_t key_;
    int64_t end_;
    int64_t position_;
    int64_t distance_;
    int64_t base_ = 0;
};

}  // namespace tarvo::cli

// The library's compressed payload and sparse XOR, piece by piece, so that
// no command holds a whole input or output: the bytes are exactly those of
// pb_buf_compress and sparse_xor over the whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

namespace tarvo::cli {

// One compressed payload made on several threads, as pigz makes a stream:
// the input is cut into pieces of a fixed size from its start, each piece
// is deflated on its own (with the 32 KiB before it as its dictionary, so
// little is lost) and ends on a byte boundary, and the pieces follow one
// another in a single zlib stream with one Adler-32. The bytes depend only
// on the input and the level, never on the number of threads or the
// machine; they differ from pb_buf_compress's, which the library reads
// back all the same.
class parallel_compressor {
public:
    static constexpr size_t piece_size = size_t{1} << 20;

    // threads 1: everything on the calling thread. Throws failure
    // "<name>: ..." when zlib cannot start.
    parallel_compressor(int32_t level, unsigned threads, const std::string& name);
    ~parallel_compressor();
    parallel_compressor(const parallel_compressor&) = delete;
    parallel_compressor& operator=(const parallel_compressor&) = delete;

    void feed(const uint8_t* data, size_t size, const byte_sink& sink);
    void finish(const byte_sink& sink);

private:
    struct piece;
    struct shared;
    void dispatch(const byte_sink& sink);
    void write_oldest(const byte_sink& sink);

    int32_t level_;
    std::string name_;
    std::unique_ptr<shared> shared_;
    std::vector<uint8_t> current_;
    std::vector<uint8_t> window_;  // the last 32 KiB before current_
    bool header_written_ = false;
    uLong adler_;
};

}  // namespace tarvo::cli

#include "stream_payload.h"

#include <cstring>

#include "common.h"
#include "tarvo/tarvo.h"

namespace tarvo::cli {

payload_compressor::payload_compressor(int32_t level, const std::string& name) : name_(name) {
    std::memset(&stream_, 0, sizeof stream_);
    if (deflateInit2(&stream_, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        fail(name + ": " + describe_result(TARVO_ERR_ZLIB_INIT));
    }
}

payload_compressor::~payload_compressor() { deflateEnd(&stream_); }

void payload_compressor::deflate_piece(int flush, const byte_sink& sink) {
    stream_.next_in = pending_;
    stream_.avail_in = static_cast<uInt>(pending_size_);
    int ret;
    do {
        uint8_t area[sizeof pending_];
        stream_.next_out = area;
        stream_.avail_out = sizeof area;
        ret = deflate(&stream_, flush);
        if (ret != Z_OK && ret != Z_STREAM_END) fail(name_ + ": " + describe_result(TARVO_ERR_ZIP));
        const size_t produced = sizeof area - stream_.avail_out;
        if (produced != 0) sink(area, produced);
    } while (stream_.avail_out == 0);
    if (flush == Z_FINISH && ret != Z_STREAM_END)
        fail(name_ + ": " + describe_result(TARVO_ERR_ZIP));
    pending_size_ = 0;
}

void payload_compressor::feed(const uint8_t* data, size_t size, const byte_sink& sink) {
    while (size != 0) {
        // A full piece goes only once a byte after it is known.
        if (pending_size_ == sizeof pending_) deflate_piece(Z_NO_FLUSH, sink);
        const size_t take = std::min(size, sizeof pending_ - pending_size_);
        std::memcpy(pending_ + pending_size_, data, take);
        pending_size_ += take;
        data += take;
        size -= take;
    }
}

void payload_compressor::finish(const byte_sink& sink) { deflate_piece(Z_FINISH, sink); }

payload_decompressor::payload_decompressor(const std::string& name) : name_(name) {
    std::memset(&stream_, 0, sizeof stream_);
    if (inflateInit2(&stream_, 15) != Z_OK)
        fail(name + ": " + describe_result(TARVO_ERR_ZLIB_INIT));
}

payload_decompressor::~payload_decompressor() { inflateEnd(&stream_); }

void payload_decompressor::feed(const uint8_t* data, size_t size, const byte_sink& sink) {
    if (size == 0) return;
    if (ended_) {
        fail(name_ + ": bytes after the end of the compressed payload at byte " +
             std::to_string(consumed_));
    }
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    while (stream_.avail_in != 0) {
        uint8_t area[65536];
        stream_.next_out = area;
        stream_.avail_out = sizeof area;
        const int ret = inflate(&stream_, Z_NO_FLUSH);
        if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) {
            const uint64_t at = consumed_ + (size - stream_.avail_in);
            if (consumed_ == 0 && size >= 2 && data[0] == 0x1F && data[1] == 0x8B) {
                fail(name_ +
                     ": a gzip file, not a compressed payload (zlib): 'gzip -d' "
                     "reads it, 'tarvo zip' makes a payload");
            }
            fail(name_ + ": not a complete compressed payload: damaged at byte " +
                 std::to_string(at));
        }
        const size_t produced = sizeof area - stream_.avail_out;
        if (produced != 0) sink(area, produced);
        if (ret == Z_STREAM_END) {
            ended_ = true;
            if (stream_.avail_in != 0) {
                fail(name_ + ": bytes after the end of the compressed payload at byte " +
                     std::to_string(consumed_ + (size - stream_.avail_in)));
            }
            return;
        }
        if (ret == Z_BUF_ERROR && produced == 0) break;
    }
    consumed_ += size;
}

void payload_decompressor::finish() {
    if (!ended_) {
        fail(name_ + ": not a complete compressed payload: cut short, it ends at byte " +
             std::to_string(consumed_) + " before the end of its stream");
    }
}

xor_stream::xor_stream(uint32_t xor_word, uint64_t total)
    : key_(static_cast<uint8_t>(xor_word & 0xFFu)),
      // As sparse_xor counts: the low 32 bits of the length taken as signed.
      end_(static_cast<int32_t>(static_cast<uint32_t>(total))),
      position_((xor_word >> 8) & 0xFFu),
      distance_((xor_word >> 16) & 0xFFu) {}

void xor_stream::apply(uint8_t* data, size_t size) {
    const int64_t piece_end = base_ + static_cast<int64_t>(size);
    if (key_ != 0) {
        while (position_ < end_ && position_ < piece_end) {
            data[position_ - base_] ^= key_;
            position_ += distance_;
            ++distance_;
        }
    }
    base_ = piece_end;
}

}  // namespace tarvo::cli

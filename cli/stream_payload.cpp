#include "stream_payload.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "common.h"
#include "interrupt_cleanup.h"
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

namespace tarvo::cli {

struct parallel_compressor::piece {
    std::vector<uint8_t> input;
    std::vector<uint8_t> window;  // the input just before this piece
    std::vector<uint8_t> output;
    size_t length = 0;  // of the input
    uLong adler = 1;
    bool started = false;
    bool done = false;
    std::string error;
};

// The pieces in the order they go out, the oldest first.
struct parallel_compressor::shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::unique_ptr<piece>> pieces;
    bool stop = false;
    std::vector<std::thread> workers;
};

namespace {

constexpr size_t window_size = size_t{32} << 10;

// A raw deflate of one piece that ends on a byte boundary (a sync flush),
// as it would continue the stream after its window.
void deflate_alone(int32_t level, const std::string& name, std::vector<uint8_t>& input,
                   const std::vector<uint8_t>& window, std::vector<uint8_t>& output, uLong& adler) {
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw failure(exit_failed, name + ": " + describe_result(TARVO_ERR_ZLIB_INIT));
    }
    if (!window.empty()) {
        deflateSetDictionary(&stream, window.data(), static_cast<uInt>(window.size()));
    }
    output.resize(deflateBound(&stream, static_cast<uLong>(input.size())) + 16);
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    int ret;
    // A sync flush may need a few bytes more than the bound says.
    while ((ret = deflate(&stream, Z_SYNC_FLUSH)) == Z_OK && stream.avail_out == 0) {
        const size_t used = output.size();
        output.resize(used * 2);
        stream.next_out = output.data() + used;
        stream.avail_out = static_cast<uInt>(output.size() - used);
    }
    const bool fine = ret == Z_OK || ret == Z_BUF_ERROR;
    output.resize(output.size() - stream.avail_out);
    deflateEnd(&stream);
    if (!fine) throw failure(exit_failed, name + ": " + describe_result(TARVO_ERR_ZIP));
    adler = adler32(1, input.data(), static_cast<uInt>(input.size()));
    std::vector<uint8_t>().swap(input);
}

// zlib's own two header bytes for the level: window 32 KiB, the level's
// class in FLEVEL, no dictionary, and the check bits.
void zlib_header(int32_t level, uint8_t out[2]) {
    const int flevel = level == 0 || level == 1    ? 0
                       : level >= 2 && level <= 5  ? 1
                       : level == 6 || level == -1 ? 2
                                                   : 3;
    unsigned header = (0x78u << 8) | static_cast<unsigned>(flevel) << 6;
    header += 31 - header % 31;
    out[0] = static_cast<uint8_t>(header >> 8);
    out[1] = static_cast<uint8_t>(header & 0xFF);
}

}  // namespace

parallel_compressor::parallel_compressor(int32_t level, unsigned threads, const std::string& name)
    : level_(level),
      name_(name),
      shared_(std::make_unique<shared>()),
      adler_(adler32(0, nullptr, 0)) {
    // The level is checked as zlib checks it, before any thread starts.
    z_stream probe;
    std::memset(&probe, 0, sizeof probe);
    if (deflateInit2(&probe, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        fail(name + ": " + describe_result(TARVO_ERR_ZLIB_INIT));
    }
    deflateEnd(&probe);
    current_.reserve(piece_size);
    if (threads < 2) return;
    shared& s = *shared_;
    // Signals stay with the thread that removes the temporaries.
    const signals_blocked quiet;
    for (unsigned t = 0; t < threads; ++t) {
        s.workers.emplace_back([this, &s] {
            std::unique_lock<std::mutex> lock(s.mutex);
            for (;;) {
                if (s.stop) return;
                piece* next = nullptr;
                for (auto& p : s.pieces) {
                    if (!p->started) {
                        next = p.get();
                        break;
                    }
                }
                if (next == nullptr) {
                    s.wake.wait(lock);
                    continue;
                }
                next->started = true;
                lock.unlock();
                try {
                    deflate_alone(level_, name_, next->input, next->window, next->output,
                                  next->adler);
                } catch (const std::exception& e) {
                    next->error = e.what();
                }
                lock.lock();
                next->done = true;
                s.wake.notify_all();
            }
        });
    }
}

parallel_compressor::~parallel_compressor() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.notify_all();
    for (std::thread& t : shared_->workers) t.join();
}

void parallel_compressor::write_oldest(const byte_sink& sink) {
    shared& s = *shared_;
    std::unique_ptr<piece> oldest;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.wake.wait(lock, [&] { return s.pieces.front()->done; });
        oldest = std::move(s.pieces.front());
        s.pieces.pop_front();
    }
    if (!oldest->error.empty()) fail(oldest->error);
    if (!header_written_) {
        uint8_t header[2];
        zlib_header(level_, header);
        sink(header, 2);
        header_written_ = true;
    }
    if (!oldest->output.empty()) sink(oldest->output.data(), oldest->output.size());
    adler_ = adler32_combine(adler_, oldest->adler, static_cast<z_off_t>(oldest->length));
}

void parallel_compressor::dispatch(const byte_sink& sink) {
    auto p = std::make_unique<piece>();
    p->window = window_;
    const size_t keep = std::min(window_size, current_.size());
    window_.assign(current_.end() - static_cast<std::ptrdiff_t>(keep), current_.end());
    p->input.swap(current_);
    p->length = p->input.size();
    current_.clear();
    current_.reserve(piece_size);
    shared& s = *shared_;
    if (s.workers.empty()) {
        deflate_alone(level_, name_, p->input, p->window, p->output, p->adler);
        p->done = true;
        s.pieces.push_back(std::move(p));
        write_oldest(sink);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.pieces.push_back(std::move(p));
    }
    s.wake.notify_all();
    // Two pieces a thread in flight: enough to keep them busy, and memory
    // stays a few MiB a thread.
    while (s.pieces.size() >= 2 * s.workers.size()) write_oldest(sink);
}

void parallel_compressor::feed(const uint8_t* data, size_t size, const byte_sink& sink) {
    while (size != 0) {
        const size_t take = std::min(size, piece_size - current_.size());
        current_.insert(current_.end(), data, data + take);
        data += take;
        size -= take;
        if (current_.size() == piece_size) dispatch(sink);
    }
}

void parallel_compressor::finish(const byte_sink& sink) {
    if (!current_.empty()) dispatch(sink);
    while (!shared_->pieces.empty()) write_oldest(sink);
    if (!header_written_) {
        uint8_t header[2];
        zlib_header(level_, header);
        sink(header, 2);
        header_written_ = true;
    }
    // A last, empty block with fixed codes closes the deflate data; then
    // the check value of all the input, most significant byte first.
    const uint8_t tail[6] = {0x03,
                             0x00,
                             static_cast<uint8_t>(adler_ >> 24),
                             static_cast<uint8_t>(adler_ >> 16),
                             static_cast<uint8_t>(adler_ >> 8),
                             static_cast<uint8_t>(adler_)};
    sink(tail, sizeof tail);
}

}  // namespace tarvo::cli

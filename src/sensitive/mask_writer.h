// Writing a masked text back in place: each masked character becomes one
// "*", its other bytes removed, and the runs of characters between masked
// ones move toward the start as blocks. The write position never passes
// the read position, so a scan may mask characters in order of offset while
// it still reads the bytes ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/invariant.h"
#include "sensitive/char_span.h"

namespace tarvo {

// The length rule for every first byte, for cutting a text again.
struct char_length_table {
    uint8_t of[256];
    constexpr char_length_table() : of() {
        for (int b = 0; b < 256; ++b) {
            of[b] = static_cast<uint8_t>(char_length_rule(static_cast<uint8_t>(b)));
        }
    }
};
constexpr char_length_table char_lengths{};

// Moves count bytes to an earlier place, the two ranges possibly
// overlapping. The runs between masked characters of a message are short:
// up to 64 bytes they are read whole before any is written, in a few
// loads, without a call.
inline void move_toward_start(uint8_t* to, const uint8_t* from, size_t count) noexcept {
    auto both_ends = [&](auto width) {
        constexpr size_t w = sizeof(width);
        unsigned char head[w];
        unsigned char tail[w];
        std::memcpy(head, from, w);
        std::memcpy(tail, from + count - w, w);
        std::memcpy(to, head, w);
        std::memcpy(to + count - w, tail, w);
    };
    struct bytes32 {
        unsigned char b[32];
    };
    struct bytes16 {
        unsigned char b[16];
    };
    if (count > 64) {
        std::memmove(to, from, count);
    } else if (count >= 32) {
        both_ends(bytes32{});
    } else if (count >= 16) {
        both_ends(bytes16{});
    } else if (count >= 8) {
        both_ends(uint64_t{});
    } else if (count >= 4) {
        both_ends(uint32_t{});
    } else if (count != 0) {
        const uint8_t first = from[0];
        const uint8_t middle = from[count / 2];
        const uint8_t last = from[count - 1];
        to[0] = first;
        to[count / 2] = middle;
        to[count - 1] = last;
    }
}

class mask_writer {
public:
    explicit mask_writer(uint8_t* text) noexcept : text_(text) {}

    // The length of the character at offset, cut at the text's end.
    uint32_t length_at(uint32_t offset, uint32_t length) const noexcept {
        const uint32_t b = char_lengths.of[text_[offset]];
        return b > length - offset ? length - offset : b;
    }

    // Masks the character of b bytes at offset, at or after the end of the
    // last one masked.
    void mask(uint32_t offset, uint32_t b) noexcept {
        // In order of offset, never inside the last one masked: the moves
        // only ever carry bytes toward the start.
        TARVO_INVARIANT(offset >= kept_from_ && b >= 1);
        if (out_ != kept_from_)
            move_toward_start(text_ + out_, text_ + kept_from_, offset - kept_from_);
        out_ += offset - kept_from_;
        text_[out_++] = '*';
        kept_from_ = offset + b;
    }

    bool masked_any() const noexcept { return kept_from_ != 0; }

    // Moves the rest of the length bytes, writes a zero byte after the new
    // end and returns the new length.
    uint32_t finish(uint32_t length) noexcept {
        TARVO_INVARIANT(length >= kept_from_ && out_ <= kept_from_);
        if (out_ != kept_from_) std::memmove(text_ + out_, text_ + kept_from_, length - kept_from_);
        out_ += length - kept_from_;
        text_[out_] = 0;
        return out_;
    }

private:
    uint8_t* text_;
    uint32_t out_ = 0;
    uint32_t kept_from_ = 0;  // first byte not yet written back
};

}  // namespace tarvo

// The characters given to sensitive_exclude, as a scan asks for them: a
// small open-addressing table of their hashes, and whether any of them is
// on an edge of the dictionary (which decides how mode 1 scans).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "core/invariant.h"
#include "sensitive/table_slot.h"

namespace tarvo {

class excluded_set {
public:
    // Throws std::bad_alloc, the set unchanged; never after room for it
    // was reserved.
    void insert(uint64_t hash, bool on_edge) {
        if (contains(hash)) return;
        if (hash == 0) {
            has_zero_ = true;
        } else {
            if ((count_ + 1) * 2 > slots_.size()) grow(count_ + 1);
            place(slots_, shift_, hash);
        }
        ++count_;
        on_edges_ = on_edges_ || on_edge;
    }

    // Room for this many more characters, so that inserting them cannot
    // fail. Throws std::bad_alloc, the set unchanged.
    void reserve(size_t more) {
        if (count_ + more > (SIZE_MAX >> 2)) throw std::bad_alloc();
        if ((count_ + more) * 2 > slots_.size()) grow(count_ + more);
    }

    bool contains(uint64_t hash) const noexcept {
        if (hash == 0) return has_zero_;
        if (slots_.empty()) return false;
        const size_t mask = slots_.size() - 1;
        for (size_t i = slot_of(hash, shift_);; i = (i + 1) & mask) {
            if (slots_[i] == hash) return true;
            if (slots_[i] == 0) return false;
        }
    }

    bool empty() const noexcept { return count_ == 0; }
    // Some excluded character is also a character of a listed word.
    bool on_edges() const noexcept { return on_edges_; }

private:
    static void place(std::vector<uint64_t>& slots, unsigned shift, uint64_t hash) noexcept {
        TARVO_INVARIANT(hash != 0);  // 0 marks a free slot; the zero hash is kept apart
        const size_t mask = slots.size() - 1;
        size_t i = slot_of(hash, shift);
        while (slots[i] != 0) i = (i + 1) & mask;
        slots[i] = hash;
    }

    void grow(size_t entries) {
        size_t size = slots_.empty() ? 16 : slots_.size() * 2;
        while (entries * 2 > size) size *= 2;
        std::vector<uint64_t> bigger(size, 0);
        const unsigned shift = shift_for(size);
        for (const uint64_t hash : slots_) {
            if (hash != 0) place(bigger, shift, hash);
        }
        slots_.swap(bigger);
        shift_ = shift;
    }

    std::vector<uint64_t> slots_;  // 0 free
    unsigned shift_ = 64;
    size_t count_ = 0;
    bool has_zero_ = false;
    bool on_edges_ = false;
};

}  // namespace tarvo

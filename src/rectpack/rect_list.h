// The free-rectangle list of a packer, kept as columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarvo/tarvo.h"

namespace tarvo::rectpack {

// The free rectangles, in list order, kept as four coordinate columns so
// that the position search and the overlap scan compare many entries at
// once. Storage is padded to whole scan blocks; a clear keeps it.
class rect_list {
public:
    // Entries are scanned in blocks of this many; capacity is a multiple.
    static constexpr size_t block = 32;

    rect_list() = default;
    rect_list(const rect_list&) = delete;
    rect_list& operator=(const rect_list&) = delete;

    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    size_t capacity() const noexcept { return capacity_; }

    rect operator[](size_t i) const noexcept { return rect{x_[i], y_[i], w_[i], h_[i]}; }
    std::vector<rect> to_vector() const;

    // May throw std::bad_alloc; the list is unchanged then.
    void reserve(size_t n);
    // Throws only when it has to grow (see reserve).
    void push_back(const rect& r);
    // Callers have reserved room.
    void push_back_unchecked(const rect& r) noexcept;
    // The last entry moves into slot i.
    void swap_remove(size_t i) noexcept;
    // The entries after i move up one place, keeping their order.
    void erase_ordered(size_t i) noexcept;
    void clear() noexcept { size_ = 0; }
    // Moves entry i's x; the position search passes over an entry whose x
    // is INT32_MAX, which is how a rejected choice is set aside.
    void set_x(size_t i, int32_t x) noexcept { x_[i] = x; }
    // Gives the storage back.
    void release() noexcept;

    const int32_t* xs() const noexcept { return x_; }
    const int32_t* ys() const noexcept { return y_; }
    const int32_t* ws() const noexcept { return w_; }
    const int32_t* hs() const noexcept { return h_; }

private:
    std::vector<int32_t> storage_;
    int32_t* x_ = nullptr;
    int32_t* y_ = nullptr;
    int32_t* w_ = nullptr;
    int32_t* h_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace tarvo::rectpack

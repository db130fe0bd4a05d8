// The free-rectangle columns: growth in whole scan blocks, and the two ways
// an entry leaves the list.
#include "rectpack/rect_list.h"

#include <algorithm>
#include <cstring>

namespace tarvo::rectpack {

std::vector<rect> rect_list::to_vector() const {
    std::vector<rect> out;
    out.reserve(size_);
    for (size_t i = 0; i < size_; ++i) out.push_back((*this)[i]);
    return out;
}

void rect_list::reserve(size_t n) {
    if (n <= capacity_) return;
    size_t grown = std::max(capacity_ * 2, block);
    grown = std::max(grown, (n + block - 1) / block * block);
    std::vector<int32_t> storage(grown * 4);
    int32_t* column = storage.data();
    for (const int32_t* old : {x_, y_, w_, h_}) {
        if (size_ != 0) std::memcpy(column, old, size_ * sizeof(int32_t));
        column += grown;
    }
    storage_.swap(storage);
    capacity_ = grown;
    x_ = storage_.data();
    y_ = x_ + grown;
    w_ = y_ + grown;
    h_ = w_ + grown;
}

void rect_list::push_back_unchecked(const rect& r) noexcept {
    x_[size_] = r.x;
    y_[size_] = r.y;
    w_[size_] = r.w;
    h_[size_] = r.h;
    ++size_;
}

void rect_list::push_back(const rect& r) {
    if (size_ == capacity_) reserve(size_ + 1);
    push_back_unchecked(r);
}

void rect_list::swap_remove(size_t i) noexcept {
    const size_t last = size_ - 1;
    if (i != last) {
        x_[i] = x_[last];
        y_[i] = y_[last];
        w_[i] = w_[last];
        h_[i] = h_[last];
    }
    size_ = last;
}

void rect_list::erase_ordered(size_t i) noexcept {
    const size_t tail = size_ - i - 1;
    if (tail != 0) {
        for (int32_t* column : {x_, y_, w_, h_})
            std::memmove(column + i, column + i + 1, tail * sizeof(int32_t));
    }
    --size_;
}

void rect_list::release() noexcept {
    std::vector<int32_t>().swap(storage_);
    x_ = y_ = w_ = h_ = nullptr;
    size_ = capacity_ = 0;
}

}  // namespace tarvo::rectpack

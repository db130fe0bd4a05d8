// The free-rectangle columns: growth in whole scan blocks, and the two ways
// an entry leaves the list.
#include "rectpack/rect_list.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "rectpack/free_scan.h"
#include "rectpack/rect_relations.h"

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
    const size_t groups = grown / group;
    std::vector<int32_t> storage(grown * 4 + groups * 7);
    std::vector<uint8_t> marked(groups, 0);
    std::vector<uint32_t> marked_list(groups);
    int32_t* column = storage.data();
    for (const int32_t* old : {x_, y_, w_, h_}) {
        if (size_ != 0) std::memcpy(column, old, size_ * sizeof(int32_t));
        column += grown;
    }
    storage_.swap(storage);
    capacity_ = grown;
    groups_ = groups;
    x_ = storage_.data();
    y_ = x_ + grown;
    w_ = y_ + grown;
    h_ = w_ + grown;
    bounds_ = h_ + grown;
    marked_.swap(marked);
    marked_list_.swap(marked_list);
    marked_count_ = 0;
    for (size_t g = 0; g * group < size_; ++g) update_group(g);
}

void rect_list::refresh() const noexcept {
    for (size_t k = 0; k < marked_count_; ++k) {
        const uint32_t g = marked_list_[k];
        marked_[g] = 0;
        update_group(g);
    }
    marked_count_ = 0;
}

void rect_list::update_group(size_t g) const noexcept {
    // All eight slots, also those past the last entry: stale slots only
    // widen the bounds.
    const size_t base = g * group;
    int32_t out[7];
    group_bounds(x_ + base, y_ + base, w_ + base, h_ + base, out);
    for (size_t k = 0; k < 7; ++k) bounds_[k * groups_ + g] = out[k];
}

void rect_list::push_back_unchecked(const rect& r) noexcept {
    x_[size_] = r.x;
    y_[size_] = r.y;
    w_[size_] = r.w;
    h_[size_] = r.h;
    // Widening the group's bounds by the new entry keeps them true; a
    // marked group is recomputed anyway.
    const size_t g = size_ / group;
    if (marked_[g] == 0) {
        int32_t* b = bounds_ + g;
        b[0] = std::min(b[0], r.x);
        b[groups_] = std::min(b[groups_], r.y);
        b[2 * groups_] = std::max(b[2 * groups_], wrap_add(r.x, r.w));
        b[3 * groups_] = std::max(b[3 * groups_], wrap_add(r.y, r.h));
        b[4 * groups_] = std::max(b[4 * groups_], r.w);
        b[5 * groups_] = std::max(b[5 * groups_], r.h);
        b[6 * groups_] = std::max(b[6 * groups_], std::min(r.w, r.h));
    }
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
    // The group that lost its last entry keeps bounds that still hold.
    if (i != last) mark(i / group);
}

void rect_list::erase_ordered(size_t i) noexcept {
    const size_t tail = size_ - i - 1;
    if (tail != 0) {
        for (int32_t* column : {x_, y_, w_, h_})
            std::memmove(column + i, column + i + 1, tail * sizeof(int32_t));
    }
    --size_;
    for (size_t g = i / group; g * group < size_; ++g) mark(g);
}

void rect_list::release() noexcept {
    std::vector<int32_t>().swap(storage_);
    std::vector<uint8_t>().swap(marked_);
    std::vector<uint32_t>().swap(marked_list_);
    x_ = y_ = w_ = h_ = bounds_ = nullptr;
    size_ = capacity_ = groups_ = marked_count_ = 0;
}

void piece_list::grow() {
    const size_t grown = std::max(x_.size() * 2, rect_list::block);
    for (auto* column : {&x_, &y_, &r_, &b_}) column->resize(grown);
}

}  // namespace tarvo::rectpack

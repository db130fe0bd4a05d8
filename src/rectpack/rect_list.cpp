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
    std::vector<int32_t> storage(grown * 4 + groups * 8);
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

// All eight slots of a group count, also those past the last entry: stale
// slots only widen the bounds.
void rect_list::refresh() const noexcept {
    if (marked_count_ == 0) return;
    for (size_t k = 0; k < marked_count_; ++k) marked_[marked_list_[k]] = 0;
    group_bounds(x_, y_, w_, h_, band_shift_, marked_list_.data(), marked_count_, bounds_, groups_);
    for (size_t k = 0; k < marked_count_; ++k) TARVO_INVARIANT(bounds_hold(marked_list_[k]));
    marked_count_ = 0;
}

// Whether group g's bounds hold every entry of the group: wider than the
// entries is allowed, narrower would let a scan pass over a candidate.
bool rect_list::bounds_hold(size_t g) const noexcept {
    for (size_t i = g * group; i < (g + 1) * group && i < size_; ++i) {
        const int32_t r = wrap_add(x_[i], w_[i]), b = wrap_add(y_[i], h_[i]);
        const uint32_t bands = band_mask(y_[i], b, band_shift_);
        if (x_[i] < group_min_x()[g] || y_[i] < group_min_y()[g] || r > group_max_right()[g] ||
            b > group_max_bottom()[g] || w_[i] > group_max_w()[g] || h_[i] > group_max_h()[g] ||
            std::min(w_[i], h_[i]) > group_max_short()[g] ||
            (bands & ~static_cast<uint32_t>(group_bands()[g])) != 0)
            return false;
    }
    return true;
}

void rect_list::update_group(size_t g) const noexcept {
    const uint32_t one = static_cast<uint32_t>(g);
    group_bounds(x_, y_, w_, h_, band_shift_, &one, 1, bounds_, groups_);
}

void rect_list::push_back(const rect& r) {
    if (size_ == capacity_) reserve(size_ + 1);
    push_back_unchecked(r);
}

void rect_list::erase_ordered(size_t i) noexcept {
    TARVO_INVARIANT(i < size_);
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

// All four columns are made before any replaces its old one: make_room and
// push_back look only at x_, so columns of different sizes after a failure
// would let the next carving write past the others.
void piece_list::grow() {
    const size_t grown = std::max(x_.size() * 2, rect_list::block);
    std::vector<int32_t> x(grown), y(grown), r(grown), b(grown);
    std::vector<int32_t>* olds[] = {&x_, &y_, &r_, &b_};
    std::vector<int32_t>* news[] = {&x, &y, &r, &b};
    for (size_t c = 0; c < 4; ++c) {
        std::copy(olds[c]->begin(), olds[c]->end(), news[c]->begin());
        olds[c]->swap(*news[c]);
    }
}

}  // namespace tarvo::rectpack

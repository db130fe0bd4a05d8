// Working arrays of one scan: carved from a fixed block of bytes (on the
// caller's stack) while they fit, so that a chat message costs no heap
// call; beyond that on the heap, grown with realloc, which can extend a
// large block in place or remap its pages instead of copying them, so that
// a long text never needs an old and a new copy of its largest array at
// once. Heap storage is given back when the array is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace tarvo {

class scratch_area {
public:
    scratch_area(unsigned char* bytes, size_t size) noexcept : next_(bytes), end_(bytes + size) {}
    scratch_area(const scratch_area&) = delete;
    scratch_area& operator=(const scratch_area&) = delete;

    // Bytes aligned for any record, or null when the block has too few left.
    void* take(size_t bytes) noexcept {
        const size_t aligned =
            (bytes + (alignof(std::max_align_t) - 1)) & ~(alignof(std::max_align_t) - 1);
        if (aligned < bytes || aligned > static_cast<size_t>(end_ - next_)) return nullptr;
        void* p = next_;
        next_ += aligned;
        return p;
    }

private:
    unsigned char* next_;
    unsigned char* end_;
};

template <class T>
class scratch_array {
    static_assert(std::is_trivially_copyable<T>::value, "records are moved by realloc");

public:
    explicit scratch_array(scratch_area& area) noexcept : area_(area) {}
    ~scratch_array() {
        if (on_heap_) std::free(data_);
    }
    scratch_array(const scratch_array&) = delete;
    scratch_array& operator=(const scratch_array&) = delete;

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T& operator[](size_t i) noexcept { return data_[i]; }
    const T& operator[](size_t i) const noexcept { return data_[i]; }
    size_t size() const noexcept { return size_; }
    T& back() noexcept { return data_[size_ - 1]; }

    void clear() noexcept { size_ = 0; }
    // Both arrays must take from the same area.
    void swap(scratch_array& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(on_heap_, other.on_heap_);
    }
    // Throws std::bad_alloc and leaves the array as it was.
    void reserve(size_t n) {
        if (n > capacity_) grow(n);
    }
    // New records are left as they are: the caller writes them.
    void resize_for_overwrite(size_t n) {
        reserve(n);
        size_ = n;
    }
    void assign(size_t n, const T& value) {
        clear();
        reserve(n);
        for (size_t i = 0; i < n; ++i) data_[i] = value;
        size_ = n;
    }
    // n records of all-zero bytes (for the integer tables it holds: zero).
    void assign_zero(size_t n) {
        clear();
        reserve(n);
        if (n != 0) std::memset(static_cast<void*>(data_), 0, n * sizeof(T));
        size_ = n;
    }
    void push_back(const T& value) {
        if (size_ == capacity_) grow(size_ + 1);
        data_[size_++] = value;
    }

private:
    void grow(size_t n) {
        size_t capacity = capacity_ < 16 ? 16 : capacity_ * 2;
        if (capacity < n) capacity = n;
        if (capacity > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = capacity * sizeof(T);
        if (!on_heap_) {
            void* p = area_.take(bytes);
            const bool heap = p == nullptr;
            if (heap) p = std::malloc(bytes);
            if (p == nullptr) throw std::bad_alloc();
            // What the old room held in the block stays there unused.
            if (size_ != 0) std::memcpy(p, data_, size_ * sizeof(T));
            on_heap_ = heap;
            data_ = static_cast<T*>(p);
        } else {
            void* p = std::realloc(data_, bytes);
            if (p == nullptr) throw std::bad_alloc();
            data_ = static_cast<T*>(p);
        }
        capacity_ = capacity;
    }

    scratch_area& area_;
    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool on_heap_ = false;
};

}  // namespace tarvo

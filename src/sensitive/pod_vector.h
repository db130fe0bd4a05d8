// A growable array of trivially copyable records whose storage comes from
// malloc/realloc: growing or trimming a large array lets the allocator
// remap its pages instead of copying them (std::vector always copies), which
// matters for a dictionary of millions of nodes built once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#include "os/os.h"

namespace tarvo {

template <class T>
class pod_vector {
    static_assert(std::is_trivially_copyable<T>::value, "records are moved by realloc");

public:
    pod_vector() noexcept = default;
    ~pod_vector() { std::free(data_); }
    pod_vector(const pod_vector&) = delete;
    pod_vector& operator=(const pod_vector&) = delete;

    T& operator[](size_t i) noexcept { return data_[i]; }
    const T& operator[](size_t i) const noexcept { return data_[i]; }
    size_t size() const noexcept { return size_; }
    const T* data() const noexcept { return data_; }
    size_t capacity() const noexcept { return capacity_; }

    // Throws std::bad_alloc and leaves the array as it was.
    void reserve(size_t n) {
        if (n > capacity_) reallocate(n);
    }
    // New records are left as they are: the caller writes them.
    void resize_for_overwrite(size_t n) {
        reserve(n);
        size_ = n;
    }
    void resize(size_t n, const T& fill = T()) {
        reserve(n);
        for (size_t i = size_; i < n; ++i) data_[i] = fill;
        size_ = n;
    }
    void swap(pod_vector& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }
    // Hands the storage over, leaving the array empty: a malloc block of
    // *bytes bytes (or null).
    void* release_storage(size_t* bytes) noexcept {
        void* p = data_;
        *bytes = capacity_ * sizeof(T);
        data_ = nullptr;
        size_ = capacity_ = 0;
        return p;
    }
    // Takes over a malloc block of bytes bytes as empty room.
    void adopt_storage(void* p, size_t bytes) noexcept {
        std::free(data_);
        data_ = static_cast<T*>(p);
        size_ = 0;
        capacity_ = bytes / sizeof(T);
    }
    // Asks for the reserved room to be backed by large pages where the
    // system offers them on request: an array of megabytes written once
    // from end to end then costs a few page faults instead of one per 4 KiB.
    // Only advice; the contents and the size are unchanged.
    void prefer_large_pages() noexcept { os::advise_huge_pages(data_, capacity_ * sizeof(T)); }
    // Frees the storage.
    void release() noexcept {
        std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    void push_back(const T& value) {
        if (size_ == capacity_) reallocate(capacity_ < 8 ? 8 : capacity_ * 2);
        data_[size_++] = value;
    }
    // Trimming never fails: if the allocator cannot, the room stays.
    void shrink_to_fit() noexcept {
        if (size_ == 0 || size_ == capacity_) return;
        if (void* p = std::realloc(data_, size_ * sizeof(T))) {
            data_ = static_cast<T*>(p);
            capacity_ = size_;
        }
    }

private:
    void reallocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void* p = std::realloc(data_, n * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        data_ = static_cast<T*>(p);
        capacity_ = n;
    }

    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace tarvo

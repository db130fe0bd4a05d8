// The process-wide store of packer slots. Pages are never returned while the
// library is loaded; the static pool object frees them all at unload.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "core/invariant.h"
#include "rectpack/rectpack.h"

namespace tarvo::rectpack {
namespace {

static_assert(alignof(rect_packer) <= pool_first_slot, "slots are 8-byte aligned");
static_assert(pool_first_slot >= sizeof(void*), "a page's link fits before its first slot");
static_assert(sizeof(rect_packer) >= sizeof(void*), "a released slot holds the free-list link");
static_assert(pool_first_slot + sizeof(rect_packer) <= pool_page_size, "a slot fits in a page");

class packer_pool {
public:
    packer_pool() = default;
    packer_pool(const packer_pool&) = delete;
    packer_pool& operator=(const packer_pool&) = delete;

    // Packers still alive at unload are not emptied; their pages go anyway.
    ~packer_pool() {
        void* page = newest_page_;
        while (page != nullptr) {
            void* older = read_link(page);
            std::free(page);
            page = older;
        }
    }

    std::recursive_mutex& lock() noexcept { return lock_; }

    void* take() noexcept {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (free_list_ != nullptr) {
            void* slot = free_list_;
            free_list_ = read_link(slot);
            return slot;
        }
        if (cursor_ == nullptr || limit_ - cursor_ < static_cast<std::ptrdiff_t>(pool_slot_size)) {
            auto* page = static_cast<char*>(std::malloc(pool_page_size));
            if (page == nullptr) return nullptr;
            write_link(page, newest_page_);
            newest_page_ = page;
            cursor_ = page + pool_first_slot;
            limit_ = page + pool_page_size;
        }
        void* slot = cursor_;
        cursor_ += pool_slot_size;
        TARVO_INVARIANT(cursor_ <= limit_ &&
                        reinterpret_cast<uintptr_t>(slot) % alignof(rect_packer) == 0);
        return slot;
    }

    void give(void* slot) noexcept {
        TARVO_INVARIANT(slot != nullptr);
        std::lock_guard<std::recursive_mutex> hold(lock_);
        write_link(slot, free_list_);
        free_list_ = slot;
    }

private:
    // Links live in raw storage (a page's first bytes, a dead slot's first
    // bytes), so they are copied in and out rather than dereferenced.
    static void* read_link(const void* where) noexcept {
        void* link;
        std::memcpy(&link, where, sizeof link);
        return link;
    }
    static void write_link(void* where, void* link) noexcept {
        std::memcpy(where, &link, sizeof link);
    }

    std::recursive_mutex lock_;
    void* newest_page_ = nullptr;
    char* cursor_ = nullptr;
    char* limit_ = nullptr;
    void* free_list_ = nullptr;
};

packer_pool pool;

}  // namespace

rect_packer* create_packer(int32_t width, int32_t height, int32_t spacing) noexcept {
    std::lock_guard<std::recursive_mutex> hold(pool.lock());
    void* slot = pool.take();
    if (slot == nullptr) return nullptr;
    auto* packer = new (slot) rect_packer();
    packer->method = method_tight;
    packer->width = width;
    packer->height = height;
    packer->spacing = spacing;
    try {
        reset_packer(*packer, width, height, spacing);
    } catch (...) {
        // No room for the first free rectangle: the slot goes back unused.
        packer->~rect_packer();
        pool.give(slot);
        return nullptr;
    }
    return packer;
}

void delete_packer(rect_packer* packer) noexcept {
    std::lock_guard<std::recursive_mutex> hold(pool.lock());
    packer->free_rects.release();
    packer->used_rects.clear();
    std::vector<rect>().swap(packer->used_rects);
    packer->~rect_packer();
    pool.give(packer);
}

}  // namespace tarvo::rectpack

// POSIX implementation of the platform file operations.
#include "platform/file_ops.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tarvo {
namespace platform {

void advise_huge_pages(void* data, size_t size) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (data == nullptr || size < huge_page_advice_threshold) return;
    constexpr uintptr_t huge_page = uintptr_t{2} << 20;
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t begin = (start + huge_page - 1) & ~(huge_page - 1);
    const uintptr_t end = (start + size) & ~(huge_page - 1);
    // Failure (a kernel without transparent huge pages) changes nothing.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace platform
}  // namespace tarvo

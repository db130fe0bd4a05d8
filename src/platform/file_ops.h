// The operating-system side of the file tools, links and copies: one
// interface, one implementation per platform (posix/, windows/), picked by
// the build.
#pragma once

#include <cstddef>

namespace tarvo {
namespace platform {

// Blocks at least this large are worth backing with huge pages.
constexpr size_t huge_page_advice_threshold = size_t{4} << 20;

// Asks the kernel to back the huge-page-aligned part of [data, data + size)
// with huge pages when it is first touched: for a large fresh block, the
// page faults of the first touch cost more than the copy out of the page
// cache. Advice only: contents, ownership and release (free) are unchanged,
// and where the system has no such advice nothing happens.
void advise_huge_pages(void* data, size_t size) noexcept;

}  // namespace platform
}  // namespace tarvo

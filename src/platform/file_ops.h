// The operating-system side of the file tools, links and copies: one
// interface, one implementation per platform (posix/, windows/), picked by
// the build.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Makes link a hard link to the existing file target; 0 or -1.
// The link is made under a temporary name beside link and then renamed over
// it, so a failure leaves whatever stood at link in place. A directory at
// link gives -1 and no log record; every other failure logs one ERROR
// record ("err:<text>", or "internal_symlink <target> lnk:<link>,
// err:unknown" when the failure has no text).
int32_t internal_symlink(const char* target, const char* link) noexcept;

// Creates every missing directory of the file path's directory part, from
// the root down. 1 when they all exist afterwards, 0 when the path has no
// separator ("/" or "\"), -514 when one cannot be created. Logs nothing.
int32_t create_dirs(const char* path) noexcept;

// Copies src_root/rel_path to dst_root/rel_path (backslashes made "/")
// through a 4096-byte stack buffer into a temporary file beside the
// destination, renamed over it once complete. 0; -514 (directory step);
// -511 (source cannot be opened, logged); -512 (destination cannot be
// written, logged); -513 (read or write failure after both were open: the
// destination is as it was, the temporary file is gone).
int32_t copy_stream_to_persist(const char* src_root, const char* dst_root,
                               const char* rel_path) noexcept;

}  // namespace platform
}  // namespace tarvo

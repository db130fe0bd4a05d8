// Links and copies, the file operations that a game asks for by name:
// written once, over the operating-system layer (os/os.h).
#pragma once

#include <cstdint>

namespace tarvo {
namespace platform {

// Makes link a hard link to the existing file target; 0 or -1.
// The link is made under a temporary name beside link and then renamed over
// it, so a failure leaves whatever stood at link in place. A directory at
// link gives -1 and no log record; every other failure logs one ERROR
// record ("err:<text>", or "internal_symlink <target> lnk:<link>,
// err:unknown" when the failure has no text).
int32_t internal_symlink(const char* target, const char* link) noexcept;

// internal_symlink(target, target + "." + hash). When that name cannot be
// built (no memory), -1 and the record a failure without text gives:
// "internal_symlink <target> lnk:<target>.<hash>, err:unknown".
int32_t internal_symlink_hash(const char* target, const char* hash) noexcept;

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

/*
 * Detaches a finished buffer's content into the host's mem_block, writing it only once both checks
 * pass.
 */
#include "core/scoped_mem_buf.h"

namespace tarvo {

int32_t hand_over(scoped_mem_buf& buf, mem_block* out) noexcept {
    if (buf.size() > static_cast<uint64_t>(INT32_MAX)) return TARVO_ERR_TOO_LARGE;
    // Noted before detach, so that null data from an empty buffer still counts as success.
    const bool had_content = buf.size() != 0;
    mem_block block = buf.detach();
    if (had_content && block.data == nullptr) return TARVO_ERR_NO_MEMORY;
    std::memcpy(out, &block, sizeof block);
    return TARVO_OK;
}

}  // namespace tarvo

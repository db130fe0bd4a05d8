// Windows implementation of the platform file operations.
#include "platform/file_ops.h"

namespace tarvo {
namespace platform {

// Large pages on Windows need a privilege a game does not hold; the advice
// has no counterpart there.
void advise_huge_pages(void*, size_t) noexcept {}

}  // namespace platform
}  // namespace tarvo

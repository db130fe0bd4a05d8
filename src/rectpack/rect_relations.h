// The rect relations of the packer. Sizes come from the host unchecked, so
// every edge is a 32-bit sum that wraps instead of being undefined, and every
// comparison is signed.
#pragma once

#include <cstdint>

#include "tarvo/tarvo.h"

namespace tarvo::rectpack {

inline int32_t wrap_add(int32_t a, int32_t b) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t right(const rect& r) noexcept { return wrap_add(r.x, r.w); }
inline int32_t bottom(const rect& r) noexcept { return wrap_add(r.y, r.h); }

inline bool equal(const rect& a, const rect& b) noexcept {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}
inline bool contains(const rect& a, const rect& b) noexcept {
    return a.x <= b.x && right(a) >= right(b) && a.y <= b.y && bottom(a) >= bottom(b);
}
inline bool overlaps(const rect& a, const rect& b) noexcept {
    return right(b) > a.x && b.x < right(a) && bottom(b) > a.y && b.y < bottom(a);
}

}  // namespace tarvo::rectpack

// What every fuzz target shares: a check that stops the run with a message
// (libFuzzer then keeps the input as a crash artifact), and host memory laid
// out so that the address sanitizer sees any access past its end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "support/untouched.h"
#include "tarvo/tarvo.h"

#define FUZZ_CHECK(cond, ...)                                                                      \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, #cond);        \
            std::fprintf(stderr, __VA_ARGS__);                                                     \
            std::fprintf(stderr, "\n");                                                            \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzz {

using bytes = std::vector<uint8_t>;

// A heap block of exactly n bytes (at least one allocated byte, so that an
// empty block still has an address the sanitizer guards).
class exact_block {
public:
    explicit exact_block(size_t n)
        : size_(n), data_(static_cast<uint8_t*>(std::malloc(n ? n : 1))) {}
    exact_block(const uint8_t* p, size_t n) : exact_block(n) {
        if (n != 0) std::memcpy(data_.get(), p, n);
    }
    uint8_t* data() const { return data_.get(); }
    size_t size() const { return size_; }

private:
    struct freer {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    size_t size_;
    std::unique_ptr<uint8_t, freer> data_;
};

using tarvo_test::is_untouched;
using tarvo_test::untouched_record;

// A successful result: the 4 bytes after the length are zero, an empty
// result is {NULL, 0}, and the bytes are the expected ones.
inline bool result_holds(const mem_block& r, const uint8_t* expected, size_t n) {
    if (r.reserved != 0 || r.length < 0 || static_cast<size_t>(r.length) != n) return false;
    if (n == 0) return r.data == nullptr;
    return r.data != nullptr && std::memcmp(r.data, expected, n) == 0;
}

}  // namespace fuzz

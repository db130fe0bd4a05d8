/*
 * Runs the library's own pb_buf_compress into a local buffer and returns the bytes as a string,
 * embedded zeros included.
 */
#include "support/payload.h"

#include <gtest/gtest.h>

#include "core/scoped_mem_buf.h"
#include "tarvo/tarvo.h"

namespace tarvo_test {

std::string compressed(const std::string& plain) {
    tarvo::scoped_mem_buf out;
    const mem_slice in =
        mem_slice_buf(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
    // ASSERT_EQ would not compile here: it needs a function returning void.
    EXPECT_EQ(pb_buf_compress(out.get(), in, 6, nullptr), TARVO_OK);
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

}  // namespace tarvo_test

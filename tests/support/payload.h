// Test inputs in the library's compressed payload form.
#pragma once

#include <string>

namespace tarvo_test {

// plain as one compressed payload (pb_buf_compress at level 6); a failure
// to compress fails the calling test.
std::string compressed(const std::string& plain);

}  // namespace tarvo_test

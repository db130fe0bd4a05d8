/*
 * Calls the exported stubs three times over to show that their answers stay the same whatever the
 * round or argument, and passes made-up pointers that the stubs must not dereference.
 */
#include <gtest/gtest.h>

#include "tarvo/tarvo.h"

namespace {

TEST(Exports, StubsAnswerFixedValues) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cpp_get_cpu_tick(), 0);
        EXPECT_EQ(cpp_create_copier(), nullptr);
        EXPECT_EQ(cpp_get_done(), -1);
        EXPECT_EQ(cpp_get_error_code(), -1);
        EXPECT_EQ(cpp_get_progress(), -1);
        EXPECT_EQ(cpp_set_package_name(i ? "com.example" : nullptr), 1);
        cpp_delete_copier(reinterpret_cast<void*>(0x10));
        cpp_send_message_to_native(nullptr);
        cpp_test_global_meta(reinterpret_cast<void*>(0x20));
    }
    cpp_free_memory(nullptr);
}

}  // namespace

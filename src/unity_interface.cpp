// Host interface: the logger export, the stubs, the release function and the
// whole-buffer transforms.
#include <cstdlib>

#include "core/boundary.h"
#include "core/log.h"
#include "core/transforms.h"
#include "tarvo/tarvo.h"

int32_t cpp_set_logger(tarvo_log_callback callback, int32_t min_level) {
    return tarvo::guarded(TARVO_LOGGER_SET, [&] {
        tarvo::set_host_logger(callback, min_level);
        TARVO_LOG(TARVO_LOG_INFO, "cpp_set_logger", "tarvo started");
        return TARVO_LOGGER_SET;
    });
}

void cpp_free_memory(void* data) {
    tarvo::guarded_void([&] { std::free(data); });
}

// The stubs keep the slots of a wider interface; they answer fixed values
// and never read their arguments. They call nothing, so there is nothing
// for the boundary guard to catch.
int64_t cpp_get_cpu_tick(void) { return 0; }
void* cpp_create_copier(void) { return nullptr; }
void cpp_delete_copier(void*) {}
int32_t cpp_get_done(void) { return -1; }
int32_t cpp_get_error_code(void) { return -1; }
int32_t cpp_get_progress(void) { return -1; }
void cpp_send_message_to_native(const char*) {}
int32_t cpp_set_package_name(const char*) { return 1; }
void cpp_test_global_meta(void*) {}

int32_t cpp_zip(const void* data, int32_t length, int32_t level, mem_block* out) {
    return tarvo::guarded(TARVO_ERR_ZIP,
                          [&] { return tarvo::zip_to_host(data, length, level, out); });
}

int32_t cpp_unzip(const void* data, int32_t length, mem_block* out) {
    return tarvo::guarded(TARVO_ERR_UNZIP, [&] { return tarvo::unzip_to_host(data, length, out); });
}

void cpp_decrupt_buffer(uint8_t* data, uint8_t key, int32_t length) {
    tarvo::guarded_void([&] { tarvo::xor_in_place(data, key, length); });
}

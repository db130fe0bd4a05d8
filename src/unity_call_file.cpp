// Read exports, and the forwarding of the link and copy exports.
#include "core/boundary.h"
#include "tarvo/tarvo.h"

int32_t cpp_read_file(const char*, int32_t, mem_block*) { return TARVO_ERR_OPEN_READ; }
int32_t cpp_read_uncompress_file(const char*, mem_block*) { return TARVO_ERR_OPEN_READ; }
int32_t cpp_read_asset(const char*, const char*, int32_t, mem_block*) { return TARVO_ERR_OPEN_READ; }
int32_t cpp_read_uncompress_asset(const char*, const char*, mem_block*) { return TARVO_ERR_OPEN_READ; }
int32_t cpp_read_file_block(const char*, block_desc, mem_block*) { return TARVO_ERR_OPEN_READ; }
int32_t cpp_read_asset_block(const char*, const char*, block_desc, mem_block*) {
    return TARVO_ERR_OPEN_READ;
}
int32_t cpp_read_mem(mem_block, int32_t, mem_block*) { return TARVO_ERR_OPEN_READ; }
int32_t cpp_read_mem_page(mem_block, block_desc, mem_block*) { return TARVO_ERR_OPEN_READ; }

int32_t cpp_symlink(const char*, const char*) { return -1; }
int32_t cpp_symlink_hash(const char*, const char*) { return -1; }
int32_t cpp_copy_stream_persistent(const char*, const char*, const char*) {
    return TARVO_ERR_OPEN_READ;
}

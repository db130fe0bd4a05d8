// Read exports, and the forwarding of the link and copy exports.
//
// All eight reads run one pipeline: fill a buffer from the source, then
// decompress (flag bit 0), then, for block and page reads, the sparse XOR
// (flag bit 1), then hand the result over. The host's record is written
// only at the very end, so every failure leaves it as it was.
#include "core/boundary.h"
#include "core/log.h"
#include "core/scoped_mem_buf.h"
#include "core/transforms.h"
#include "os/os.h"
#include "platform/file_ops.h"
#include "tarvo/tarvo.h"
#include "tools/file_tools.h"

#include <string>

namespace {

struct pipeline_options {
    bool unzip = false;
    bool xor_bytes = false;
    uint32_t xor_word = 0;
    // Set only for cpp_read_file and cpp_read_uncompress_file, the reads
    // that log a failed decompression: the path as the host gave it.
    const char* logged_path = nullptr;
};

pipeline_options whole_read(int32_t flags) {
    pipeline_options options;
    options.unzip = (static_cast<uint32_t>(flags) & TARVO_READ_UNZIP) != 0;
    return options;
}

pipeline_options block_read(const block_desc& desc) {
    pipeline_options options;
    options.unzip = (desc.flags & TARVO_READ_UNZIP) != 0;
    options.xor_bytes = (desc.flags & TARVO_READ_XOR) != 0;
    options.xor_word = desc.xor_word;
    return options;
}

template <class Fill>
int32_t run_pipeline(const pipeline_options& options, mem_block* out, Fill fill) {
    // Without a record to receive it, the result could only leak: nothing
    // is read at all.
    if (out == nullptr) return TARVO_ERR_NULL_POINTER;
    tarvo::scoped_mem_buf data;
    int32_t result = fill(data);
    if (result != TARVO_OK) return result;
    if (options.unzip) {
        tarvo::scoped_mem_buf plain;
        result = data.uncompress_into(plain);
        if (result != TARVO_OK) {
            if (options.logged_path != nullptr) {
                TARVO_LOG_ERR("cpp_read_file", "unzip %s fail, errno:%d",
                              tarvo::os::unmarked(options.logged_path), result);
            }
            return result;
        }
        data.swap(plain);
    }
    if (options.xor_bytes) tarvo::sparse_xor(data.get(), options.xor_word);
    return tarvo::hand_over(data, out);
}

// Appends host memory [data + offset, data + offset + length) of a source
// block. The host's numbers are checked first: a negative length or offset,
// or a page reaching past the block, would read outside the host's memory.
int32_t append_host_bytes(tarvo::scoped_mem_buf& buf, const mem_block& source, int64_t offset,
                          int64_t length) {
    const int64_t available = source.length;
    if (available < 0 || (source.data == nullptr && available != 0)) return TARVO_ERR_OUT_OF_RANGE;
    if (offset < 0 || length < 0 || offset > available - length) return TARVO_ERR_OUT_OF_RANGE;
    if (length == 0) return TARVO_OK;
    // A short copy under memory exhaustion must not pass for the whole.
    const uint64_t before = buf.size();
    buf.append(mem_slice_buf(source.data + offset, static_cast<uint64_t>(length)));
    return buf.size() - before == static_cast<uint64_t>(length) ? TARVO_OK : TARVO_ERR_NO_MEMORY;
}

template <class Body>
int32_t guarded_read(Body&& body) noexcept {
    // Only building a path string can throw, for want of memory.
    return tarvo::guarded(TARVO_ERR_NO_MEMORY, body);
}

}  // namespace

int32_t cpp_read_file(const char* path, int32_t flags, mem_block* out) {
    return guarded_read([&] {
        pipeline_options options = whole_read(flags);
        options.logged_path = path != nullptr ? path : "";
        return run_pipeline(options, out, [&](tarvo::scoped_mem_buf& buf) {
            return tarvo::read_file(path, buf.get());
        });
    });
}

int32_t cpp_read_uncompress_file(const char* path, mem_block* out) {
    return cpp_read_file(path, static_cast<int32_t>(TARVO_READ_UNZIP), out);
}

int32_t cpp_read_asset(const char* root, const char* name, int32_t flags, mem_block* out) {
    return guarded_read([&] {
        return run_pipeline(whole_read(flags), out, [&](tarvo::scoped_mem_buf& buf) {
            return tarvo::read_asset_file(root, name, buf.get());
        });
    });
}

int32_t cpp_read_uncompress_asset(const char* root, const char* name, mem_block* out) {
    return cpp_read_asset(root, name, static_cast<int32_t>(TARVO_READ_UNZIP), out);
}

int32_t cpp_read_file_block(const char* path, block_desc desc, mem_block* out) {
    return guarded_read([&] {
        return run_pipeline(block_read(desc), out, [&](tarvo::scoped_mem_buf& buf) {
            return tarvo::read_file_block(path, desc.offset, desc.length, buf.get());
        });
    });
}

int32_t cpp_read_asset_block(const char* root, const char* name, block_desc desc, mem_block* out) {
    return guarded_read([&] {
        return run_pipeline(block_read(desc), out, [&](tarvo::scoped_mem_buf& buf) {
            return tarvo::read_asset_file_block(root, name, desc.offset, desc.length, buf.get());
        });
    });
}

int32_t cpp_read_mem(mem_block source, int32_t flags, mem_block* out) {
    return guarded_read([&] {
        return run_pipeline(whole_read(flags), out, [&](tarvo::scoped_mem_buf& buf) {
            return append_host_bytes(buf, source, 0, source.length);
        });
    });
}

int32_t cpp_read_mem_page(mem_block source, block_desc desc, mem_block* out) {
    return guarded_read([&] {
        return run_pipeline(block_read(desc), out, [&](tarvo::scoped_mem_buf& buf) {
            return append_host_bytes(buf, source, desc.offset, desc.length);
        });
    });
}

// The link and copy exports take the host's paths unvalidated, except that
// a null pointer is refused instead of followed.
int32_t cpp_symlink(const char* target, const char* link) {
    if (target == nullptr || link == nullptr) return -1;
    return tarvo::guarded(int32_t{-1},
                          [&] { return tarvo::platform::internal_symlink(target, link); });
}

int32_t cpp_symlink_hash(const char* target, const char* hash) {
    if (target == nullptr || hash == nullptr) return -1;
    return tarvo::guarded(int32_t{-1},
                          [&] { return tarvo::platform::internal_symlink_hash(target, hash); });
}

int32_t cpp_copy_stream_persistent(const char* src_root, const char* dst_root,
                                   const char* rel_path) {
    // Taken as empty, a null root would make the copy read or write below
    // the file system's root.
    if (src_root == nullptr || dst_root == nullptr || rel_path == nullptr) {
        return TARVO_ERR_NULL_POINTER;
    }
    return tarvo::guarded(TARVO_ERR_NO_MEMORY, [&] {
        return tarvo::platform::copy_stream_to_persist(src_root, dst_root, rel_path);
    });
}

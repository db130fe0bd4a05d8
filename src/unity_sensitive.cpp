// The sensitive_ exports.
#include <memory>
#include <new>

#include "core/boundary.h"
#include "core/log.h"
#include "os/os.h"
#include "sensitive/sensitive_filter.h"
#include "tarvo/tarvo.h"

namespace {

// Only the pointer type changes, so a null text stays null, and neither the text nor its length is
// checked before it reaches the filter.
const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

}  // namespace

// The filter itself is made inside the guard of the load, so that memory
// running out for it ends in the export's record too.
sensitive_handle* sensitive_read_file(const char* path, uint8_t unzip) {
    // The return type is spelled out because the lambda returns both nullptr and a handle, which
    // would otherwise deduce two different types.
    return tarvo::guarded<sensitive_handle*>(nullptr, [&]() -> sensitive_handle* {
        // A null path returns before anything is made and leaves no record, unlike a load that
        // fails.
        if (path == nullptr) return nullptr;
        std::unique_ptr<sensitive_handle> handle;
        // Memory running out is caught here rather than left to the guard, so that it falls
        // through to the same record as a load that answers false.
        try {
            handle = std::make_unique<sensitive_handle>();
            if (handle->filter.read_file(path, unzip != 0)) return handle.release();
        } catch (const std::bad_alloc&) {
        }
        // Destroys a filter that may be half loaded before the record is made, so its memory is
        // free again by then.
        handle.reset();
        TARVO_LOG_ERR("sensitive_read_file", "%s read file fail", tarvo::os::unmarked(path));
        return nullptr;
    });
}

sensitive_handle* sensitive_read_asset(const char* asset_root, const char* asset_name,
                                       uint8_t unzip) {
    return tarvo::guarded<sensitive_handle*>(nullptr, [&]() -> sensitive_handle* {
        // Both names are needed; if either is null, the call ends without a record.
        if (asset_root == nullptr || asset_name == nullptr) return nullptr;
        std::unique_ptr<sensitive_handle> handle;
        try {
            handle = std::make_unique<sensitive_handle>();
            if (handle->filter.read_asset(asset_root, asset_name, unzip != 0))
                return handle.release();
        } catch (const std::bad_alloc&) {
        }
        handle.reset();
        TARVO_LOG_ERR("sensitive_read_asset", "%s / %s read asset fail",
                      tarvo::os::unmarked(asset_root), asset_name);
        return nullptr;
    });
}

sensitive_handle* sensitive_read_mem(mem_block source, uint8_t unzip) {
    return tarvo::guarded<sensitive_handle*>(nullptr, [&]() -> sensitive_handle* {
        // Widened with its sign, a negative length would make a slice that
        // ends before it begins.
        if (source.length < 0) return nullptr;
        // Null data with length 0 passes as an empty source; null with any other length is
        // refused.
        if (source.data == nullptr && source.length != 0) return nullptr;
        const mem_slice slice =
            mem_slice_buf(source.data, static_cast<uint64_t>(int64_t{source.length}));
        // No catch here: a failed allocation goes straight to the guard, and a failed load adds no
        // record in this function, unlike the two exports above.
        auto handle = std::make_unique<sensitive_handle>();
        if (!handle->filter.read_mem(slice, unzip != 0)) return nullptr;
        // Ownership passes to the caller, who gives it back through sensitive_dispose.
        return handle.release();
    });
}

void sensitive_dispose(sensitive_handle* handle) {
    // The temporary owner destroys the handle at the end of the lambda; for null it does nothing.
    tarvo::guarded_void([&] { std::unique_ptr<sensitive_handle> owned(handle); });
}

// A null handle answers false, so the caller cannot tell it from a text without a match.
bool sensitive_find(sensitive_handle* handle, const char* text, int32_t length) {
    return tarvo::guarded(
        false, [&] { return handle != nullptr && handle->filter.find(bytes(text), length); });
}

// Text and length both go through by pointer, so the filter can change them in the caller's own
// storage; a null handle leaves them as they were.
void sensitive_censor(sensitive_handle* handle, char* text, int32_t* length) {
    tarvo::guarded_void([&] {
        if (handle == nullptr) return;
        handle->filter.censor(reinterpret_cast<uint8_t*>(text), length);
    });
}

void sensitive_exclude(sensitive_handle* handle, const char* text, int32_t length) {
    tarvo::guarded_void([&] {
        if (handle != nullptr) handle->filter.exclude(bytes(text), length);
    });
}

void sensitive_setmode(sensitive_handle* handle, int32_t mode) {
    tarvo::guarded_void([&] {
        if (handle != nullptr) handle->filter.setmode(mode);
    });
}

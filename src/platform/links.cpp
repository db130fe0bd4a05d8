// Hard links, made under a temporary name beside the link and renamed over
// it, so that a failure leaves whatever stood at the link path in place.
#include <string>

#include "core/invariant.h"
#include "os/os.h"
#include "platform/file_ops.h"
#include "platform/platform_common.h"

namespace tarvo {
namespace platform {

namespace {

[[noreturn]] void fail_hard_link(os::error_code code, const char* target, const char* link,
                                 const os::native_path& native_target,
                                 const os::native_path& native_link) {
    throw os::failure("create_hard_link: " + os::error_message(code) + ": \"" +
                      os::from_native(native_target, os::is_marked(target)) + "\", \"" +
                      os::from_native(native_link, os::is_marked(link)) + "\"");
}

void make_hard_link(const char* target, const char* link) {
    const os::native_path native_link = os::to_native(link);
    const os::native_path native_target = os::to_native(target);
    for (int attempt = 0; attempt < sibling_attempts; ++attempt) {
        const os::native_path temporary = os::to_native(sibling_name(link));
        // Removed after the rename, the temporary name must never be the link.
        TARVO_INVARIANT(temporary != native_link);
        if (!os::hard_link(native_target, temporary)) {
            const os::error_code code = os::last_error();
            if (os::is_name_taken(code)) continue;
            fail_hard_link(code, target, link, native_target, native_link);
        }
        if (!os::rename_over(temporary, native_link)) {
            const os::error_code code = os::last_error();
            os::remove_file(temporary);
            fail_hard_link(code, target, link, native_target, native_link);
        }
        // A rename between two names of one file (the link existed before)
        // does nothing and leaves the temporary name.
        os::remove_file(temporary);
        return;
    }
    fail_hard_link(os::name_taken(), target, link, native_target, native_link);
}

}  // namespace

int32_t internal_symlink(const char* target, const char* link) noexcept {
    // A directory is never replaced by a link.
    if (os::is_directory(link)) return -1;
    try {
        make_hard_link(target, link);
        return 0;
    } catch (const os::failure& error) {
        TARVO_PLATFORM_LOG_ERR("internal_symlink", "err:%s", error.what());
    } catch (...) {
        TARVO_PLATFORM_LOG_ERR("internal_symlink", "internal_symlink %s lnk:%s, err:unknown",
                               os::unmarked(target), os::unmarked(link));
    }
    return -1;
}

int32_t internal_symlink_hash(const char* target, const char* hash) noexcept {
    std::string link;
    try {
        // No separator handling and no check of the hash text: the link is
        // the target's own path with ".<hash>" appended, beside it.
        link = std::string(target) + "." + hash;
    } catch (...) {
        // The record internal_symlink gives a failure without text, for the
        // link it was to make.
        TARVO_PLATFORM_LOG_ERR("internal_symlink", "internal_symlink %s lnk:%s.%s, err:unknown",
                               os::unmarked(target), os::unmarked(target), hash);
        return -1;
    }
    return internal_symlink(target, link.c_str());
}

}  // namespace platform
}  // namespace tarvo

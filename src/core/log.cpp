#include "core/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace tarvo {
namespace {

// Atomics rather than plain statics: a host may log from several threads
// while another thread calls cpp_set_logger.
std::atomic<log_fn> log_sink{console_sink};
std::atomic<log_fn> host_log_callback{nullptr};
std::atomic<int32_t> log_min_level{0};

const char* level_tag(int32_t level) noexcept {
    switch (level) {
        case TARVO_LOG_INFO: return "[INFO]";
        case TARVO_LOG_WARN: return "[WARN]";
        case TARVO_LOG_ERROR: return "[ERROR]";
        default: return "";
    }
}

}  // namespace

void console_sink(const char* record, int32_t) noexcept {
    std::printf("%s \n", record);
    std::fflush(stdout);
}

void host_log_forwarder(const char* record, int32_t level) noexcept {
    log_fn callback = host_log_callback.load(std::memory_order_acquire);
    if (callback != nullptr) callback(record, level);
}

void set_host_logger(log_fn callback, int32_t min_level) noexcept {
    host_log_callback.store(callback, std::memory_order_release);
    log_sink.store(host_log_forwarder, std::memory_order_release);
    log_min_level.store(min_level, std::memory_order_release);
}

void write_log(const char* file, size_t, const char* function, size_t, int32_t line, int32_t level,
               const char* format, ...) noexcept {
    if (level < log_min_level.load(std::memory_order_acquire)) return;

    char message[1024];
    std::memset(message, 0, sizeof message);
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (written < 0) message[0] = '\0';

    try {
        std::string record;
        record.reserve(std::strlen(message) + 64);
        record += level_tag(level);
        record += message;
        record += '\n';
        record += function;
        record += " at ";
        record += file;
        record += " line : ";
        record += std::to_string(line);
        log_sink.load(std::memory_order_acquire)(record.c_str(), level);
    } catch (...) {
        // Out of memory while building the record: logging never fails its
        // caller, the record is lost.
    }
}

}  // namespace tarvo

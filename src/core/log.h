// The one log facility of the library: level filter, record building, and
// the process-wide sink (console by default, the host's callback once
// cpp_set_logger has run).
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarvo/tarvo.h"

namespace tarvo {

using log_fn = void (*)(const char* record, int32_t level);

// Builds "<tag><message>\n<function> at <file> line : <line>" and hands it to
// the current sink. The lengths are those of the literals; the texts are used
// up to their NUL. Never fails, never throws, and allocates nothing unless
// the names are longer than any literal of the library.
void write_log(const char* file, size_t file_len, const char* function, size_t function_len,
               int32_t line, int32_t level, const char* format, ...) noexcept
#if defined(__GNUC__)
    __attribute__((format(printf, 7, 8)))
#endif
    ;

// Installs the host's callback and minimum level as one change. Returns once
// no other thread is still in the callback it replaced, except callbacks
// that are themselves switching the logger; it sleeps while it waits.
void set_host_logger(log_fn callback, int32_t min_level) noexcept;

void console_sink(const char* record, int32_t level) noexcept;

}  // namespace tarvo

// __FILE__ is made relative to the source tree by -ffile-prefix-map, so no
// build machine path reaches a record. `function` must be a string literal:
// it is the name the record shows, which is not always the C++ function's.
#define TARVO_LOG(level, function, ...)                                                            \
    ::tarvo::write_log(__FILE__, sizeof(__FILE__) - 1, function, sizeof(function) - 1, __LINE__,   \
                       level, __VA_ARGS__)
#define TARVO_LOG_ERR(function, ...) TARVO_LOG(TARVO_LOG_ERROR, function, __VA_ARGS__)

// Routes the library's log records into a list while the object lives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo_test {

struct log_record {
    std::string text;
    int32_t level;
};

class log_capture {
public:
    // Installs the capturing callback with min_level and forgets the
    // "tarvo started" record that installing it produces.
    explicit log_capture(int32_t min_level = 0);
    // Installs a callback that drops everything.
    ~log_capture();
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    std::vector<log_record> records() const;
    // Just the message part of each record (before the location line).
    std::vector<std::string> messages() const;
    void clear();
};

}  // namespace tarvo_test

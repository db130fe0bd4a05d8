/*
 * Hands the library's logger a callback that copies each record into one mutex-guarded list at
 * namespace scope, which the methods of log_capture read or empty. The list and the logger belong
 * to the whole process, so destroying one object ends the capture for another still alive.
 */
#include "support/log_capture.h"

#include <mutex>

#include "tarvo/tarvo.h"

namespace tarvo_test {
namespace {

std::mutex records_mutex;
std::vector<log_record> captured;

void capture(const char* record, int32_t level) {
    std::lock_guard<std::mutex> lock(records_mutex);
    captured.push_back({record, level});
}

void drop(const char*, int32_t) {}

}  // namespace

log_capture::log_capture(int32_t min_level) {
    cpp_set_logger(capture, min_level);
    clear();
}

log_capture::~log_capture() { cpp_set_logger(drop, 0); }

std::vector<log_record> log_capture::records() const {
    std::lock_guard<std::mutex> lock(records_mutex);
    return captured;
}

std::vector<std::string> log_capture::messages() const {
    std::vector<std::string> result;
    // Works on the copy that records() returns, so the lock is free while text is cut:
    // "[WARN]low\nf at g.cpp" becomes "low".
    for (const log_record& r : records()) {
        std::string text = r.text;
        // The location line follows the last newline of the record.
        const auto cut = text.rfind('\n');
        if (cut != std::string::npos) text.erase(cut);
        for (const char* tag : {"[INFO]", "[WARN]", "[ERROR]"}) {
            const std::string t(tag);
            if (text.compare(0, t.size(), t) == 0) {
                text.erase(0, t.size());
                break;
            }
        }
        result.push_back(text);
    }
    return result;
}

void log_capture::clear() {
    std::lock_guard<std::mutex> lock(records_mutex);
    captured.clear();
}

}  // namespace tarvo_test

// What both systems do to their error texts before anyone sees them.
#pragma once

#include <string>

namespace tarvo {
namespace os {

inline std::string trimmed_message(std::string message) {
    while (!message.empty() &&
           (message.back() == '\0' || message.back() == '\t' || message.back() == '\n' ||
            message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message.empty() ? "unknown error" : message;
}

}  // namespace os
}  // namespace tarvo

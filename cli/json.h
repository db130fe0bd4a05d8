// The little JSON the tool writes (indexes, layouts) and reads back (an
// index for unpack and verify): objects, arrays, strings, integers, and the
// three words.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvo::cli::json {

// A string as a JSON literal, quotes included. Bytes of 0x80 and above pass
// through, so UTF-8 names stay readable.
std::string quote(const std::string& text);

struct value {
    enum class kind { null, boolean, number, string, array, object };
    kind type = kind::null;
    bool flag = false;
    double number = 0;
    bool integral = false;  // number had no fraction or exponent
    int64_t integer = 0;
    std::string text;
    std::vector<value> items;
    std::map<std::string, value> members;

    const value* member(const std::string& name) const;
};

// Throws std::runtime_error "<reason> at byte <n>" when text is not JSON.
value parse(const std::string& text);

}  // namespace tarvo::cli::json

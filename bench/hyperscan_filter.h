// The frontier for the word filter's contiguous mode: Hyperscan (Debian's
// libhyperscan-dev, x86-64 only) over the same words as literals, leftmost
// start of match on, masking every character that an occurrence covers as
// the library does. A yardstick for the benchmark only, built where the
// library is found; never a dependency of the library.
#pragma once

#include <hs/hs.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "masked_spans.h"

namespace bench {

class hyperscan_filter {
public:
    // with_start: report where each occurrence starts (censor needs it;
    // find, which only asks whether one ends, runs faster without).
    explicit hyperscan_filter(const std::string& list, bool with_start = true) {
        std::vector<std::string> words;
        for (size_t start = 0; start <= list.size();) {
            size_t end = list.find(';', start);
            if (end == std::string::npos) end = list.size();
            if (end > start) words.push_back(list.substr(start, end - start));
            start = end + 1;
        }
        std::vector<const char*> expressions;
        std::vector<size_t> lengths;
        std::vector<unsigned> flags(words.size(), with_start ? HS_FLAG_SOM_LEFTMOST : 0u);
        std::vector<unsigned> ids(words.size(), 0);
        for (const std::string& w : words) {
            expressions.push_back(w.data());
            lengths.push_back(w.size());
        }
        hs_compile_error_t* error = nullptr;
        if (hs_compile_lit_multi(expressions.data(), flags.data(), ids.data(), lengths.data(),
                                 static_cast<unsigned>(words.size()), HS_MODE_BLOCK, nullptr,
                                 &database_, &error) != HS_SUCCESS) {
            const std::string message = error != nullptr ? error->message : "hs_compile_lit_multi";
            hs_free_compile_error(error);
            throw std::runtime_error(message);
        }
        if (hs_alloc_scratch(database_, &scratch_) != HS_SUCCESS) {
            throw std::runtime_error("hs_alloc_scratch");
        }
    }
    ~hyperscan_filter() {
        hs_free_scratch(scratch_);
        hs_free_database(database_);
    }
    hyperscan_filter(const hyperscan_filter&) = delete;
    hyperscan_filter& operator=(const hyperscan_filter&) = delete;

    // Whether some word occurs; the scan stops at the first.
    bool find(const char* text, int32_t length) {
        bool found = false;
        hs_scan(database_, text, static_cast<unsigned>(length), 0, scratch_, on_first, &found);
        return found;
    }

    // Masks in place (the buffer holds length + 1 bytes); the new length.
    // Nothing is written when nothing matches.
    int32_t censor(char* text, int32_t length) {
        const size_t n = static_cast<size_t>(length);
        opened_.assign(n + 1, 0);
        any_ = false;
        hs_scan(database_, text, static_cast<unsigned>(length), 0, scratch_, on_match, this);
        if (!any_) return length;
        return yardstick::write_masked(text, n, opened_.data());
    }

private:
    static int on_first(unsigned, unsigned long long, unsigned long long, unsigned, void* found) {
        *static_cast<bool*>(found) = true;
        return 1;
    }
    static int on_match(unsigned, unsigned long long from, unsigned long long to, unsigned,
                        void* context) {
        auto* self = static_cast<hyperscan_filter*>(context);
        self->any_ = true;
        ++self->opened_[from];
        --self->opened_[to];
        return 0;
    }

    hs_database_t* database_ = nullptr;
    hs_scratch_t* scratch_ = nullptr;
    std::vector<int32_t> opened_;
    bool any_ = false;
};

}  // namespace bench

// Shared helpers of the rectangle packing tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "rectpack/rectpack.h"
#include "support/log_capture.h"
#include "tarvo/tarvo.h"

inline bool operator==(const rect& a, const rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}
inline bool operator!=(const rect& a, const rect& b) { return !(a == b); }
inline std::ostream& operator<<(std::ostream& os, const rect& r) {
    return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

inline bool operator==(const pack_item& a, const pack_item& b) {
    return a.tag == b.tag && a.packed == b.packed && a.x == b.x && a.y == b.y && a.w == b.w &&
           a.h == b.h;
}
inline std::ostream& operator<<(std::ostream& os, const pack_item& i) {
    return os << "{tag " << i.tag << ", packed " << i.packed << ", at " << i.x << "," << i.y
              << ", size " << i.w << "x" << i.h << "}";
}

namespace rectpack_test {

// Items to place, tagged 100, 101, ... with x and y preset to -1 so that an
// item left alone is easy to tell.
inline std::vector<pack_item> items_from(const std::vector<std::pair<int32_t, int32_t>>& sizes) {
    std::vector<pack_item> items;
    int32_t tag = 100;
    for (const auto& s : sizes) items.push_back(pack_item{tag++, 0, -1, -1, s.first, s.second});
    return items;
}
inline std::vector<pack_item> items_of(std::initializer_list<std::pair<int32_t, int32_t>> sizes) {
    return items_from(sizes);
}

inline int32_t pack(rect_packer* p, std::vector<pack_item>& items) {
    int32_t count = static_cast<int32_t>(items.size());
    return rectpack_pack(p, items.data(), &count);
}

// An ERROR record of this subsystem: tag, message, then the location line
// "<function> at src/rectpack/<file> line : <number>".
inline void expect_error_record(const tarvo_test::log_record& r, const std::string& message,
                                const std::string& function) {
    EXPECT_EQ(r.level, TARVO_LOG_ERROR);
    const std::string head = "[ERROR]" + message + "\n" + function + " at src/rectpack/";
    EXPECT_EQ(r.text.compare(0, head.size(), head), 0) << r.text;
    const auto line = r.text.rfind(" line : ");
    ASSERT_NE(line, std::string::npos) << r.text;
    const std::string number = r.text.substr(line + 8);
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << r.text;
}

inline std::vector<rect> free_rects(const rect_packer* p) { return p->free_rects.to_vector(); }

// Owns one packer for the length of a test.
class packer_handle {
public:
    packer_handle(int32_t width, int32_t height, int32_t spacing, int32_t method = 0)
        : p_(rectpack_create(width, height, spacing)) {
        rectpack_setmethod(p_, method);
    }
    ~packer_handle() { rectpack_delete(p_); }
    packer_handle(const packer_handle&) = delete;
    packer_handle& operator=(const packer_handle&) = delete;
    rect_packer* get() const { return p_; }
    rect_packer* operator->() const { return p_; }

private:
    rect_packer* p_;
};

}  // namespace rectpack_test

// A plain transcription of the packer's placement rules: one rect per entry,
// every scan entry by entry, the unit grid as one 32-bit cell per unit, and
// the check that keeps every block inside the area and apart from the others
// done by looking at every placed block. It is slow on purpose and serves
// only as the yardstick that tests, fuzz targets and benchmarks hold the
// library's packer against. It shares nothing with the library but the
// public records, so that a fault in the library's rect relations cannot
// pass every comparison.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarvo/tarvo.h"

namespace tarvo::rectpack::reference {

// 32-bit sums that wrap: the exact sum, brought back into range.
inline int32_t add32(int32_t a, int32_t b) {
    int64_t s = int64_t{a} + int64_t{b};
    if (s > INT32_MAX) s -= int64_t{1} << 32;
    if (s < INT32_MIN) s += int64_t{1} << 32;
    return static_cast<int32_t>(s);
}
inline int32_t sub32(int32_t a, int32_t b) {
    int64_t s = int64_t{a} - int64_t{b};
    if (s > INT32_MAX) s -= int64_t{1} << 32;
    if (s < INT32_MIN) s += int64_t{1} << 32;
    return static_cast<int32_t>(s);
}
inline int32_t right_edge(const rect& r) { return add32(r.x, r.w); }
inline int32_t bottom_edge(const rect& r) { return add32(r.y, r.h); }

inline bool same_rect(const rect& a, const rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}
// a contains b
inline bool encloses(const rect& a, const rect& b) {
    return a.x <= b.x && right_edge(a) >= right_edge(b) && a.y <= b.y &&
           bottom_edge(a) >= bottom_edge(b);
}
// a overlaps b
inline bool intersects(const rect& a, const rect& b) {
    return right_edge(b) > a.x && b.x < right_edge(a) && bottom_edge(b) > a.y &&
           b.y < bottom_edge(a);
}

struct packer {
    int32_t method = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t spacing = 0;
    int32_t pack_width = 0;
    int32_t pack_height = 0;
    rect search_start{0, 0, 0, 0};
    std::vector<rect> used_rects;
    std::vector<rect> free_rects;
    // Off: the placement rules alone, which can put a block outside the
    // area or over another block.
    bool checked = true;

    packer(int32_t w, int32_t h, int32_t s) { reset(w, h, s); }

    void reset(int32_t w, int32_t h, int32_t s) {
        used_rects.clear();
        free_rects.clear();
        width = w;
        height = h;
        spacing = s;
        pack_width = 0;
        pack_height = 0;
        search_start = rect{add32(w, 1), add32(h, 1), 0, 0};
        free_rects.push_back(rect{0, 0, w, h});
    }

    int32_t find_position(int32_t w, int32_t h) const { return find_position(free_rects, w, h); }

    int32_t find_position(const std::vector<rect>& list, int32_t w, int32_t h) const {
        const int32_t pw = add32(w, spacing), ph = add32(h, spacing);
        int32_t best_x = search_start.x;
        int32_t result = -1;
        for (size_t i = 0; i < list.size(); ++i) {
            const rect& f = list[i];
            int32_t tw = pw, th = ph;
            bool edge = right_edge(f) <= width;
            if (f.x >= pack_width && f.y >= pack_height) {
                tw = w;
                th = h;
                edge = right_edge(f) < width;
            }
            if (f.x >= best_x) continue;
            if (tw > f.w || th > f.h) continue;
            result = static_cast<int32_t>(i);
            if (tw == f.w && f.w <= f.h && edge) return result;
            if (th == f.h && f.h <= f.w) return result;
            best_x = f.x;
        }
        return result;
    }

    // False when the method cannot carve.
    bool split_space(const rect& u) {
        std::vector<rect> n;
        for (size_t i = free_rects.size(); i-- > 0;) {
            const rect g = free_rects[i];
            if (!intersects(g, u)) continue;
            int32_t d;
            switch (method) {
                case TARVO_PACK_TIGHT:
                    if ((d = sub32(right_edge(g), right_edge(u))) > 0)
                        n.push_back({right_edge(u), g.y, d, g.h});
                    if ((d = sub32(u.x, g.x)) > 0) n.push_back({g.x, g.y, d, g.h});
                    if ((d = sub32(bottom_edge(g), bottom_edge(u))) > 0)
                        n.push_back({g.x, bottom_edge(u), g.w, d});
                    if ((d = sub32(u.y, g.y)) > 0) n.push_back({g.x, g.y, g.w, d});
                    break;
                case TARVO_PACK_VERTICAL:
                    if ((d = sub32(right_edge(g), right_edge(u))) > 0)
                        n.push_back({right_edge(u), u.y, d, g.h});
                    if ((d = sub32(bottom_edge(g), bottom_edge(u))) > 0)
                        n.push_back({g.x, bottom_edge(u), u.w, d});
                    break;
                case TARVO_PACK_HORIZONTAL:
                    if ((d = sub32(right_edge(g), right_edge(u))) > 0)
                        n.push_back({right_edge(u), u.y, d, u.h});
                    if ((d = sub32(bottom_edge(g), bottom_edge(u))) > 0)
                        n.push_back({g.x, bottom_edge(u), g.w, d});
                    break;
                default: return false;
            }
            if (i != free_rects.size() - 1) free_rects[i] = free_rects.back();
            free_rects.pop_back();
        }
        for (size_t i = n.size(); i-- > 0;) {
            for (size_t j = n.size(); j-- > 0;) {
                if (j == i) continue;
                if (encloses(n[j], n[i])) {
                    n[i] = n.back();
                    n.pop_back();
                    break;
                }
            }
        }
        free_rects.insert(free_rects.end(), n.begin(), n.end());
        return true;
    }

    // A block may go where the rules put it only if both its corners, (x, y)
    // and (x + w, y + h), lie in [0, width] x [0, height] and it overlaps no
    // placed block.
    bool acceptable(const rect& b) const {
        const int64_t r = int64_t{b.x} + b.w, bt = int64_t{b.y} + b.h;
        if (b.x < 0 || b.x > width || r < 0 || r > width) return false;
        if (b.y < 0 || b.y > height || bt < 0 || bt > height) return false;
        for (const rect& u : used_rects)
            if (intersects(u, b)) return false;
        return true;
    }

    // The rules' search; when the block it chooses is not acceptable the
    // search runs again as if that free rectangle were not in the list.
    // With checked off it is the rules alone.
    int32_t checked_position(int32_t w, int32_t h) const {
        std::vector<rect> others = free_rects;
        std::vector<size_t> index(free_rects.size());
        for (size_t i = 0; i < index.size(); ++i) index[i] = i;
        for (;;) {
            const int32_t i = find_position(others, w, h);
            if (i < 0) return -1;
            const rect f = others[static_cast<size_t>(i)];
            if (!checked || acceptable(rect{f.x, f.y, w, h}))
                return static_cast<int32_t>(index[static_cast<size_t>(i)]);
            others.erase(others.begin() + i);
            index.erase(index.begin() + i);
        }
    }

    int32_t pack(pack_item* items, int32_t count) {
        if (count <= 0) return 1;
        if (method == TARVO_PACK_GRID) return pack_grid(width, height, items, count);
        int32_t result = 1;
        for (int32_t k = 0; k < count; ++k) {
            pack_item& it = items[k];
            if (it.packed == 1) continue;
            const int32_t i = checked_position(it.w, it.h);
            if (i < 0) {
                result = 0;
                continue;
            }
            const rect f = free_rects[static_cast<size_t>(i)];
            if (!split_space(rect{f.x, f.y, add32(it.w, spacing), add32(it.h, spacing)})) {
                result = 0;
                continue;
            }
            pack_width = std::max(pack_width, add32(f.x, it.w));
            pack_height = std::max(pack_height, add32(f.y, it.h));
            used_rects.push_back(rect{f.x, f.y, it.w, it.h});
            it.x = f.x;
            it.y = f.y;
            it.packed = 1;
        }
        return result;
    }

    bool merge(rect& m) {
        if (method == TARVO_PACK_TIGHT) return false;
        for (size_t i = 0; i < free_rects.size(); ++i) {
            const rect f = free_rects[i];
            bool hit = true;
            if (f.x == right_edge(m) && f.y == m.y && f.h == m.h)
                m = {m.x, m.y, add32(m.w, f.w), m.h};
            else if (f.y == bottom_edge(m) && f.x == m.x && f.w == m.w)
                m = {m.x, m.y, m.w, add32(m.h, f.h)};
            else if (right_edge(f) == m.x && f.y == m.y && f.h == m.h)
                m = {f.x, f.y, add32(f.w, m.w), f.h};
            else if (bottom_edge(f) == m.y && f.x == m.x && f.w == m.w)
                m = {f.x, f.y, m.w, add32(f.h, m.h)};
            else
                hit = false;
            if (hit) {
                free_rects.erase(free_rects.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
        }
        return false;
    }

    int32_t remove(rect& b) {
        auto it = std::find_if(used_rects.begin(), used_rects.end(),
                               [&](const rect& r) { return same_rect(r, b); });
        if (it == used_rects.end()) return 0;
        used_rects.erase(it);
        rect m = b;
        int32_t result = 0;
        if (merge(m)) {
            result = 1;
            int32_t c = 0;
            while (c <= 1000) {
                ++c;
                if (!merge(m)) break;
            }
        }
        free_rects.push_back(m);
        b = m;
        return result;
    }

    // The grid, one cell per unit, every position tried in turn.
    static int32_t pack_grid(int32_t width, int32_t height, pack_item* items, int32_t count) {
        if (count <= 0) return 1;
        if (width <= 0 || height <= 0) return 0;
        const int64_t cells = int64_t{width} * height;
        if (cells > INT32_MAX) return 0;
        std::vector<int32_t> grid(static_cast<size_t>(cells), 0);
        for (int32_t k = 0; k < count; ++k) {
            pack_item& it = items[k];
            bool placed = false;
            for (int64_t y = 0; y < height && !placed; ++y) {
                for (int64_t x = 0; x < width && !placed; ++x) {
                    bool fits = true;
                    for (int64_t yy = y; yy < y + it.h && fits; ++yy)
                        for (int64_t xx = x; xx < x + it.w && fits; ++xx)
                            if (xx >= width || yy >= height || grid[yy * width + xx] != 0)
                                fits = false;
                    if (!fits) continue;
                    for (int64_t yy = y; yy < y + it.h; ++yy)
                        for (int64_t xx = x; xx < x + it.w; ++xx) grid[yy * width + xx] = 1;
                    it.x = static_cast<int32_t>(x);
                    it.y = static_cast<int32_t>(y);
                    it.packed = 1;
                    placed = true;
                }
            }
            if (!placed) return 0;
        }
        return 1;
    }
};

}  // namespace tarvo::rectpack::reference

#include "atlas_layout.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <tuple>

#include "tarvo/tarvo.h"

namespace tarvo::cli {
namespace {

struct packer_deleter {
    void operator()(rect_packer* p) const noexcept { rectpack_delete(p); }
};

// One packer for every attempt of a run: a reset costs less than a new one.
class packer {
public:
    explicit packer(int32_t method) : handle_(rectpack_create(1, 1, 0)) {
        if (!handle_) throw std::bad_alloc();
        rectpack_setmethod(handle_.get(), method);
    }

    // Places the items anew in a width x height area; true when every one
    // was placed.
    bool pack(std::vector<pack_item>& items, int32_t width, int32_t height) {
        if (rectpack_reset(handle_.get(), width, height, 0) != 1) throw std::bad_alloc();
        for (pack_item& item : items) item.packed = 0;
        int32_t count = static_cast<int32_t>(items.size());
        return rectpack_pack(handle_.get(), items.data(), &count) == 1;
    }

private:
    std::unique_ptr<rect_packer, packer_deleter> handle_;
};

// The order the packer sees: the larger key first, ties by the second key,
// then as given.
std::vector<size_t> packing_order(const std::vector<picture_size>& pictures, sort_order sort) {
    const auto keys = [sort](const picture_size& p) -> std::tuple<int64_t, int64_t> {
        const int64_t longer = std::max(p.w, p.h);
        const int64_t shorter = std::min(p.w, p.h);
        switch (sort) {
            case sort_order::area: return {int64_t{p.w} * p.h, longer};
            case sort_order::height: return {p.h, p.w};
            case sort_order::width: return {p.w, p.h};
            case sort_order::max_side: return {longer, shorter};
            case sort_order::none: break;
        }
        return {0, 0};
    };
    std::vector<size_t> order(pictures.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return keys(pictures[a]) > keys(pictures[b]); });
    return order;
}

int32_t power_of_two_at_least(int32_t n) {
    int32_t p = 1;
    while (p < n && p <= (INT32_MAX >> 1)) p <<= 1;
    return p;
}

// The packer places footprints: a picture with its extrusion on every side
// and the spacing to its right and below. The packing area is the sheet
// less the borders plus one spacing, so that the spacing of the pictures
// along the right and bottom edges falls outside the sheet.
struct footprint_rules {
    const sheet_rules& rules;

    int32_t area_side(int32_t sheet_side) const {
        return sheet_side - 2 * rules.border + rules.spacing;
    }
    int32_t sheet_side(int32_t extent) const {
        const int32_t side = extent - rules.spacing + 2 * rules.border;
        return rules.pot ? power_of_two_at_least(side) : side;
    }
};

struct candidate {
    sheet size{0, 0};
    std::vector<pack_item> items;

    // A sheet far longer than wide packs tightest but is a poor texture (and
    // soon past what a GPU takes): sides within 2:1 come first.
    bool squarish() const {
        return std::max(size.width, size.height) <= 2 * int64_t{std::min(size.width, size.height)};
    }

    bool better_than(const candidate& other) const {
        if (other.items.empty()) return true;
        if (squarish() != other.squarish()) return squarish();
        const int64_t area = int64_t{size.width} * size.height;
        const int64_t other_area = int64_t{other.size.width} * other.size.height;
        if (area != other_area) return area < other_area;
        return std::max(size.width, size.height) < std::max(other.size.width, other.size.height);
    }
};

// The smallest sheet that holds items (every one of which fits in the
// largest sheet of the rules). The packer fills the leftmost free space
// first (methods 0 to 2; the grid method fills rows from the top), so the
// search sets the sheet's height (grid: width) and reads the other side
// off the placements in an area as wide (high) as allowed.
class sheet_search {
public:
    sheet_search(packer& p, const sheet_rules& rules, const std::vector<pack_item>& items)
        : packer_(p), rules_(rules), fit_{rules}, items_(items), rows_(rules.method == 3) {}

    candidate run() {
        const int32_t limit = rows_ ? rules_.width : rules_.height;
        if (rules_.pot) {
            for (int32_t side = 1; side <= limit && side > 0; side <<= 1) try_side(side);
        } else {
            search_between(smallest_side(), limit);
            if (best_.items.empty() && squarish_only_) {
                squarish_only_ = false;
                search_between(smallest_side(), limit);
            }
        }
        return std::move(best_);
    }

private:
    // Below the largest footprint, or below the area that the open side
    // can make up for, nothing fits.
    int32_t smallest_side() const {
        int64_t area = 0;
        int32_t longest = 1;
        for (const pack_item& item : items_) {
            area += int64_t{item.w} * item.h;
            longest = std::max(longest, rows_ ? item.w : item.h);
        }
        const int64_t open = fit_.area_side(rows_ ? rules_.height : rules_.width);
        const auto by_area = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, area / open));
        return std::max(longest, by_area) - fit_.area_side(0);
    }

    // Sides on a geometric scale, then every side near the best of them.
    void search_between(int32_t low, int32_t high) {
        // Every try of the grid method scans the whole area: fewer of them.
        const double ratio = rows_ ? 1.02 : 1.005;
        const double near = rows_ ? 1.02 : 1.08;
        low = std::max(1, std::min(low, high));
        int32_t last = 0;
        for (double side = low; side < high; side *= ratio) {
            // Small sides grow by less than one pixel a step at first.
            if (static_cast<int32_t>(side) != last) try_side(last = static_cast<int32_t>(side));
        }
        try_side(high);
        if (best_.items.empty()) return;
        const int32_t around = rows_ ? best_.size.width : best_.size.height;
        const int32_t from = std::max(low, static_cast<int32_t>(around / near));
        const int32_t to = std::min(high, static_cast<int32_t>(around * near) + 1);
        const int32_t step = rows_ ? std::max(1, (to - from) / 32) : 1;
        for (int32_t side = from; side <= to; side += step) try_side(side);
    }

    // The grid method clears a cell per pixel of the area for every try:
    // its open side goes no further than a squarish sheet needs, unless no
    // squarish sheet holds the pictures.
    void try_side(int32_t side) {
        const int32_t open = rows_ ? rules_.height : rules_.width;
        try_sheet(side, squarish_only_
                            ? static_cast<int32_t>(std::min<int64_t>(open, 2 * int64_t{side}))
                            : open);
    }

    // Packs in an area for a sheet whose swept side is side and whose
    // other side is open.
    void try_sheet(int32_t side, int32_t open_side) {
        candidate c{sheet{0, 0}, items_};
        const int32_t open = fit_.area_side(open_side);
        const int32_t across = fit_.area_side(side);
        if (across <= 0 || open <= 0) return;
        const bool all =
            rows_ ? packer_.pack(c.items, across, open) : packer_.pack(c.items, open, across);
        if (!all) return;
        int32_t right = 0;
        int32_t bottom = 0;
        for (const pack_item& item : c.items) {
            right = std::max(right, item.x + item.w);
            bottom = std::max(bottom, item.y + item.h);
        }
        c.size = sheet{fit_.sheet_side(right), fit_.sheet_side(bottom)};
        if (c.size.width > rules_.width || c.size.height > rules_.height) return;
        if (c.better_than(best_)) best_ = std::move(c);
    }

    packer& packer_;
    const sheet_rules& rules_;
    footprint_rules fit_;
    const std::vector<pack_item>& items_;
    bool rows_;
    bool squarish_only_ = rows_;
    candidate best_;
};

}  // namespace

bool parse_sort(const std::string& text, sort_order& out) {
    static const std::pair<const char*, sort_order> names[] = {{"none", sort_order::none},
                                                               {"area", sort_order::area},
                                                               {"height", sort_order::height},
                                                               {"width", sort_order::width},
                                                               {"max-side", sort_order::max_side}};
    for (const auto& n : names) {
        if (text == n.first) {
            out = n.second;
            return true;
        }
    }
    return false;
}

atlas_layout lay_out(const std::vector<picture_size>& pictures, const sheet_rules& rules) {
    const footprint_rules fit{rules};
    const int32_t grow = 2 * rules.extrude + rules.spacing;
    std::vector<pack_item> remaining;
    for (const size_t i : packing_order(pictures, rules.sort)) {
        remaining.push_back(pack_item{static_cast<int32_t>(i), 0, 0, 0, pictures[i].w + grow,
                                      pictures[i].h + grow});
    }
    atlas_layout layout;
    layout.places.resize(pictures.size());
    packer p(rules.method);
    while (!remaining.empty()) {
        std::vector<pack_item> items = remaining;
        p.pack(items, fit.area_side(rules.width), fit.area_side(rules.height));
        std::vector<pack_item> placed;
        remaining.clear();
        for (const pack_item& item : items) (item.packed == 1 ? placed : remaining).push_back(item);
        if (placed.empty()) break;
        sheet size{rules.width, rules.height};
        if (rules.auto_size) {
            candidate best = sheet_search(p, rules, placed).run();
            // The full sheet holds them already, should the search find
            // nothing smaller.
            if (!best.items.empty()) {
                size = best.size;
                placed = std::move(best.items);
            }
        }
        const auto page = static_cast<int32_t>(layout.pages.size());
        for (const pack_item& item : placed) {
            const int32_t inset = rules.border + rules.extrude;
            layout.places[static_cast<size_t>(item.tag)] =
                placement{page, item.x + inset, item.y + inset};
        }
        layout.pages.push_back(size);
        if (!rules.pages) break;
    }
    return layout;
}

}  // namespace tarvo::cli

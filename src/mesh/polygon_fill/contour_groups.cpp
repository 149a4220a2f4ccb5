#include "mesh/polygon_fill/contour_groups.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

namespace qv::mesh::polygon_fill {
namespace {

// A box covering more cells than this is tested against every box instead
// of being entered in each of its cells.
constexpr double kMostCellsPerBox = 16;

class DisjointSets {
public:
    explicit DisjointSets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0u); }
    std::uint32_t find(std::uint32_t i) {
        while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
        return i;
    }
    void join(std::uint32_t a, std::uint32_t b) {
        a = find(a);
        b = find(b);
        if (a != b) parent_[std::max(a, b)] = std::min(a, b);  // the smaller index leads
    }

private:
    std::vector<std::uint32_t> parent_;
};

// The cell coordinate of a position, clamped to 32 bits: clamping merges far
// cells, which costs tests but never misses a meeting.
std::int64_t cell_of(double position, double cell) {
    const double index = std::floor(position / cell);
    return static_cast<std::int64_t>(std::clamp(index, -2147483648.0, 2147483647.0));
}

double typical_extent(const std::vector<Box>& boxes) {
    std::vector<double> extents;
    extents.reserve(boxes.size());
    for (const Box& b : boxes)
        extents.push_back(std::max(double{b.max_x} - b.min_x, double{b.max_y} - b.min_y));
    auto middle = extents.begin() + static_cast<std::ptrdiff_t>(extents.size() / 2);
    std::nth_element(extents.begin(), middle, extents.end());
    return *middle > 0 && std::isfinite(*middle) ? *middle : 1.0;
}

}  // namespace

bool boxes_meet(const Box& a, const Box& b) noexcept {
    return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

std::vector<std::vector<std::uint32_t>> meeting_box_groups(const std::vector<Box>& boxes) {
    const auto n = static_cast<std::uint32_t>(boxes.size());
    DisjointSets sets(n);
    if (n > 1) {
        const double cell = typical_extent(boxes);
        std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells;
        std::vector<std::uint32_t> wide;
        for (std::uint32_t i = 0; i < n; ++i) {
            const Box& b = boxes[i];
            const std::int64_t x0 = cell_of(b.min_x, cell), x1 = cell_of(b.max_x, cell);
            const std::int64_t y0 = cell_of(b.min_y, cell), y1 = cell_of(b.max_y, cell);
            if (static_cast<double>(x1 - x0 + 1) * static_cast<double>(y1 - y0 + 1) > kMostCellsPerBox) {
                wide.push_back(i);
                continue;
            }
            for (std::int64_t y = y0; y <= y1; ++y)
                for (std::int64_t x = x0; x <= x1; ++x)
                    cells[(static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) |
                          static_cast<std::uint32_t>(y)]
                        .push_back(i);
        }
        // Two boxes that meet share a point, and that point's cell holds both.
        for (const auto& [key, members] : cells) {
            for (std::size_t a = 0; a < members.size(); ++a)
                for (std::size_t b = a + 1; b < members.size(); ++b)
                    if (sets.find(members[a]) != sets.find(members[b]) && boxes_meet(boxes[members[a]], boxes[members[b]]))
                        sets.join(members[a], members[b]);
        }
        for (std::uint32_t w : wide)
            for (std::uint32_t i = 0; i < n; ++i)
                if (i != w && boxes_meet(boxes[w], boxes[i])) sets.join(w, i);
    }

    // The leader of a set is its smallest member, so the sets come out in
    // the order of their first members.
    std::vector<std::vector<std::uint32_t>> groups;
    std::vector<std::uint32_t> group_of(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t leader = sets.find(i);
        if (leader == i) {
            group_of[i] = static_cast<std::uint32_t>(groups.size());
            groups.emplace_back();
        }
        groups[group_of[leader]].push_back(i);
    }
    return groups;
}

}  // namespace qv::mesh::polygon_fill

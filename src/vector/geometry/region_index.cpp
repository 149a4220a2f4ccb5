#include "vector/geometry/region_index.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::geometry {

namespace {

constexpr std::uint32_t kFanout = 16;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

EdgeBox empty_box() noexcept { return {kInfinity, kInfinity, -kInfinity, -kInfinity}; }

void grow(EdgeBox& box, const EdgeBox& part) noexcept {
    box.low_x = std::min(box.low_x, part.low_x);
    box.low_y = std::min(box.low_y, part.low_y);
    box.high_x = std::max(box.high_x, part.high_x);
    box.high_y = std::max(box.high_y, part.high_y);
}

EdgeBox segment_box(const overlay::model::Segment& s) noexcept {
    return {std::min(s.start.x, s.end.x), std::min(s.start.y, s.end.y), std::max(s.start.x, s.end.x),
            std::max(s.start.y, s.end.y)};
}

void add_ring(const overlay::model::Ring& ring, std::vector<overlay::model::Segment>& edges) {
    for (std::size_t k = 0; k + 1 < ring.size(); ++k)
        if (!(ring[k] == ring[k + 1])) edges.push_back({ring[k], ring[k + 1]});
}

}  // namespace

bool crosses_ray_to_the_right(const overlay::model::Point& u, const overlay::model::Point& w,
                              const overlay::model::Point& p) {
    const bool up = u.y < w.y;
    const overlay::model::Point& low = up ? u : w;
    const overlay::model::Point& high = up ? w : u;
    return low.y <= p.y && p.y < high.y &&
           exact::predicates::orient2d_with_stage(low.x, low.y, high.x, high.y, p.x, p.y).value > 0.0;
}

EdgeBox polygons_box(std::span<const overlay::model::Polygon> polygons) noexcept {
    EdgeBox box = empty_box();
    const auto add = [&](const overlay::model::Ring& ring) {
        for (const overlay::model::Point& p : ring) grow(box, {p.x, p.y, p.x, p.y});
    };
    for (const overlay::model::Polygon& polygon : polygons) {
        add(polygon.exterior);
        for (const overlay::model::Ring& hole : polygon.holes) add(hole);
    }
    return box;
}

RegionIndex::RegionIndex(std::span<const overlay::model::Polygon> polygons) : bounds_(polygons_box(polygons)) {
    for (const overlay::model::Polygon& polygon : polygons) {
        add_ring(polygon.exterior, edges_);
        for (const overlay::model::Ring& hole : polygon.holes) add_ring(hole, edges_);
    }
    // Sort-tile order: slices by the boxes' centres in x, each slice by y,
    // so that the edges of one leaf lie near each other.
    const std::size_t n = edges_.size();
    std::vector<std::pair<double, std::uint32_t>> by_x(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const EdgeBox b = segment_box(edges_[i]);
        by_x[i] = {0.5 * b.low_x + 0.5 * b.high_x, i};
    }
    std::sort(by_x.begin(), by_x.end());
    const std::size_t leaves = (n + kFanout - 1) / kFanout;
    const std::size_t slices = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(leaves)))));
    const std::size_t per_slice = std::max<std::size_t>(1, (leaves + slices - 1) / slices * kFanout);
    std::vector<overlay::model::Segment> ordered;
    ordered.reserve(n);
    for (std::size_t first = 0; first < n; first += per_slice) {
        const std::size_t last = std::min(n, first + per_slice);
        std::vector<std::pair<double, std::uint32_t>> slice(by_x.begin() + static_cast<std::ptrdiff_t>(first),
                                                            by_x.begin() + static_cast<std::ptrdiff_t>(last));
        for (auto& [key, i] : slice) {
            const EdgeBox b = segment_box(edges_[i]);
            key = 0.5 * b.low_y + 0.5 * b.high_y;
        }
        std::sort(slice.begin(), slice.end());
        for (const auto& [key, i] : slice) ordered.push_back(edges_[i]);
    }
    edges_ = std::move(ordered);
    edge_boxes_.reserve(n);
    for (const overlay::model::Segment& s : edges_) edge_boxes_.push_back(segment_box(s));

    std::vector<Node> level;
    for (std::uint32_t first = 0; first < n; first += kFanout) {
        Node node{empty_box(), first, std::min<std::uint32_t>(kFanout, static_cast<std::uint32_t>(n) - first)};
        for (std::uint32_t k = first; k < first + node.count; ++k) grow(node.box, edge_boxes_[k]);
        level.push_back(node);
    }
    while (!level.empty()) {
        levels_.push_back(std::move(level));
        const std::vector<Node>& below = levels_.back();
        if (below.size() == 1) break;
        level.clear();
        for (std::uint32_t first = 0; first < below.size(); first += kFanout) {
            Node node{empty_box(), first, std::min<std::uint32_t>(kFanout, static_cast<std::uint32_t>(below.size()) - first)};
            for (std::uint32_t k = first; k < first + node.count; ++k) grow(node.box, below[k].box);
            level.push_back(node);
        }
    }
}

template <class Visit>
bool RegionIndex::visit_meeting(const EdgeBox& box, Visit&& visit) const {
    if (levels_.empty()) return true;
    // (level, node) pairs still to open; the tree is a few levels deep, so
    // the stack stays short.
    std::vector<std::pair<std::size_t, std::uint32_t>> stack;
    stack.emplace_back(levels_.size() - 1, 0);
    while (!stack.empty()) {
        const auto [level, index] = stack.back();
        stack.pop_back();
        const Node& node = levels_[level][index];
        if (!node.box.meets(box)) continue;
        if (level == 0) {
            for (std::uint32_t k = node.first; k < node.first + node.count; ++k)
                if (edge_boxes_[k].meets(box) && !visit(edges_[k])) return false;
            continue;
        }
        for (std::uint32_t k = node.first; k < node.first + node.count; ++k) stack.emplace_back(level - 1, k);
    }
    return true;
}

bool RegionIndex::edge_meets(const EdgeBox& box) const {
    return !visit_meeting(box, [](const overlay::model::Segment&) { return false; });
}

bool RegionIndex::contains(const overlay::model::Point& p) const {
    bool inside = false;
    visit_meeting(EdgeBox{p.x, p.y, kInfinity, p.y}, [&](const overlay::model::Segment& s) {
        if (crosses_ray_to_the_right(s.start, s.end, p)) inside = !inside;
        return true;
    });
    return inside;
}

}  // namespace qv::vector::geometry

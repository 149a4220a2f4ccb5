#include "vector/overlay/sweep/hot_pixels.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "vector/exact/predicates/predicates.hpp"
#include "vector/overlay/sweep/finite.hpp"
#include "vector/overlay/sweep/pairwise.hpp"
#include "vector/overlay/sweep/point_order.hpp"
#include "vector/overlay/sweep/sweep.hpp"

namespace qv::vector::overlay::sweep {
namespace {

constexpr std::size_t kLeafPixels = 8;

// Up to this many pixels a segment looks at those in its span of x (the
// pixels are sorted by x) instead of walking a tree.
constexpr std::size_t kScannedPixels = 256;

// In a larger set, a segment whose span of x holds at most this many pixels
// scans them too; the tree serves the others.
constexpr std::size_t kScannedSpan = 128;

// Pixels per cell of the grid, on average over its box, and the most cells
// a segment's box may cover to be served by the grid.
constexpr std::size_t kPixelsPerCell = 2;
constexpr std::size_t kMostCells = 64;

// A cell holding more pixels than this is searched for the start of a
// segment's span of x instead of scanned from its first.
constexpr std::ptrdiff_t kScannedCell = 8;

}  // namespace

HotPixels::HotPixels(std::vector<model::Point> points) : points_(std::move(points)) {
    if (points_.size() >= 2) {
        // Points tie only when their bits are equal: the plain sort is the
        // stable one here. The total order's keys are taken once per point,
        // not in every comparison, and the sorted keys turned back into the
        // same bits.
        struct Keys {
            std::int64_t x, y;
        };
        std::vector<Keys> keys(points_.size());
        for (std::size_t k = 0; k < points_.size(); ++k) {
            keys[k] = {model::total_order_key(points_[k].x), model::total_order_key(points_[k].y)};
        }
        std::sort(keys.begin(), keys.end(), [](const Keys& p, const Keys& q) { return p.x != q.x ? p.x < q.x : p.y < q.y; });
        // The key flips the low bits of a negative pattern, which keeps its
        // sign: flipping them again restores it.
        const auto value = [](std::int64_t key) { return std::bit_cast<double>(key < 0 ? key ^ INT64_MAX : key); };
        for (std::size_t k = 0; k < points_.size(); ++k) points_[k] = {value(keys[k].x), value(keys[k].y)};
        points_.erase(std::unique(points_.begin(), points_.end()), points_.end());
    }
    ordered_ = std::none_of(points_.begin(), points_.end(),
                            [](const model::Point& v) { return std::isnan(v.x) || std::isnan(v.y); });
    if (points_.size() <= kScannedPixels) return;
    if (ordered_) build_grid();
}

void HotPixels::build_grid() {
    double left = points_.front().x, right = left;
    double bottom = points_.front().y, top = bottom;
    for (const model::Point& v : points_) {
        left = std::min(left, v.x);
        right = std::max(right, v.x);
        bottom = std::min(bottom, v.y);
        top = std::max(top, v.y);
    }
    const double width = right - left;
    const double height = top - bottom;
    // A box without extent or beyond the doubles' range gets no grid.
    if (!(width > 0.0) || !(height > 0.0) || !std::isfinite(width) || !std::isfinite(height)) return;
    // Square cells, about one for every few pixels; a long thin box gets a
    // single row or column.
    const double cells = static_cast<double>(points_.size() / kPixelsPerCell);
    const double side = std::sqrt(width / cells * height);
    const double most = static_cast<double>(points_.size());
    Grid grid;
    grid.columns = static_cast<std::size_t>(std::clamp(std::ceil(width / side), 1.0, most));
    grid.rows = static_cast<std::size_t>(std::clamp(std::ceil(height / side), 1.0, most));
    if (grid.columns * grid.rows > 4 * points_.size()) return;
    grid.left = left;
    grid.bottom = bottom;
    grid.x_scale = static_cast<double>(grid.columns) / width;
    grid.y_scale = static_cast<double>(grid.rows) / height;
    // A counting sort by cell, in the pixels' order within each.
    std::vector<std::size_t> cell(points_.size());
    grid.starts.assign(grid.columns * grid.rows + 1, 0);
    for (std::size_t k = 0; k < points_.size(); ++k) {
        cell[k] = grid.row_of(points_[k].y) * grid.columns + grid.column_of(points_[k].x);
        ++grid.starts[cell[k] + 1];
    }
    for (std::size_t c = 0; c + 1 < grid.starts.size(); ++c) grid.starts[c + 1] += grid.starts[c];
    grid.pixels.resize(points_.size());
    grid.filed.resize(points_.size());
    std::vector<std::size_t> next(grid.starts.begin(), grid.starts.end() - 1);
    for (std::size_t k = 0; k < points_.size(); ++k) {
        const std::size_t at = next[cell[k]]++;
        grid.pixels[at] = k;
        grid.filed[at] = points_[k];
    }
    grid_ = std::move(grid);
}

void HotPixels::build() const {
    built_ = true;
    order_.resize(points_.size());
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    if (!ordered_ || points_.empty()) return;
    nodes_.push_back(Node{0.0, 0.0, 0.0, 0.0, 0, order_.size(), 0, 0});
    // Breadth first without recursion: every node splits at the median of
    // its wider axis until it holds a leaf's worth.
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
        Node node = nodes_[n];
        node.min_x = node.min_y = std::numeric_limits<double>::infinity();
        node.max_x = node.max_y = -std::numeric_limits<double>::infinity();
        for (std::size_t k = node.first; k < node.last; ++k) {
            const model::Point& v = points_[order_[k]];
            node.min_x = std::min(node.min_x, v.x);
            node.max_x = std::max(node.max_x, v.x);
            node.min_y = std::min(node.min_y, v.y);
            node.max_y = std::max(node.max_y, v.y);
        }
        if (node.last - node.first > kLeafPixels) {
            const bool by_x = node.max_x - node.min_x >= node.max_y - node.min_y;
            const std::size_t middle = node.first + (node.last - node.first) / 2;
            const auto begin = order_.begin() + static_cast<std::ptrdiff_t>(node.first);
            std::nth_element(begin, order_.begin() + static_cast<std::ptrdiff_t>(middle),
                             order_.begin() + static_cast<std::ptrdiff_t>(node.last),
                             [&](std::size_t a, std::size_t b) {
                                 const double ka = by_x ? points_[a].x : points_[a].y;
                                 const double kb = by_x ? points_[b].x : points_[b].y;
                                 return ka != kb ? ka < kb : a < b;
                             });
            node.low = static_cast<std::uint32_t>(nodes_.size());
            node.high = node.low + 1;
            nodes_.push_back(Node{0.0, 0.0, 0.0, 0.0, node.first, middle, 0, 0});
            nodes_.push_back(Node{0.0, 0.0, 0.0, 0.0, middle, node.last, 0, 0});
        }
        nodes_[n] = node;
    }
}

// The segment's line passes strictly beside the node's box grown by `reach`
// (all four corners strictly on one side, decided exactly). The corners are
// rounded outwards, so the grown box only gets larger.
bool HotPixels::line_misses(const Node& node, const model::Segment& segment, double reach) const noexcept {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double x0 = std::nextafter(node.min_x - reach, -inf);
    const double x1 = std::nextafter(node.max_x + reach, inf);
    const double y0 = std::nextafter(node.min_y - reach, -inf);
    const double y1 = std::nextafter(node.max_y + reach, inf);
    const model::Point& a = segment.start;
    const model::Point& b = segment.end;
    const auto side = [&](double x, double y) {
        const double v = exact::predicates::orient2d_with_stage(a.x, a.y, b.x, b.y, x, y).value;
        return (v > 0.0) - (v < 0.0);
    };
    const int first = side(x0, y0);
    return first != 0 && side(x1, y0) == first && side(x1, y1) == first && side(x0, y1) == first;
}

template <class Visit>
void HotPixels::visit_beside(const model::Segment& segment, double half_step, Visit&& visit) const {
    if (!ordered_ || !finite_segment(segment)) {
        for (std::size_t k = 0; k < points_.size(); ++k) visit(k, points_[k]);
        return;
    }
    const double h = half_step;
    const double min_x = std::min(segment.start.x, segment.end.x);
    const double max_x = std::max(segment.start.x, segment.end.x);
    const double min_y = std::min(segment.start.y, segment.end.y);
    const double max_y = std::max(segment.start.y, segment.end.y);
    {
        // The pixel test refuses a pixel whose x lies more than half a step
        // beyond the segment's; the span is widened by far more than the
        // rounding of that test, so it holds every pixel the test can pass.
        // The widening's 2^-40 of the magnitudes is many units in the last
        // place of each bound below, so its own rounding is covered too
        // (and where it is too small to count, the operands are subnormal
        // and their sums exact).
        const double slack_x = h + 0x1p-40 * (std::fabs(min_x) + std::fabs(max_x) + h);
        const double slack_y = h + 0x1p-40 * (std::fabs(min_y) + std::fabs(max_y) + h);
        const double low = min_x - slack_x;
        const double high = max_x + slack_x;
        const double bottom = min_y - slack_y;
        const double top = max_y + slack_y;
        // Sorted by x in the total order, which orders the numbers as < does
        // (the two zeros aside, which < does not tell apart either).
        // A box over few cells: the pixels filed there, the same as the
        // scan of its span below finds.
        if (!grid_.starts.empty()) {
            const std::size_t c0 = grid_.column_of(low);
            const std::size_t c1 = grid_.column_of(high);
            const std::size_t r0 = grid_.row_of(bottom);
            const std::size_t r1 = grid_.row_of(top);
            if ((c1 - c0 + 1) * (r1 - r0 + 1) <= kMostCells) {
                // A cell's pixels are in the points' order, ascending in x:
                // pixels on a curve crowd its cells, and a short segment
                // looks only at those in its span of x.
                const model::Point* filed = grid_.filed.data();
                for (std::size_t r = r0; r <= r1; ++r) {
                    for (std::size_t at = r * grid_.columns + c0; at <= r * grid_.columns + c1; ++at) {
                        const model::Point* first = filed + grid_.starts[at];
                        const model::Point* last = filed + grid_.starts[at + 1];
                        if (last - first > kScannedCell) {
                            first = std::partition_point(first, last, [&](const model::Point& v) { return v.x < low; });
                        }
                        for (const model::Point* v = first; v != last && !(v->x > high); ++v) {
                            if (v->x >= low && v->y >= bottom && v->y <= top) visit(grid_.pixels[v - filed], *v);
                        }
                    }
                }
                return;
            }
        }
        const auto begin = std::partition_point(points_.begin(), points_.end(),
                                                [&](const model::Point& v) { return v.x < low; });
        // Many pixels in the span (a long segment across a large set): the
        // tree then passes over most of them faster.
        const auto end = points_.size() <= kScannedPixels
                             ? points_.end()
                             : std::partition_point(begin, points_.end(), [&](const model::Point& v) { return !(v.x > high); });
        if (points_.size() <= kScannedPixels || end - begin <= static_cast<std::ptrdiff_t>(kScannedSpan)) {
            for (auto it = begin; it != end && !(it->x > high); ++it) {
                if (it->y >= bottom && it->y <= top) visit(static_cast<std::size_t>(it - points_.begin()), *it);
            }
            return;
        }
    }
    if (!built_) build();
    if (nodes_.empty()) {
        return;
    }
    // A hit's nearest point lies within half a step of the pixel in both
    // axes but is rounded, so it may sit a little off the segment: the line
    // test grows the boxes by a whole step and by far more than that rounding
    // (a few units in the last place of the segment's coordinates).
    const double rounding = 0x1p-40 * (std::fabs(segment.start.x) + std::fabs(segment.start.y) +
                                       std::fabs(segment.end.x) + std::fabs(segment.end.y));
    const double reach = 2.0 * h + rounding;

    // Depth first: the nodes waiting are at most one per level below the
    // root, and the median splits keep the levels under 64.
    std::uint32_t pending[2 * 64];
    std::size_t waiting = 0;
    pending[waiting++] = 0;
    while (waiting != 0) {
        const Node& node = nodes_[pending[--waiting]];
        // The pixel test's own box check, applied to the node's extremes:
        // when it fails there it fails for every pixel inside.
        if (min_x > node.max_x + h || node.min_x - h > max_x || min_y > node.max_y + h ||
            node.min_y - h > max_y) {
            continue;
        }
        if (line_misses(node, segment, reach)) {
            continue;
        }
        if (node.low == 0) {
            for (std::size_t k = node.first; k < node.last; ++k) visit(order_[k], points_[order_[k]]);
            continue;
        }
        pending[waiting++] = node.high;
        pending[waiting++] = node.low;
    }
}

void HotPixels::beside(const model::Segment& segment, double half_step, std::vector<std::size_t>& out) const {
    const std::size_t start = out.size();
    visit_beside(segment, half_step, [&](std::size_t k, const model::Point&) { out.push_back(k); });
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
}

void HotPixels::passed_through(const model::Segment& segment, double half_step, std::vector<model::Point>& out) const {
    visit_beside(segment, half_step, [&](std::size_t, const model::Point& v) {
        if (same_bits(v, segment.start) || same_bits(v, segment.end)) return;
        if (passes_through_pixel(segment, v, half_step)) out.push_back(v);
    });
}

}  // namespace qv::vector::overlay::sweep

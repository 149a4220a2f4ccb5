#include "vector/overlay/sweep/hot_pixels.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "vector/overlay/sweep/point_order.hpp"

namespace qv::vector::overlay::sweep {

HotPixels::HotPixels(std::vector<Point> points) : points_(std::move(points)) {
    if (points_.size() >= 2) {
        std::stable_sort(points_.begin(), points_.end(), point_precedes);
        points_.erase(std::unique(points_.begin(), points_.end()), points_.end());
    }
    ordered_ = std::none_of(points_.begin(), points_.end(),
                            [](const Point& v) { return std::isnan(v.x) || std::isnan(v.y); });
    by_y_.resize(points_.size());
    std::iota(by_y_.begin(), by_y_.end(), std::size_t{0});
    if (ordered_) {
        std::stable_sort(by_y_.begin(), by_y_.end(),
                         [&](std::size_t a, std::size_t b) { return points_[a].y < points_[b].y; });
    }
}

void HotPixels::beside(const Segment& segment, double half_step, std::vector<std::size_t>& out) const {
    const std::size_t start = out.size();
    if (!ordered_) {
        for (std::size_t k = 0; k < points_.size(); ++k) {
            out.push_back(k);
        }
        return;
    }
    const double h = half_step;
    // The same comparisons as the pixel test's box check, so that the
    // stretches hold exactly the pixels that pass it along one axis.
    const double min_x = std::min(segment.start.x, segment.end.x);
    const double max_x = std::max(segment.start.x, segment.end.x);
    const double min_y = std::min(segment.start.y, segment.end.y);
    const double max_y = std::max(segment.start.y, segment.end.y);
    const auto x_first =
        std::partition_point(points_.begin(), points_.end(), [&](const Point& v) { return min_x > v.x + h; });
    const auto x_last =
        std::partition_point(x_first, points_.end(), [&](const Point& v) { return !(v.x - h > max_x); });
    const auto y_first = std::partition_point(by_y_.begin(), by_y_.end(),
                                              [&](std::size_t k) { return min_y > points_[k].y + h; });
    const auto y_last = std::partition_point(y_first, by_y_.end(),
                                             [&](std::size_t k) { return !(points_[k].y - h > max_y); });
    if (x_last - x_first <= y_last - y_first) {
        for (auto it = x_first; it != x_last; ++it) {
            out.push_back(static_cast<std::size_t>(it - points_.begin()));
        }
        return;
    }
    out.insert(out.end(), y_first, y_last);
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
}

}  // namespace qv::vector::overlay::sweep

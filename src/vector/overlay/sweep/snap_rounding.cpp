#include <algorithm>
#include <cmath>

#include "vector/overlay/sweep/hot_pixels.hpp"
#include "vector/overlay/sweep/point_order.hpp"
#include "vector/overlay/sweep/sweep.hpp"

namespace qv::vector::overlay::sweep {
namespace {

// Along the segment, in its direction: by its longer axis first, then by the
// other. Each axis runs the way the segment runs along it, so that two split
// points at one height of a steep segment (or at one x of a shallow one) come
// in the order the segment passes them and no piece runs backwards.
void sort_along(std::vector<Point>& points, const Segment& s) {
    const double dx = s.end.x - s.start.x;
    const double dy = s.end.y - s.start.y;
    const bool x_first = std::fabs(dx) >= std::fabs(dy);
    const int x_sense = dx < 0.0 ? -1 : 1;
    const int y_sense = dy < 0.0 ? -1 : 1;
    std::stable_sort(points.begin(), points.end(), [&](const Point& p, const Point& q) {
        const int by_x = x_sense * total_order_compare(p.x, q.x);
        const int by_y = y_sense * total_order_compare(p.y, q.y);
        const int first = x_first ? by_x : by_y;
        return first != 0 ? first < 0 : (x_first ? by_y : by_x) < 0;
    });
}

}  // namespace

bool passes_through_pixel(const Segment& segment, const Point& v, double half_step) noexcept {
    const Point& a = segment.start;
    const Point& b = segment.end;
    const double h = half_step;
    // Distant pixels go before any multiplication.
    if (std::min(a.x, b.x) > v.x + h || v.x - h > std::max(a.x, b.x) || std::min(a.y, b.y) > v.y + h ||
        v.y - h > std::max(a.y, b.y)) {
        return false;
    }
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dy * dy + dx * dx;
    if (length2 == 0.0) {
        return std::fabs(v.x - a.x) <= h && std::fabs(v.y - a.y) <= h;
    }
    double t = ((v.x - a.x) * dx + (v.y - a.y) * dy) / length2;
    t = std::max(0.0, t);
    t = std::min(1.0, t);
    const double cx = dx * t + a.x;
    const double cy = a.y + dy * t;
    return std::fabs(cx - v.x) <= h && std::fabs(cy - v.y) <= h;
}

OverlayOutcome<std::vector<Segment>> snap_rounded_atomic_segments(std::span<const Segment> segments,
                                                                  double step) {
    const double h = 0.5 * step;
    std::vector<std::vector<Point>> splits(segments.size());
    std::vector<Point> hot;
    hot.reserve(segments.size() * 2);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        splits[i] = {segments[i].start, segments[i].end};
        hot.push_back(segments[i].start);
        hot.push_back(segments[i].end);
    }

    for (const Meeting& m : meetings(segments)) {
        for (const Point& p : m.points) {
            const Point q = snap(p, step);
            if (!std::isfinite(q.x) || !std::isfinite(q.y)) {
                return overlay_error("non-finite exact-rational intersection");
            }
            splits[m.later].push_back(q);
            splits[m.earlier].push_back(q);
            hot.push_back(q);
        }
    }
    const HotPixels pixels(std::move(hot));

    std::vector<Segment> out;
    std::vector<std::size_t> beside;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        std::vector<Point>& split = splits[i];
        beside.clear();
        pixels.beside(s, h, beside);
        for (const std::size_t k : beside) {
            if (passes_through_pixel(s, pixels.points()[k], h)) {
                split.push_back(pixels.points()[k]);
            }
        }
        sort_along(split, s);
        split.erase(std::unique(split.begin(), split.end()), split.end());
        for (std::size_t k = 0; k + 1 < split.size(); ++k) {
            if (split[k] != split[k + 1]) {
                out.push_back(Segment{split[k], split[k + 1]});
            }
        }
    }
    return out;
}

}  // namespace qv::vector::overlay::sweep

#include <algorithm>
#include <cmath>

#include "vector/overlay/sweep/hot_pixels.hpp"
#include "vector/overlay/sweep/pairwise.hpp"
#include "vector/overlay/sweep/point_order.hpp"
#include "vector/overlay/sweep/sweep.hpp"

namespace qv::vector::overlay::sweep {
namespace {

// Along the segment, in its direction: by its longer axis first, then by the
// other. Each axis runs the way the segment runs along it, so that two split
// points at one height of a steep segment (or at one x of a shallow one) come
// in the order the segment passes them and no piece runs backwards.
void sort_along(std::vector<model::Point>& points, const model::Segment& s) {
    const double dx = s.end.x - s.start.x;
    const double dy = s.end.y - s.start.y;
    const bool x_first = std::fabs(dx) >= std::fabs(dy);
    const int x_sense = dx < 0.0 ? -1 : 1;
    const int y_sense = dy < 0.0 ? -1 : 1;
    // Points tie only when their bits are equal, so the plain sort gives the
    // stable sort's order without its buffer.
    std::sort(points.begin(), points.end(), [&](const model::Point& p, const model::Point& q) {
        const int by_x = x_sense * model::total_order_compare(p.x, q.x);
        const int by_y = y_sense * model::total_order_compare(p.y, q.y);
        const int first = x_first ? by_x : by_y;
        return first != 0 ? first < 0 : (x_first ? by_y : by_x) < 0;
    });
}

}  // namespace

bool passes_through_pixel(const model::Segment& segment, const model::Point& v, double half_step) noexcept {
    const model::Point& a = segment.start;
    const model::Point& b = segment.end;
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

namespace {

// A meeting point of two segments, once for each of them.
struct SplitPoint {
    std::size_t segment;
    model::Point point;
};

// The meetings of few segments, as meetings() finds them: each pair of
// finite segments whose boxes overlap, tested with the one whose start event
// comes later first (its lesser end is the greater; the higher index on a
// tie), since the rounded crossing point depends on the order. Only the
// order in which the points are listed differs, which the sort along each
// segment and the hot pixels' own sort undo, and the points that would
// change nothing are left out.
template <class Add>
void small_meetings(std::span<const model::Segment> segments, double step, Add&& add) {
    const std::size_t n = segments.size();
    model::Point lesser[kPairwiseSegments];
    for (std::size_t i = 0; i < n; ++i) {
        const model::Segment& s = segments[i];
        lesser[i] = point_precedes(s.end, s.start) ? s.end : s.start;
    }
    model::Point points[4];
    // Segments with a non-finite coordinate meet nothing and are left out.
    for_overlapping_boxes(segments, [&](std::size_t i, std::size_t j) {
        if (meet_only_at_a_shared_grid_end(segments[i], segments[j], step)) return true;
        if (diagonals_apart(segments[i], segments[j])) return true;
        const bool i_later = compare_points(lesser[i], lesser[j]) > 0;
        const std::size_t later = i_later ? i : j;
        const std::size_t earlier = i_later ? j : i;
        const std::size_t count = intersections_into(segments[later], segments[earlier], points);
        for (std::size_t k = 0; k < count; ++k) add(later, earlier, points[k]);
        return true;
    });
}

}  // namespace

model::OverlayOutcome<std::vector<model::Segment>> snap_rounded_atomic_segments(std::span<const model::Segment> segments,
                                                                  double step) {
    const double h = 0.5 * step;
    std::vector<model::Point> hot;
    hot.reserve(segments.size() * 3);
    // A ring's edges come in order, each ending where the next starts: that
    // end is filed once, as the next start. Copies to the bit change nothing
    // the pixels' sort and merge of equal points keep.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const model::Segment& s = segments[i];
        hot.push_back(s.start);
        if (i + 1 == segments.size() || !same_bits(s.end, segments[i + 1].start)) hot.push_back(s.end);
    }

    // Every meeting point, rounded, for both segments: one flat list, so
    // that no segment holds a list of its own.
    std::vector<SplitPoint> met;
    met.reserve(segments.size() * 2);
    bool finite = true;
    const auto add = [&](std::size_t later, std::size_t earlier, const model::Point& p) {
        const model::Point q = model::snap(p, step);
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) finite = false;
        met.push_back({later, q});
        met.push_back({earlier, q});
        hot.push_back(q);
    };
    if (segments.size() <= kPairwiseSegments) {
        small_meetings(segments, step, add);
    } else {
        for (const Meeting& m : meetings_to_cut(segments, step)) {
            for (const model::Point& p : m.points) add(m.later, m.earlier, p);
            if (!finite) break;
        }
    }
    if (!finite) {
        return model::overlay_error("non-finite exact-rational intersection");
    }
    // Grouped by segment (a counting sort keeps each group's order).
    std::vector<std::size_t> first(segments.size() + 1, 0);
    for (const SplitPoint& m : met) ++first[m.segment + 1];
    for (std::size_t i = 0; i < segments.size(); ++i) first[i + 1] += first[i];
    std::vector<model::Point> grouped(met.size());
    {
        std::vector<std::size_t> next(first.begin(), first.end() - 1);
        for (const SplitPoint& m : met) grouped[next[m.segment]++] = m.point;
    }
    const HotPixels pixels(std::move(hot));

    std::vector<model::Segment> out;
    out.reserve(segments.size() + met.size());
    std::vector<model::Point> split;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const model::Segment& s = segments[i];
        split.clear();
        split.push_back(s.start);
        split.push_back(s.end);
        split.insert(split.end(), grouped.begin() + static_cast<std::ptrdiff_t>(first[i]),
                     grouped.begin() + static_cast<std::ptrdiff_t>(first[i + 1]));
        // The segment's own ends are among the pixels it passes through and
        // are left out there: they are in the list already. The order the
        // pixels come in does not matter, since points tie in the sort
        // below only when their bits are equal.
        pixels.passed_through(s, h, split);
        // A segment's own ends are already in its order (they tie only when
        // they are equal as numbers, and then one goes below): most pieces
        // meet nothing and need no sort.
        if (split.size() > 2) sort_along(split, s);
        split.erase(std::unique(split.begin(), split.end()), split.end());
        for (std::size_t k = 0; k + 1 < split.size(); ++k) {
            if (split[k] != split[k + 1]) {
                out.push_back(model::Segment{split[k], split[k + 1]});
            }
        }
    }
    return out;
}

}  // namespace qv::vector::overlay::sweep

// Few segments are met pair by pair: every pair whose boxes overlap is tested
// directly, which costs less than keeping a sweep's active set.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vector/exact/predicates/predicates.hpp"
#include "vector/overlay/model/model.hpp"

namespace qv::vector::overlay::sweep {

// Up to this many segments the pairs are tested directly.
inline constexpr std::size_t kPairwiseSegments = 128;

// Whether the closed boxes of two segments overlap: no other pair can share
// a point.
inline bool boxes_overlap(const model::Segment& p, const model::Segment& q) noexcept {
    return std::max(std::min(p.start.x, p.end.x), std::min(q.start.x, q.end.x)) <=
               std::min(std::max(p.start.x, p.end.x), std::max(q.start.x, q.end.x)) &&
           std::max(std::min(p.start.y, p.end.y), std::min(q.start.y, q.end.y)) <=
               std::min(std::max(p.start.y, p.end.y), std::max(q.start.y, q.end.y));
}

// Whether the segments' ranges of x + y or of x - y are apart: then they
// share no point, though their boxes may overlap (segments running
// diagonally side by side, as the hairs of a jagged ring do). A shared point
// has one exact x + y, inside both segments' exact ranges; rounding is
// monotone, so the rounded ranges still overlap and no margin is needed.
inline bool diagonals_apart(const model::Segment& p, const model::Segment& q) noexcept {
    const double p0 = p.start.x + p.start.y, p1 = p.end.x + p.end.y;
    const double q0 = q.start.x + q.start.y, q1 = q.end.x + q.end.y;
    if (std::max(p0, p1) < std::min(q0, q1) || std::max(q0, q1) < std::min(p0, p1)) return true;
    const double r0 = p.start.x - p.start.y, r1 = p.end.x - p.end.y;
    const double s0 = q.start.x - q.start.y, s1 = q.end.x - q.end.y;
    return std::max(r0, r1) < std::min(s0, s1) || std::max(s0, s1) < std::min(r0, r1);
}

// Whether the segments' ranges of one of x + 2y, x - 2y, 2x + y or 2x - y
// are apart: the directions halfway between the axes and the diagonals,
// which tell apart the hairs that run side by side at those slopes, where
// neither the boxes nor the diagonal ranges do. Doubling is exact for every
// coordinate up to 2^1022 in magnitude (the caller's to ensure), so each
// value is rounded once, from its exact value, and the argument of
// diagonals_apart holds: a shared point's exact value lies in both exact
// ranges, and the rounding of it in both rounded ones.
inline bool steep_diagonals_apart(const model::Segment& p, const model::Segment& q) noexcept {
    const auto apart = [](double p0, double p1, double q0, double q1) {
        return std::max(p0, p1) < std::min(q0, q1) || std::max(q0, q1) < std::min(p0, p1);
    };
    const double px0 = 2 * p.start.x, px1 = 2 * p.end.x, qx0 = 2 * q.start.x, qx1 = 2 * q.end.x;
    const double py0 = 2 * p.start.y, py1 = 2 * p.end.y, qy0 = 2 * q.start.y, qy1 = 2 * q.end.y;
    return apart(p.start.x + py0, p.end.x + py1, q.start.x + qy0, q.end.x + qy1) ||
           apart(p.start.x - py0, p.end.x - py1, q.start.x - qy0, q.end.x - qy1) ||
           apart(px0 + p.start.y, px1 + p.end.y, qx0 + q.start.y, qx1 + q.end.y) ||
           apart(px0 - p.start.y, px1 - p.end.y, qx0 - q.start.y, qx1 - q.end.y);
}

// Whether the segments' ranges are apart along any of the six directions
// above, which the validity checks ask before the exact pair test: such a
// pair shares no point. Coordinates up to 2^1022 in magnitude, as for
// steep_diagonals_apart.
inline bool diagonal_ranges_apart(const model::Segment& p, const model::Segment& q) noexcept {
    return diagonals_apart(p, q) || steep_diagonals_apart(p, q);
}

// Equal in the total order, which is having the same bits.
inline bool same_bits(const model::Point& p, const model::Point& q) noexcept {
    return std::bit_cast<std::uint64_t>(p.x) == std::bit_cast<std::uint64_t>(q.x) &&
           std::bit_cast<std::uint64_t>(p.y) == std::bit_cast<std::uint64_t>(q.y);
}

// Whether the two segments share an end (to the bit) on the grid and nothing
// else: then their one meeting point is a split point and a hot pixel of
// both already, and finding it again would change nothing. Neighbouring
// edges of a ring are most of the pairs whose boxes overlap.
inline bool meet_only_at_a_shared_grid_end(const model::Segment& s, const model::Segment& t, double step) noexcept {
    const model::Point* shared = nullptr;
    const model::Point* u = nullptr;
    const model::Point* w = nullptr;
    if (same_bits(s.end, t.start)) {
        shared = &s.end, u = &s.start, w = &t.end;
    } else if (same_bits(s.start, t.end)) {
        shared = &s.start, u = &s.end, w = &t.start;
    } else if (same_bits(s.start, t.start)) {
        shared = &s.start, u = &s.end, w = &t.end;
    } else if (same_bits(s.end, t.end)) {
        shared = &s.end, u = &s.start, w = &t.start;
    } else {
        return false;
    }
    // Not on one line (so neither has zero length): two lines meet once.
    if (exact::predicates::orient2d_with_stage(u->x, u->y, shared->x, shared->y, w->x, w->y).value == 0.0) return false;
    return same_bits(model::snap(*shared, step), *shared);
}

// Calls visit(i, j), i < j, for every pair of segments with finite
// coordinates whose closed boxes overlap, in no set order, until visit
// returns false; returns false when it did. The boxes are sorted by their
// left side, so each is compared only with those that start before it ends.
template <class Visit>
bool for_overlapping_boxes(std::span<const model::Segment> segments, Visit&& visit) {
    struct Box {
        double low_x, high_x, low_y, high_y;
        std::size_t index;
    };
    std::vector<Box> boxes;
    boxes.reserve(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const model::Segment& s = segments[i];
        if (!std::isfinite(s.start.x) || !std::isfinite(s.start.y) || !std::isfinite(s.end.x) ||
            !std::isfinite(s.end.y))
            continue;
        boxes.push_back({std::min(s.start.x, s.end.x), std::max(s.start.x, s.end.x), std::min(s.start.y, s.end.y),
                         std::max(s.start.y, s.end.y), i});
    }
    std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
        return a.low_x != b.low_x ? a.low_x < b.low_x : a.index < b.index;
    });
    for (std::size_t a = 0; a < boxes.size(); ++a) {
        const Box& p = boxes[a];
        for (std::size_t b = a + 1; b < boxes.size() && boxes[b].low_x <= p.high_x; ++b) {
            const Box& q = boxes[b];
            if (q.low_y > p.high_y || p.low_y > q.high_y) continue;
            if (!visit(std::min(p.index, q.index), std::max(p.index, q.index))) return false;
        }
    }
    return true;
}

}  // namespace qv::vector::overlay::sweep

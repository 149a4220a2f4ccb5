#include "vector/overlay/faces/piece_sides.hpp"

#include <algorithm>

#include "vector/exact/predicates/predicates.hpp"

namespace qv::vector::overlay::faces {
namespace {

struct Windings {
    long long left = 0;
    long long right = 0;
};

bool same_segment(const model::Segment& p, const model::Segment& q) { return p.start == q.start && p.end == q.end; }

// Whether a ray to +x from a point at height y (displaced by an
// infinitesimal amount in the direction whose sign is `shift`) passes the
// span of an edge from height `low` to height `high` > `low`, each
// edge counted from its lower end inclusive to its upper end exclusive.
bool crosses_height(double low, double high, double y, int shift) {
    return shift >= 0 ? (low <= y && y < high) : (low < y && y <= high);
}

// The winding numbers of one ring at the two points beside `piece`, or
// nothing when a segment other than a copy of the piece runs through `mid`.
std::optional<Windings> ring_windings(const RingBands& ring, const model::Segment& piece, const model::Point& mid) {
    const model::Point& a = piece.start;
    const model::Point& b = piece.end;
    // The left point is displaced along (-dy, dx), the right one the other
    // way; only the sign of the vertical displacement matters for which
    // edges the horizontal ray meets.
    const int left_shift = b.x > a.x ? 1 : (b.x < a.x ? -1 : 0);
    const bool upward = a.y < b.y;
    Windings w;
    for (const std::size_t i : ring.near(mid.y)) {
        const model::Segment& s = ring.pieces()[i];
        const model::Point& e = s.start;
        const model::Point& f = s.end;
        const bool forward = same_segment(s, piece);
        if (forward || same_segment(s, model::Segment{b, a})) {
            // A copy of the piece separates its two sides: the ray from the
            // left point meets an upward copy running along the piece, the
            // ray from the right point meets it when the piece runs down.
            if (a.y == b.y) continue;
            if (forward) {
                if (upward) ++w.left;
                else --w.right;
            } else {
                if (upward) --w.left;
                else ++w.right;
            }
            continue;
        }
        // The rays run to +x: a segment wholly to the left of the midpoint
        // neither meets them nor holds the midpoint.
        if (std::max(e.x, f.x) < mid.x) continue;
        const bool in_box = std::min(e.x, f.x) <= mid.x && std::min(e.y, f.y) <= mid.y &&
                            mid.y <= std::max(e.y, f.y);
        const bool up = e.y < f.y;
        const double low = up ? e.y : f.y;
        const double high = up ? f.y : e.y;
        // A horizontal segment never counts.
        const bool meets_left = e.y != f.y && crosses_height(low, high, mid.y, left_shift);
        const bool meets_right = e.y != f.y && crosses_height(low, high, mid.y, -left_shift);
        if (!in_box && !meets_left && !meets_right) continue;
        // Wholly to the right of the midpoint, a segment that meets a ray
        // has the midpoint on its left going up and on its right going
        // down: no side test needed.
        const double side = std::min(e.x, f.x) > mid.x
                                ? (up ? 1.0 : -1.0)
                                : exact::predicates::orient2d_with_stage(e.x, e.y, f.x, f.y, mid.x, mid.y).value;
        if (in_box && side == 0.0) return std::nullopt;
        // Off every other segment, the midpoint and the points beside it lie
        // on one side of each of them.
        const int step = up ? (side > 0.0 ? 1 : 0) : (side < 0.0 ? -1 : 0);
        if (meets_left) w.left += step;
        if (meets_right) w.right += step;
    }
    return w;
}

}  // namespace

std::optional<model::Point> exact_midpoint(const model::Segment& segment) {
    const exact::predicates::TwoDoubles sx = exact::predicates::two_sum(segment.start.x, segment.end.x);
    const exact::predicates::TwoDoubles sy = exact::predicates::two_sum(segment.start.y, segment.end.y);
    if (sx.lo != 0.0 || sy.lo != 0.0) return std::nullopt;
    const model::Point mid{sx.hi * 0.5, sy.hi * 0.5};
    if (mid.x * 2.0 != sx.hi || mid.y * 2.0 != sy.hi) return std::nullopt;
    return mid;
}

std::optional<Sides> sides_in_operand(std::span<const PolygonBands> operand, const model::Segment& piece,
                                      const model::Point& mid) {
    Sides sides;
    for (const PolygonBands& polygon : operand) {
        const auto outer = ring_windings(polygon.exterior, piece, mid);
        if (!outer) return std::nullopt;
        bool left = outer->left != 0;
        bool right = outer->right != 0;
        if (!left && !right) continue;
        for (const RingBands& hole : polygon.holes) {
            const auto inner = ring_windings(hole, piece, mid);
            if (!inner) return std::nullopt;
            if (inner->left != 0) left = false;
            if (inner->right != 0) right = false;
        }
        sides.left = sides.left || left;
        sides.right = sides.right || right;
    }
    return sides;
}

}  // namespace qv::vector::overlay::faces

#include "vector/overlay/faces/boundary_edges.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "vector/overlay/faces/keys.hpp"
#include "vector/overlay/faces/piece_sides.hpp"
#include "vector/overlay/faces/point_location.hpp"
#include "vector/overlay/faces/ring_bands.hpp"
#include "vector/overlay/faces/ring_pieces.hpp"

namespace qv::vector::overlay::faces {
namespace {

bool in_result(BooleanOp op, bool in_left, bool in_right) {
    switch (op) {
    case BooleanOp::Union: return in_left || in_right;
    case BooleanOp::Intersection: return in_left && in_right;
    case BooleanOp::Difference: return in_left && !in_right;
    case BooleanOp::SymmetricDifference: return in_left != in_right;
    }
    return false;
}

// The two operands' snap-rounded rings, each as its atomic pieces.
struct BandedOperands {
    std::vector<PolygonBands> left;
    std::vector<PolygonBands> right;
};

// The segment's sides in the result, decided exactly against those rings;
// nothing when the atomic segments are not the rings' pieces or something
// other than a copy of the segment runs through its midpoint.
std::optional<Sides> exact_sides(const std::optional<BandedOperands>& rings, BooleanOp op, const Segment& segment) {
    if (!rings) return std::nullopt;
    const std::optional<Point> mid = exact_midpoint(segment);
    if (!mid) return std::nullopt;
    const auto in_left = sides_in_operand(rings->left, segment, *mid);
    if (!in_left) return std::nullopt;
    const auto in_right = sides_in_operand(rings->right, segment, *mid);
    if (!in_right) return std::nullopt;
    return Sides{in_result(op, in_left->left, in_right->left), in_result(op, in_left->right, in_right->right)};
}

}  // namespace

std::vector<Segment> oriented_boundary_edges(std::span<const Segment> atomic,
                                             std::span<const Polygon> left,
                                             std::span<const Polygon> right, BooleanOp op,
                                             double snap_step) {
    // The first copy of each undirected edge stays, with its own direction:
    // the direction only swaps the two probes, so the outcome does not depend
    // on which copy came first.
    std::map<EdgeKey, Segment> distinct;
    for (const Segment& segment : atomic) distinct.try_emplace(edge_key(segment), segment);

    // Snap rounding bends a piece through hot-pixel centres up to about 0.7
    // of a grid step away from the edge it came from, so each side is decided
    // against the pieces themselves. Probes serve a list that is not the
    // operands' pieces.
    std::optional<BandedOperands> rings;
    if (const std::optional<OperandPieces> pieces = ring_pieces(atomic, left, right))
        rings = BandedOperands{polygon_bands(atomic, pieces->left), polygon_bands(atomic, pieces->right)};

    // Just under half a grid step to either side of the midpoint: beside a
    // segment along a grid line the probes stay inside the two grid cells it
    // separates.
    const double offset = 0.45 * snap_step;
    std::vector<Segment> boundary;
    for (const auto& [key, segment] : distinct) {
        const Point& a = segment.start;
        const Point& b = segment.end;
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double length = std::hypot(dx, dy);
        if (length == 0.0) continue;
        if (const std::optional<Sides> sides = exact_sides(rings, op, segment)) {
            if (sides->left != sides->right) boundary.push_back(sides->left ? segment : Segment{b, a});
            continue;
        }
        const double mx = (a.x + b.x) * 0.5;
        const double my = (a.y + b.y) * 0.5;
        const double nx = (-dy) / length * offset;
        const double ny = dx / length * offset;
        const bool left_in = in_result(op, inside_polygon_set(left, mx + nx, my + ny),
                                       inside_polygon_set(right, mx + nx, my + ny));
        const bool right_in = in_result(op, inside_polygon_set(left, mx - nx, my - ny),
                                        inside_polygon_set(right, mx - nx, my - ny));
        if (left_in == right_in) continue;
        boundary.push_back(left_in ? segment : Segment{b, a});
    }
    std::stable_sort(boundary.begin(), boundary.end(), [](const Segment& p, const Segment& q) {
        const PointKey ps = point_key(p.start);
        const PointKey qs = point_key(q.start);
        if (ps != qs) return ps < qs;
        return point_key(p.end) < point_key(q.end);
    });
    return boundary;
}

}  // namespace qv::vector::overlay::faces

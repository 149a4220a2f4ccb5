#include "vector/overlay/faces/boundary_edges.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>
#include <optional>

#include "vector/overlay/faces/keys.hpp"
#include "vector/overlay/faces/piece_sides.hpp"
#include "vector/overlay/faces/point_location.hpp"
#include "vector/overlay/faces/ring_bands.hpp"
#include "vector/overlay/faces/ring_pieces.hpp"
#include "vector/overlay/faces/walked_sides.hpp"

namespace qv::vector::overlay::faces {
namespace {

bool in_result(model::BooleanOp op, bool in_left, bool in_right) {
    switch (op) {
    case model::BooleanOp::Union: return in_left || in_right;
    case model::BooleanOp::Intersection: return in_left && in_right;
    case model::BooleanOp::Difference: return in_left && !in_right;
    case model::BooleanOp::SymmetricDifference: return in_left != in_right;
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
std::optional<Sides> exact_sides(const std::optional<BandedOperands>& rings, model::BooleanOp op, const model::Segment& segment) {
    if (!rings) return std::nullopt;
    const std::optional<model::Point> mid = exact_midpoint(segment);
    if (!mid) return std::nullopt;
    const auto in_left = sides_in_operand(rings->left, segment, *mid);
    if (!in_left) return std::nullopt;
    const auto in_right = sides_in_operand(rings->right, segment, *mid);
    if (!in_right) return std::nullopt;
    return Sides{in_result(op, in_left->left, in_right->left), in_result(op, in_left->right, in_right->right)};
}

// Each distinct undirected edge with the first copy met, and how often and
// where each operand has it.
struct EdgeUse {
    model::Segment segment;
    std::size_t uses[2] = {0, 0};
    std::size_t index[2] = {0, 0};
};

// The sides of `use`'s segment in the result from the walked sides of its
// copies: each operand either has one copy, whose sides against that operand
// its ring gives, or none, and then the other operand's copy tells whether
// the segment lies inside it. Nothing when an operand has two copies or a
// needed side is unknown.
std::optional<Sides> walked_result_sides(const EdgeUse& use, std::span<const model::Segment> atomic,
                                         std::span<const WalkedSides> walked, model::BooleanOp op) {
    bool left_of[2] = {false, false};
    bool right_of[2] = {false, false};
    for (int k = 0; k < 2; ++k) {
        if (use.uses[k] > 1) return std::nullopt;
        if (use.uses[k] == 1) {
            const std::size_t i = use.index[k];
            const std::optional<Sides>& own = walked[i].own;
            if (!own) return std::nullopt;
            const bool along = atomic[i].start == use.segment.start;
            left_of[k] = along ? own->left : own->right;
            right_of[k] = along ? own->right : own->left;
        } else {
            const std::size_t i = use.index[1 - k];
            const std::optional<bool>& inside = walked[i].inside_other;
            if (!inside) return std::nullopt;
            left_of[k] = right_of[k] = *inside;
        }
    }
    return Sides{in_result(op, left_of[0], left_of[1]), in_result(op, right_of[0], right_of[1])};
}

}  // namespace

std::vector<model::Segment> oriented_boundary_edges(std::span<const model::Segment> atomic,
                                             std::span<const model::Polygon> left,
                                             std::span<const model::Polygon> right, model::BooleanOp op,
                                             double snap_step) {
    // Snap rounding bends a piece through hot-pixel centres up to about 0.7
    // of a grid step away from the edge it came from, so each side is decided
    // against the pieces themselves. Probes serve a list that is not the
    // operands' pieces.
    const std::optional<OperandPieces> pieces = ring_pieces(atomic, left, right);
    std::optional<BandedOperands> rings;
    if (pieces) rings = BandedOperands{polygon_bands(atomic, pieces->left), polygon_bands(atomic, pieces->right)};

    // The first copy of each undirected edge stays, with its own direction:
    // the direction only swaps the two probes, so the outcome does not depend
    // on which copy came first. The left operand's pieces come first.
    std::size_t first_right = atomic.size();
    if (pieces && !pieces->right.empty()) first_right = pieces->right.front().exterior.begin;
    // Grouped by sorting (key, index) pairs: the lowest index of a group is
    // its first copy.
    std::vector<std::pair<EdgeKey, std::size_t>> keyed(atomic.size());
    for (std::size_t i = 0; i < atomic.size(); ++i) keyed[i] = {edge_key(atomic[i]), i};
    std::sort(keyed.begin(), keyed.end());
    std::vector<EdgeUse> distinct;
    distinct.reserve(atomic.size());
    std::vector<std::size_t> use_of(atomic.size());
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        const std::size_t i = keyed[k].second;
        if (k == 0 || keyed[k].first != keyed[k - 1].first) distinct.push_back(EdgeUse{atomic[i]});
        EdgeUse& use = distinct.back();
        const int side = i < first_right ? 0 : 1;
        if (use.uses[side]++ == 0) use.index[side] = i;
        use_of[i] = distinct.size() - 1;
    }

    std::vector<WalkedSides> walked;
    if (pieces) {
        std::vector<bool> on_other(atomic.size());
        for (std::size_t i = 0; i < atomic.size(); ++i)
            on_other[i] = distinct[use_of[i]].uses[i < first_right ? 1 : 0] != 0;
        walked = walked_sides(atomic, *pieces, rings->left, rings->right, on_other);
    }

    // Just under half a grid step to either side of the midpoint: beside a
    // segment along a grid line the probes stay inside the two grid cells it
    // separates.
    const double offset = 0.45 * snap_step;
    // The edges come in the order of their keys, lesser end first, so those
    // kept running from their lesser end to their greater one are in order
    // by start and then end point already; the others are kept apart.
    std::vector<model::Segment> forward;
    std::vector<model::Segment> backward;
    forward.reserve(distinct.size());
    const auto keep = [&](const model::Segment& e) {
        (point_key(e.start) < point_key(e.end) ? forward : backward).push_back(e);
    };
    for (const EdgeUse& use : distinct) {
        const model::Segment& segment = use.segment;
        const model::Point& a = segment.start;
        const model::Point& b = segment.end;
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        // The length is wanted only by the probes below; hypot is zero
        // exactly when both legs are.
        if (dx == 0.0 && dy == 0.0) continue;
        std::optional<Sides> sides;
        if (!walked.empty()) sides = walked_result_sides(use, atomic, walked, op);
        if (!sides) sides = exact_sides(rings, op, segment);
        if (sides) {
            if (sides->left != sides->right) keep(sides->left ? segment : model::Segment{b, a});
            continue;
        }
        const double length = std::hypot(dx, dy);
        const double mx = (a.x + b.x) * 0.5;
        const double my = (a.y + b.y) * 0.5;
        const double nx = (-dy) / length * offset;
        const double ny = dx / length * offset;
        const bool left_in = in_result(op, inside_polygon_set(left, mx + nx, my + ny),
                                       inside_polygon_set(right, mx + nx, my + ny));
        const bool right_in = in_result(op, inside_polygon_set(left, mx - nx, my - ny),
                                        inside_polygon_set(right, mx - nx, my - ny));
        if (left_in == right_in) continue;
        keep(left_in ? segment : model::Segment{b, a});
    }
    // Ordered by start and then end point. One segment per undirected edge,
    // so no two tie: the others are sorted and merged in.
    const auto before = [](const model::Segment& p, const model::Segment& q) {
        const PointKey ps = point_key(p.start);
        const PointKey qs = point_key(q.start);
        if (ps != qs) return ps < qs;
        return point_key(p.end) < point_key(q.end);
    };
    std::sort(backward.begin(), backward.end(), before);
    std::vector<model::Segment> boundary(forward.size() + backward.size());
    std::merge(forward.begin(), forward.end(), backward.begin(), backward.end(), boundary.begin(), before);
    return boundary;
}

}  // namespace qv::vector::overlay::faces

/*
 * Recognises operands that are plain axis-aligned rectangles and combines two of them by comparing
 * bounds. Disjoint pairs, intersections and unions where one contains the other return finished
 * polygons. Everything else goes to a grid of at most three by three cells, each kept or dropped
 * by testing its centre against both rectangles. The edges of kept cells are toggled in a map, so
 * that only the outline survives.
 */
#include "vector/overlay/rectangles/rectangles.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <utility>

namespace qv::vector::overlay::rectangles {

namespace {

bool differs_in_both_coordinates(const model::Point& p, const model::Point& q) { return p.x != q.x && p.y != q.y; }

// The ring must hold at least four points; bounds() checks its size before calling.
bool among_first_four(const model::Ring& ring, const model::Point& corner) {
    return std::find(ring.begin(), ring.begin() + 4, corner) != ring.begin() + 4;
}

// Strict comparisons leave touching rectangles out: with x ranges 0..2 and 2..4, 2 > 2 is false,
// so a union of them reaches the cells, where a shared edge can cancel.
bool disjoint(const RectBounds& a, const RectBounds& b) {
    return b.min_x > a.max_x || a.min_x > b.max_x || b.min_y > a.max_y || a.min_y > b.max_y;
}

bool contains(const RectBounds& outer, const RectBounds& inner) {
    return outer.max_y >= inner.max_y && outer.max_x >= inner.max_x && inner.min_x >= outer.min_x &&
           inner.min_y >= outer.min_y;
}

// The four values sorted in the total order, consecutive equal ones removed.
std::vector<double> cell_bounds(double v0, double v1, double v2, double v3) {
    std::vector<double> values{v0, v1, v2, v3};
    // The total order keeps -0.0 and +0.0 as two values. The column or row between them has its
    // centre at 0.0, which is strictly inside no rectangle with a bound at zero.
    std::stable_sort(values.begin(), values.end(),
                     [](double p, double q) { return model::total_order_compare(p, q) < 0; });
    values.erase(std::unique(values.begin(), values.end(),
                             [](double p, double q) { return model::total_order_compare(p, q) == 0; }),
                 values.end());
    return values;
}

// A point by the bits of its coordinates, either zero counted as +0.0, so
// that cells meeting at a zero bound share their edge's key.
using PointKey = std::pair<std::uint64_t, std::uint64_t>;
using EdgeKey = std::pair<PointKey, PointKey>;

std::uint64_t coordinate_bits(double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); }

PointKey point_key(const model::Point& p) { return {coordinate_bits(p.x), coordinate_bits(p.y)}; }

EdgeKey edge_key(const model::Segment& s) {
    const PointKey a = point_key(s.start);
    const PointKey b = point_key(s.end);
    // The smaller end goes first, so (1,0) to (1,1) and (1,1) to (1,0) get one key.
    return a < b ? EdgeKey{a, b} : EdgeKey{b, a};
}

bool inside(const RectBounds& r, double cx, double cy) {
    return r.min_x < cx && cx < r.max_x && r.min_y < cy && cy < r.max_y;
}

bool selected(model::BooleanOp op, bool in_a, bool in_b) {
    switch (op) {
        case model::BooleanOp::Union: return in_a || in_b;
        case model::BooleanOp::Intersection: return in_a && in_b;
        case model::BooleanOp::Difference: return in_a && !in_b;
        case model::BooleanOp::SymmetricDifference: return in_a != in_b;
    }
    return false;
}

}  // namespace

std::optional<RectBounds> bounds(std::span<const model::Polygon> polygons) {
    if (polygons.size() != 1 || !polygons[0].holes.empty()) return std::nullopt;
    const model::Ring& ring = polygons[0].exterior;
    if (ring.size() != 5 || ring[4] != ring[0]) return std::nullopt;
    // The fourth pass checks the closing edge, from ring[3] to ring[4].
    for (std::size_t i = 0; i < 4; ++i)
        if (ring[i] == ring[i + 1] || differs_in_both_coordinates(ring[i], ring[i + 1])) return std::nullopt;
    RectBounds r{ring[0].x, ring[0].y, ring[0].x, ring[0].y};
    for (const model::Point& p : ring) {
        r.min_x = std::min(r.min_x, p.x);
        r.max_x = std::max(r.max_x, p.x);
        r.min_y = std::min(r.min_y, p.y);
        r.max_y = std::max(r.max_y, p.y);
    }
    const std::array<model::Point, 4> corners{model::Point{r.min_x, r.min_y}, model::Point{r.max_x, r.min_y},
                                       model::Point{r.max_x, r.max_y}, model::Point{r.min_x, r.max_y}};
    // Axis-parallel edges alone do not make a rectangle: (0,0), (2,0), (2,2), (2,0), (0,0) passes
    // the edge test but lacks corner (0,2). Searching for the corners leaves the ring's starting
    // point and winding free.
    for (const model::Point& corner : corners)
        if (!among_first_four(ring, corner)) return std::nullopt;
    return r;
}

model::Polygon rectangle(const RectBounds& r) {
    return model::Polygon{{{r.min_x, r.min_y}, {r.max_x, r.min_y}, {r.max_x, r.max_y}, {r.min_x, r.max_y}, {r.min_x, r.min_y}},
                   {}};
}

CellEdges cell_edges(const RectBounds& a, const RectBounds& b, model::BooleanOp op) {
    const std::vector<double> xs = cell_bounds(a.min_x, a.max_x, b.min_x, b.max_x);
    const std::vector<double> ys = cell_bounds(a.min_y, a.max_y, b.min_y, b.max_y);
    std::map<EdgeKey, model::Segment> boundary;
    // An edge borders at most two cells: the first selected one adds it and the second removes it.
    // What stays was met once and keeps the direction of its only cell.
    const auto toggle = [&boundary](const model::Segment& edge) {
        const EdgeKey key = edge_key(edge);
        if (const auto found = boundary.find(key); found != boundary.end()) {
            boundary.erase(found);
        } else {
            boundary.emplace(key, edge);
        }
    };
    // For x ranges 0..2 and 1..3 with y 0..1 in both, xs is 0, 1, 2, 3 and ys is 0, 1. A union
    // selects all three cells, and the edges at x = 1 and x = 2 cancel, leaving eight; a symmetric
    // difference drops the middle cell.
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        const double x0 = xs[i];
        const double x1 = xs[i + 1];
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            const double y0 = ys[j];
            const double y1 = ys[j + 1];
            const double cx = (x0 + x1) * 0.5;
            const double cy = (y0 + y1) * 0.5;
            // Every bound of both rectangles is a grid line, so none cuts through a cell and its
            // centre can answer for all of it.
            if (!selected(op, inside(a, cx, cy), inside(b, cx, cy))) continue;
            toggle(model::Segment{{x0, y0}, {x1, y0}});
            toggle(model::Segment{{x1, y0}, {x1, y1}});
            toggle(model::Segment{{x1, y1}, {x0, y1}});
            toggle(model::Segment{{x0, y1}, {x0, y0}});
        }
    }
    CellEdges out;
    out.edges.reserve(boundary.size());
    // The keys compare as unsigned bit patterns, so the order is repeatable but not numeric:
    // negative coordinates come after positive ones.
    for (const auto& [key, edge] : boundary) out.edges.push_back(edge);
    return out;
}

RectangleAnswer overlay_rectangles(const RectBounds& a, const RectBounds& b, model::BooleanOp op) {
    if (disjoint(a, b)) {
        switch (op) {
            case model::BooleanOp::Union:
            case model::BooleanOp::SymmetricDifference: {
                // The polygon with the lower min_x comes first, then the one with the lower min_y;
                // a full tie keeps a first.
                const int by_x = model::total_order_compare(b.min_x, a.min_x);
                const bool b_first = by_x < 0 || (by_x == 0 && model::total_order_compare(b.min_y, a.min_y) < 0);
                return b_first ? std::vector<model::Polygon>{rectangle(b), rectangle(a)}
                               : std::vector<model::Polygon>{rectangle(a), rectangle(b)};
            }
            case model::BooleanOp::Intersection: return std::vector<model::Polygon>{};
            case model::BooleanOp::Difference: return std::vector<model::Polygon>{rectangle(a)};
        }
    }
    if (op == model::BooleanOp::Intersection) {
        const double x0 = std::max(a.min_x, b.min_x);
        const double x1 = std::min(a.max_x, b.max_x);
        // Rectangles that merely touch get here with x0 equal to x1, and sharing an edge or a
        // corner counts as an empty intersection.
        if (x0 >= x1) return std::vector<model::Polygon>{};
        const double y0 = std::max(a.min_y, b.min_y);
        const double y1 = std::min(a.max_y, b.max_y);
        if (y0 >= y1) return std::vector<model::Polygon>{};
        return std::vector<model::Polygon>{rectangle(RectBounds{x0, y0, x1, y1})};
    }
    if (op == model::BooleanOp::Union) {
        // Equal rectangles contain each other, and this first test returns a.
        if (contains(a, b)) return std::vector<model::Polygon>{rectangle(a)};
        if (contains(b, a)) return std::vector<model::Polygon>{rectangle(b)};
    }
    // Left are unions without containment, and differences of either kind between rectangles that
    // are not disjoint. A contained b can leave a hole in a, which one rectangle cannot express.
    return cell_edges(a, b, op);
}

}  // namespace qv::vector::overlay::rectangles

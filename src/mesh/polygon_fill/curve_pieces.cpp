/*
 * Flattens one segment at a time into the end points of straight pieces. The control points and
 * the tolerance give a piece count, and the curve is then evaluated at equal steps of t. The start
 * point is left out, so a caller chaining segments gets no doubled joints.
 */
#include "mesh/polygon_fill/curve_pieces.hpp"

#include <algorithm>
#include <cmath>

namespace qv::mesh::polygon_fill {
namespace {

// Zero when b is the midpoint of a and c, which for a quadratic means a straight line at even
// speed.
float second_difference_length(Point a, Point b, Point c) {
    return std::hypot(a.x - 2 * b.x + c.x, a.y - 2 * b.y + c.y);
}

// Large counts come from hostile control points; keeping them finite keeps
// the mesh size bounded.
constexpr float kMostPieces = 4096.0f;

std::uint32_t whole_pieces(float bound) {
    if (!(bound >= 1.0f)) return 1;  // NaN too
    // Drops the fraction, so 3.9 gives 3. The cap comes before the cast because an infinite float
    // has no defined integer value.
    return static_cast<std::uint32_t>(std::min(bound, kMostPieces));
}

Point quadratic_at(Point p0, Point p1, Point p2, float t) {
    const float u = 1 - t;
    return {u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y};
}

Point cubic_at(Point p0, Point p1, Point p2, Point p3, float t) {
    const float u = 1 - t;
    const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

}  // namespace

// Wang: n = sqrt(d (d − 1) / (8 tol) × max |second difference|) for degree d.
std::uint32_t quadratic_piece_count(Point p0, Point p1, Point p2, float tolerance) {
    // Points (0, 0), (50, 100), (100, 0) with tolerance 0.25 have a difference of 200; the root is
    // 14.1, so 14 pieces.
    return whole_pieces(std::sqrt(2.0f / (8.0f * tolerance) * second_difference_length(p0, p1, p2)));
}

std::uint32_t cubic_piece_count(Point p0, Point p1, Point p2, Point p3, float tolerance) {
    // The larger of the two differences bounds the bend over the whole cubic.
    const float m = std::max(second_difference_length(p0, p1, p2), second_difference_length(p1, p2, p3));
    return whole_pieces(std::sqrt(6.0f / (8.0f * tolerance) * m));
}

std::vector<Point> segment_piece_ends(Point from, const Segment& segment, float tolerance) {
    std::vector<Point> ends;
    switch (segment.kind) {
        case SegmentKind::Line:
            break;
        case SegmentKind::Quadratic: {
            const std::uint32_t k = quadratic_piece_count(from, segment.control1, segment.to, tolerance);
            // Interior points only: k = 4 gives t = 0.25, 0.5 and 0.75, and k = 1 gives none.
            for (std::uint32_t i = 1; i < k; ++i)
                ends.push_back(quadratic_at(from, segment.control1, segment.to, static_cast<float>(i) / k));
            break;
        }
        case SegmentKind::Cubic: {
            const std::uint32_t k = cubic_piece_count(from, segment.control1, segment.control2, segment.to, tolerance);
            for (std::uint32_t i = 1; i < k; ++i)
                ends.push_back(cubic_at(from, segment.control1, segment.control2, segment.to, static_cast<float>(i) / k));
            break;
        }
    }
    ends.push_back(segment.to);  // exact, not the curve evaluated at t = 1
    return ends;
}

}  // namespace qv::mesh::polygon_fill

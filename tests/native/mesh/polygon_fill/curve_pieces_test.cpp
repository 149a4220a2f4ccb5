/*
 * Checks how curves are cut into straight pieces. The first test samples each curve at 1001
 * parameters and measures the distance to the nearest piece from segment_piece_ends; the second
 * pins piece counts worked out by hand, and the count for a NaN control point.
 */
#include "mesh/polygon_fill/curve_pieces.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::mesh::polygon_fill {
namespace {

float distance_to_segment(Point p, Point a, Point b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    // Clamping keeps the nearest point between a and b. A segment without length keeps t = 0,
    // which measures the distance to a.
    t = std::fmax(0.0f, std::fmin(1.0f, t));
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

Point cubic(Point p0, Point p1, Point p2, Point p3, float t) {
    const float u = 1 - t;
    return {u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
            u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y};
}

TEST(CurvePieces, PiecesStayWithinTwiceTheToleranceOfTheCurve) {
    // The integer part of Wang's bound can fall just short of the exact
    // count, so a piece may stray up to about twice the tolerance.
    struct Case {
        Segment segment;
        Point from;
    };
    const Case cases[] = {
        {{SegmentKind::Quadratic, {50, 100}, {}, {100, 0}}, {0, 0}},
        {{SegmentKind::Quadratic, {1, 1}, {}, {2, 0}}, {0, 0}},
        {{SegmentKind::Cubic, {0, 80}, {100, -80}, {100, 0}}, {0, 0}},
        {{SegmentKind::Cubic, {30, 30}, {60, 60}, {90, 90}}, {0, 0}},  // straight: one piece
    };
    for (const Case& c : cases) {
        const std::vector<Point> ends = segment_piece_ends(c.from, c.segment, 0.5f);
        ASSERT_FALSE(ends.empty());
        // Compared exactly: the last piece must end on the segment's own end point, or the next
        // segment would not join it.
        EXPECT_EQ(ends.back().x, c.segment.to.x);
        const Point p1 = c.segment.control1;
        const Point p2 = c.segment.kind == SegmentKind::Cubic ? c.segment.control2 : c.segment.control1;
        for (int s = 0; s <= 1000; ++s) {
            const float t = s / 1000.0f;
            // A quadratic is evaluated as the equal cubic, whose controls lie two thirds of the
            // way from each end to p1: (50, 100) between (0, 0) and (100, 0) gives about (33.3,
            // 66.7) and (66.7, 66.7).
            const Point on = c.segment.kind == SegmentKind::Cubic
                                 ? cubic(c.from, p1, p2, c.segment.to, t)
                                 : cubic(c.from, {c.from.x + 2.0f / 3 * (p1.x - c.from.x), c.from.y + 2.0f / 3 * (p1.y - c.from.y)},
                                         {c.segment.to.x + 2.0f / 3 * (p1.x - c.segment.to.x),
                                          c.segment.to.y + 2.0f / 3 * (p1.y - c.segment.to.y)},
                                         c.segment.to, t);
            float nearest = INFINITY;
            // The returned ends leave out the start, so the first piece begins at from.
            Point a = c.from;
            for (Point b : ends) {
                nearest = std::fmin(nearest, distance_to_segment(on, a, b));
                a = b;
            }
            ASSERT_LE(nearest, 1.0f) << "t = " << t;
        }
    }
    // Evenly spaced controls have zero second differences, so the bound is 0 and one piece must
    // still come out.
    EXPECT_EQ(segment_piece_ends({0, 0}, cases[3].segment, 0.5f).size(), 1u);
    EXPECT_EQ(segment_piece_ends({0, 0}, cases[1].segment, 0.5f).size(), 1u);  // a bump of half a pixel
}

TEST(CurvePieces, WangCountsForKnownCurves) {
    // |p0 − 2 p1 + p2| = 200: sqrt(2 / 4 × 200) = 10 pieces at tolerance 0.5.
    EXPECT_EQ(quadratic_piece_count({0, 0}, {50, 100}, {100, 0}, 0.5f), 10u);
    // Second differences 60 and 60 → sqrt(6 / 4 × 60) = 9.49 → 9.
    EXPECT_EQ(cubic_piece_count({0, 0}, {0, 30}, {0, 0}, {0, 30}, 0.5f), 9u);
    // A NaN cannot be converted to a count, so the answer must be a single piece.
    EXPECT_EQ(quadratic_piece_count({0, 0}, {NAN, 0}, {1, 0}, 0.5f), 1u);
}

}  // namespace
}  // namespace qv::mesh::polygon_fill

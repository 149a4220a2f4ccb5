#include "text/outline_mesh/contour_orientation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "text/outline_mesh/outline_names.hpp"

namespace qv::text::outline_mesh {
namespace {

// A closed polygon through the points, in mesh pixels (y down).
Contour polygon(std::vector<Point> points) {
    Contour c{points.front(), {}};
    for (std::size_t i = 1; i < points.size(); ++i) c.segments.push_back({SegmentKind::Line, {}, {}, points[i]});
    return c;
}

// The corners of a contour in walking order, the start first.
std::vector<Point> corners(const Contour& c) {
    std::vector<Point> out{c.start};
    for (const Segment& s : c.segments) out.push_back(s.to);
    return out;
}

// The points the walls follow: the start, then the end of every piece.
std::vector<Point> walk(const Contour& c) {
    std::vector<Point> out{c.start};
    Point from = c.start;
    for (const Segment& s : c.segments) {
        for (Point p : segment_piece_ends(from, s, 0.5f)) out.push_back(p);
        from = s.to;
    }
    return out;
}

bool same(const std::vector<Point>& a, const std::vector<Point>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i].x - b[i].x) > 1e-4f || std::abs(a[i].y - b[i].y) > 1e-4f) return false;
    return true;
}

// A square of ink from (0, 0) to (4, 4) in font units, y flipped: TrueType
// runs round it clockwise in font units, PostScript counter-clockwise.
const std::vector<Point> kTrueTypeSquare = {{0, 0}, {0, -4}, {4, -4}, {4, 0}};
const std::vector<Point> kPostScriptSquare = {{0, 0}, {4, 0}, {4, -4}, {0, -4}};
// Its hole from (1, 1) to (3, 3), running the other way round each time.
const std::vector<Point> kTrueTypeHole = {{1, -1}, {3, -1}, {3, -3}, {1, -3}};
const std::vector<Point> kPostScriptHole = {{1, -1}, {1, -3}, {3, -3}, {3, -1}};

TEST(ContourOrientation, TrueTypeGlyphsStayAsTheyAre) {
    OutlinePath path{{polygon(kTrueTypeSquare), polygon(kTrueTypeHole)}};
    EXPECT_DOUBLE_EQ(glyph_winding_area(path, 0), 2 * (16.0 - 4.0));
    orient_like_truetype(path, 0);
    EXPECT_TRUE(same(corners(path.contours[0]), kTrueTypeSquare));
    EXPECT_TRUE(same(corners(path.contours[1]), kTrueTypeHole));
}

TEST(ContourOrientation, PostScriptGlyphsTurnRoundHolesAndAll) {
    // A TrueType-wise glyph laid out before is not the new glyph's business.
    OutlinePath path{{polygon(kTrueTypeSquare), polygon(kPostScriptSquare), polygon(kPostScriptHole)}};
    EXPECT_DOUBLE_EQ(glyph_winding_area(path, 1), -2 * (16.0 - 4.0));
    orient_like_truetype(path, 1);
    EXPECT_DOUBLE_EQ(glyph_winding_area(path, 1), 2 * (16.0 - 4.0));
    EXPECT_TRUE(same(corners(path.contours[0]), kTrueTypeSquare));
    // The same corners backwards, from the last one: the closing edge stays
    // the closing edge.
    EXPECT_TRUE(same(corners(path.contours[1]), {{0, -4}, {4, -4}, {4, 0}, {0, 0}}));
    EXPECT_TRUE(same(corners(path.contours[2]), {{3, -1}, {3, -3}, {1, -3}, {1, -1}}));
}

TEST(ContourOrientation, AReversedContourDrawsTheSameCurvesBackwards) {
    const Contour c{{0, 0},
                    {{SegmentKind::Quadratic, {5, -9}, {}, {10, 0}},
                     {SegmentKind::Cubic, {14, 3}, {12, 9}, {6, 12}},
                     {SegmentKind::Line, {}, {}, {0, 8}}}};
    const Contour r = reversed(c);
    EXPECT_TRUE(same(corners(r), {{0, 8}, {6, 12}, {10, 0}, {0, 0}}));
    ASSERT_EQ(r.segments.size(), 3u);
    EXPECT_EQ(r.segments[0].kind, SegmentKind::Line);
    EXPECT_EQ(r.segments[1].kind, SegmentKind::Cubic);
    EXPECT_TRUE(same({r.segments[1].control1, r.segments[1].control2}, {{12, 9}, {14, 3}}));
    EXPECT_EQ(r.segments[2].kind, SegmentKind::Quadratic);
    EXPECT_TRUE(same({r.segments[2].control1}, {{5, -9}}));
    // The walls walk the same points the other way round.
    std::vector<Point> forward = walk(c);
    std::vector<Point> backward = walk(r);
    ASSERT_GT(forward.size(), 6u);
    EXPECT_TRUE(same(std::vector<Point>(forward.rbegin(), forward.rend()), backward));
    EXPECT_TRUE(same(corners(reversed(r)), corners(c)));
    // A contour that only moved stays where it is.
    EXPECT_TRUE(same(corners(reversed(Contour{{3, 4}, {}})), {{3, 4}}));
}

}  // namespace
}  // namespace qv::text::outline_mesh

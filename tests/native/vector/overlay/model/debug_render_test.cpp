/*
 * Pins the exact text debug_render gives for the model's types, from single coordinates up to
 * whole outcomes. Larger values nest the text of smaller ones, so the expected string of a set or
 * an outcome is built around the string already checked for its part. Other tests compare geometry
 * through this text, which tells -0.0 from 0.0 where == does not, so a change of format here
 * reaches them too.
 */
#include "vector/overlay/model/debug_render.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qv::vector::overlay::model {
namespace {

TEST(OverlayDebugRender, PointsSegmentsAndNumbers) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(debug_render(Point{1.0, -0.0}), "Point { x: 1.0, y: -0.0 }");
    // Large and small magnitudes switch to exponent form, and 1e16 then has no ".0", unlike whole
    // numbers in decimal form such as -9999.0.
    EXPECT_EQ(debug_render(Point{1e16, 2.5e-7}), "Point { x: 1e16, y: 2.5e-7 }");
    EXPECT_EQ(debug_render(Point{-9999.0, 0.0625}), "Point { x: -9999.0, y: 0.0625 }");
    EXPECT_EQ(debug_render(Point{std::numeric_limits<double>::quiet_NaN(), -inf}),
              "Point { x: NaN, y: -inf }");
    EXPECT_EQ(debug_render(Segment{{0, 0}, {1, 0}}),
              "Segment { start: Point { x: 0.0, y: 0.0 }, end: Point { x: 1.0, y: 0.0 } }");
    EXPECT_EQ(debug_render(std::vector<Segment>{{{0, 0}, {1, 0}}}),
              "[Segment { start: Point { x: 0.0, y: 0.0 }, end: Point { x: 1.0, y: 0.0 } }]");
    EXPECT_EQ(debug_render(std::vector<Segment>{}), "[]");
}

TEST(OverlayDebugRender, PolygonsAndSets) {
    const Polygon triangle{{{0, 0}, {1, 0}, {0, 1}, {0, 0}}, {}};
    const std::string triangle_text =
        "Polygon { exterior: [Point { x: 0.0, y: 0.0 }, Point { x: 1.0, y: 0.0 }, "
        "Point { x: 0.0, y: 1.0 }, Point { x: 0.0, y: 0.0 }], holes: [] }";
    EXPECT_EQ(debug_render(triangle), triangle_text);
    // The hole is two equal points and encloses nothing: rendering lists a ring as it stands and
    // does not judge it.
    const Polygon holed{{{0, 0}, {1, 0}, {0, 1}, {0, 0}}, {{{0.25, 0.25}, {0.25, 0.25}}}};
    EXPECT_NE(debug_render(holed).find("holes: [[Point { x: 0.25, y: 0.25 }, Point { x: 0.25, y: 0.25 }]] }"),
              std::string::npos);
    EXPECT_EQ(debug_render(MultiPolygon{}), "MultiPolygon([])");
    EXPECT_EQ(debug_render(MultiPolygon{{triangle, triangle}}),
              "MultiPolygon([" + triangle_text + ", " + triangle_text + "])");
}

TEST(OverlayDebugRender, ResultsErrorsAndOutcomes) {
    // 0.7071067811865476 * 2^-50 is about 6.28e-16, so the step and the bound both print in
    // exponent form.
    const OverlayResult result{MultiPolygon{}, 0.0, 0.7071067811865476 * 0x1p-50, 0x1p-50};
    const std::string result_text =
        "OverlayResult { geometry: MultiPolygon([]), max_snap_motion: 0.0, "
        "snap_motion_bound: 6.280369834735101e-16, snap_step: 8.881784197001252e-16 }";
    EXPECT_EQ(debug_render(result), result_text);
    EXPECT_EQ(debug_render(OverlayOutcome<OverlayResult>(result)), "Ok(" + result_text + ")");
    // Quotes and backslashes gain a backslash and the newline becomes the two characters \n, so a
    // rendered error stays on one line.
    EXPECT_EQ(debug_render(OverlayError{"a \"b\" \\ c\n"}), "OverlayError(\"a \\\"b\\\" \\\\ c\\n\")");
    EXPECT_EQ(debug_render(OverlayOutcome<OverlayResult>(overlay_error("no unused outgoing boundary edge while stitching"))),
              "Err(OverlayError(\"no unused outgoing boundary edge while stitching\"))");
    EXPECT_EQ(debug_render(BooleanOp::Union), "Union");
    EXPECT_EQ(debug_render(BooleanOp::Intersection), "Intersection");
    EXPECT_EQ(debug_render(BooleanOp::Difference), "Difference");
    EXPECT_EQ(debug_render(BooleanOp::SymmetricDifference), "SymmetricDifference");
}

}  // namespace
}  // namespace qv::vector::overlay::model

/*
 * Checks the conversion of polygonal geometries into the overlay's own model and the boolean
 * operations built on it. An operation takes two geometries and a name, converts both operands,
 * runs the overlay and returns an Empty, Polygon or MultiPolygon geometry, or an error that
 * contains the name. Results are judged by type and by absolute ring area, so the tests do not
 * depend on the orientation or starting vertex of the rings that come back.
 */
#include "vector/geometry/polygonal_overlay.hpp"

#include <gtest/gtest.h>

#include "geometry_fixtures.hpp"
#include "vector/overlay/driver/overlay.hpp"

#include <vector>

namespace qv::vector::geometry {
namespace {

using testing_rings::square;
using testing_rings::ring_area;

TEST(PolygonalToOverlay, CopiesRingsAsGivenAndRefusesOtherTypes) {
    const Ring open = {{0, 0}, {2, 0}, {2, 2}};  // copied without closing
    // The first ring becomes the exterior and the others become holes. The conversion does not
    // judge them: the corner (0, 1) of this hole lies outside the triangle and it is still
    // accepted.
    const auto converted = polygonal_to_overlay(PolygonGeometry{{open, square(0, 0, 1, 1)}}, "is_valid");
    ASSERT_TRUE(converted.ok());
    ASSERT_EQ(converted.value().polygons.size(), 1u);
    EXPECT_EQ(converted.value().polygons[0].exterior.size(), 3u);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(converted.value().polygons[0].exterior[2], (overlay::model::Point{2, 2}));
    EXPECT_EQ(converted.value().polygons[0].holes.size(), 1u);

    const auto empty = polygonal_to_overlay(EmptyGeometry{}, "is_valid");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().polygons.empty());

    // The second argument serves as the operation's name in the message. The empty collection is
    // refused by its type, although it holds nothing, whereas EmptyGeometry is accepted above.
    const struct {
        Geometry geometry;
        const char* message;
    } refusals[] = {
        {LineStringGeometry{{{0, 0}, {1, 1}}},
         "unsupported_geometry_type: is_valid supports Polygon and MultiPolygon, got LineString"},
        {PointGeometry{{0, 0}}, "unsupported_geometry_type: is_valid supports Polygon and MultiPolygon, got Point"},
        {GeometryCollectionGeometry{{}},
         "unsupported_geometry_type: is_valid supports Polygon and MultiPolygon, got GeometryCollection"},
    };
    for (const auto& r : refusals) {
        const auto result = polygonal_to_overlay(r.geometry, "is_valid");
        ASSERT_FALSE(result.ok()) << r.message;
        EXPECT_EQ(result.error().message, r.message);
    }
    // A polygon without rings is the empty set, alone or as a member.
    const auto no_rings = polygonal_to_overlay(PolygonGeometry{{}}, "is_valid");
    ASSERT_TRUE(no_rings.ok());
    EXPECT_TRUE(no_rings.value().polygons.empty());
    const auto member = polygonal_to_overlay(MultiPolygonGeometry{{{square(0, 0, 1, 1)}, {}}}, "is_valid");
    ASSERT_TRUE(member.ok());
    // The member without rings is dropped, so two members give one polygon. An index into the
    // converted polygons therefore need not match the index in the source geometry.
    EXPECT_EQ(member.value().polygons.size(), 1U);
}

TEST(ExactOverlay, DisjointSquares) {
    const Geometry a = PolygonGeometry{{square(0, 0, 1, 1)}};
    const Geometry b = PolygonGeometry{{square(3, 0, 4, 1)}};
    const auto meet = intersection_polygonal(a, b, "intersection");
    ASSERT_TRUE(meet.ok()) << meet.error().message;
    // An intersection without area comes back as Empty, not as a MultiPolygon with no polygons.
    EXPECT_EQ(meet.value().type_name(), "Empty");
    const auto both = exact_overlay(a, b, "union", overlay::model::BooleanOp::Union);
    ASSERT_TRUE(both.ok()) << both.error().message;
    const auto* multi = both.value().get_if<MultiPolygonGeometry>();
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(multi->polygons.size(), 2u);
    // Each square has area 1. Adding the absolute areas makes the check independent of the order
    // of the two parts and of their orientation.
    EXPECT_DOUBLE_EQ(std::abs(ring_area(multi->polygons[0][0])) + std::abs(ring_area(multi->polygons[1][0])), 2.0);
}

TEST(ExactOverlay, DifferenceAndSymmetricDifferenceOfOverlappingSquares) {
    const Geometry a = PolygonGeometry{{square(0, 0, 2, 2)}};
    const Geometry b = PolygonGeometry{{square(1, 0, 3, 2)}};
    // Taking [1, 3] x [0, 2] from [0, 2] x [0, 2] leaves [0, 1] x [0, 2], a single polygon of area
    // 2.
    const auto left = difference_polygonal(a, b, "difference");
    ASSERT_TRUE(left.ok()) << left.error().message;
    const auto* rest = left.value().get_if<PolygonGeometry>();
    ASSERT_NE(rest, nullptr);
    EXPECT_DOUBLE_EQ(std::abs(ring_area(rest->rings[0])), 2.0);
    const auto sym = symmetric_difference_polygonal(a, b, "symmetric_difference");
    ASSERT_TRUE(sym.ok()) << sym.error().message;
    // The strips x in [0, 1] and x in [2, 3] remain. They do not touch, so they cannot form one
    // polygon.
    EXPECT_EQ(sym.value().type_name(), "MultiPolygon");
}

TEST(ExactOverlay, AnOverlayRefusalNamesTheOperation) {
    // The edges (0, 0)-(1, 1) and (1, 0)-(0, 1) cross at (0.5, 0.5), which the overlay refuses as
    // input.
    const Geometry bow_tie = PolygonGeometry{{{{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}}}};
    const Geometry b = PolygonGeometry{{square(0, 0, 1, 1)}};
    const auto result = exact_overlay(bow_tie, b, "intersection", overlay::model::BooleanOp::Intersection);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, GeometryErrorKind::InvalidGeometry);
    // The overlay's own text follows the operation's name unchanged.
    const auto engine = overlay::driver::overlay(polygonal_to_overlay(bow_tie, "x").value().polygons,
                                         polygonal_to_overlay(b, "x").value().polygons,
                                         overlay::model::BooleanOp::Intersection);
    ASSERT_FALSE(engine.ok());
    // rfind with position 0 matches only at the start, so this tests a prefix. The word "left"
    // shows that the first operand is the one blamed.
    EXPECT_EQ(engine.error().message.rfind("invalid left polygonal input: ", 0), 0u) << engine.error().message;
    EXPECT_EQ(result.error().message, "invalid_geometry: intersection: " + engine.error().message);
    // Here the left operand is good and the right one is a line, so the type of the second operand
    // is checked too. This refusal comes from the conversion and names the operation inside its
    // sentence instead of as a prefix.
    const auto line = exact_overlay(b, LineStringGeometry{{{0, 0}, {1, 1}}}, "difference", overlay::model::BooleanOp::Difference);
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.error().message,
              "unsupported_geometry_type: difference supports Polygon and MultiPolygon, got LineString");
}

TEST(UnionPolygonal, FoldsLeftToRight) {
    // No operands is not an error: the union of nothing is the empty geometry.
    EXPECT_EQ(union_polygonal({}).value().type_name(), "Empty");
    // A single operand is not passed through the overlay: even an open,
    // clockwise ring comes back exactly as given.
    const Geometry odd = PolygonGeometry{{{{0, 0}, {0, 1}, {1, 1}, {1, 0}}}};
    const std::vector<Geometry> one = {odd};
    EXPECT_EQ(union_polygonal(one).value(), odd);
    // A lone operand skips the overlay but not the type check. The message always names
    // union_geometries here, since union_polygonal takes no operation name.
    const std::vector<Geometry> line = {LineStringGeometry{{{0, 0}, {1, 1}}}};
    EXPECT_EQ(union_polygonal(line).error().message,
              "unsupported_geometry_type: union_geometries supports Polygon and MultiPolygon, got LineString");

    // The squares have area 4 each and share [1, 2] x [1, 2], so the union has area 4 + 4 - 1 = 7.
    // The trailing EmptyGeometry must neither fail the fold nor change its result.
    const std::vector<Geometry> overlapping = {PolygonGeometry{{square(0, 0, 2, 2)}}, PolygonGeometry{{square(1, 1, 3, 3)}},
                                               EmptyGeometry{}};
    const auto merged = union_polygonal(overlapping);
    ASSERT_TRUE(merged.ok()) << merged.error().message;
    const auto* polygon = merged.value().get_if<PolygonGeometry>();
    ASSERT_NE(polygon, nullptr);
    EXPECT_DOUBLE_EQ(std::abs(ring_area(polygon->rings[0])), 7.0);
}

}  // namespace
}  // namespace qv::vector::geometry

/*
 * Pins down how a position is found from a distance along lines, and how one position is chosen to
 * stand for a whole geometry. The steps are tested in turn: lines_for_interpolation takes the
 * lines out of a geometry, normalized_target_distance turns the requested distance into a length,
 * and interpolate_lines walks the lines to it. Each step gets hand-made input, so no test relies
 * on the result of another step. Refusals are compared by their full message, so rewording an
 * error text breaks these tests.
 */
#include "geo/vector_geometry/line_interpolation.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "geo/vector_geometry/representative_point.hpp"

namespace qv::geo::vector_geometry {
// Named: the tests of this folder share one translation unit.
namespace line_interpolation_cases {

namespace geometry = vector::geometry;
using geometry::Coord;
using geometry::Geometry;
using geometry::Line;

TEST(LinesForInterpolation, OnlyLinesAreWalked) {
    const Geometry multi = geometry::MultiLineStringGeometry{{{{0, 0}, {1, 0}}, {}, {{5, 0}, {6, 0}}}};
    const auto lines = lines_for_interpolation(multi);
    ASSERT_TRUE(lines.ok());
    // The empty middle line is kept, so there is one entry per line of the input. Passing over
    // lines without positions is left to interpolate_lines.
    EXPECT_EQ(lines.value().size(), 3u);

    // A MultiPolygon without any polygons is refused for its type and not as empty; empty_geometry
    // is the answer to EmptyGeometry.
    const std::vector<std::pair<Geometry, std::string>> refused = {
        {geometry::EmptyGeometry{}, "empty_geometry: geometry is empty"},
        {geometry::MultiPointGeometry{{{0, 0}}},
         "unsupported_geometry_type: interpolate_line requires LineString or MultiLineString, got MultiPoint"},
        {geometry::MultiPolygonGeometry{},
         "unsupported_geometry_type: interpolate_line requires LineString or MultiLineString, got MultiPolygon"},
    };
    for (const auto& [g, message] : refused) {
        const auto result = lines_for_interpolation(g);
        ASSERT_FALSE(result.ok()) << message;
        EXPECT_EQ(result.error().kind(), gis::GisError::Kind::InvalidGeometry);
        EXPECT_EQ(result.error().message(), message);
    }
}

TEST(NormalizedTargetDistance, FractionsAndRoundingSlack) {
    struct Case {
        // True: distance is a share of total. False: distance is in the unit of total.
        bool normalized;
        double distance;
        double total;
        double target;  // negative: refused
        const char* message;
    };
    // Half of 8 is 4. A normalized distance gets no slack, so 1 + 1e-15 is already refused. An
    // absolute one may overshoot slightly: 8 + 5e-13 is cut back to 8, while 8 + 2e-12 is refused.
    const Case cases[] = {
        {true, 0.5, 8.0, 4.0, ""},
        {true, 1.0, 8.0, 8.0, ""},
        {true, 1.0 + 1e-15, 8.0, -1, "invalid_argument: normalized distance must be in [0.0, 1.0]"},
        {false, 8.0 + 5e-13, 8.0, 8.0, ""},
        {false, 8.0 + 2e-12, 8.0, -1, "invalid_argument: distance exceeds line length"},
        {false, 3.0, 8.0, 3.0, ""},
    };
    for (const Case& c : cases) {
        const auto target = normalized_target_distance(c.normalized, c.distance, c.total);
        if (c.target < 0) {
            ASSERT_FALSE(target.ok()) << c.distance;
            EXPECT_EQ(target.error().kind(), gis::GisError::Kind::InvalidArgument);
            EXPECT_EQ(target.error().message(), c.message);
        } else {
            ASSERT_TRUE(target.ok()) << target.error().display();
            // Compared exactly, so the overshoot has to be gone and not merely small.
            EXPECT_EQ(target.value(), c.target);
        }
    }
}

// Lines a and b are each 2 long and the gap between them does not count, so the total is 4. Target
// 3 uses up a and goes 1 into b, to (8, 7). A target of 1e-13 gives the very start, and 40 gives
// the last position instead of an error.
TEST(InterpolateLines, EndsComeFromTheOuterLinesThatHavePositions) {
    const Line none;
    const Line a = {{1, 1}, {1, 3}};
    const Line b = {{7, 7}, {9, 7}};
    const LineViews lines = {none, a, b, none};
    for (const auto& [target, x, y] : {std::tuple{0.0, 1.0, 1.0}, std::tuple{1e-13, 1.0, 1.0},
                                       std::tuple{3.0, 8.0, 7.0}, std::tuple{4.0, 9.0, 7.0},
                                       std::tuple{40.0, 9.0, 7.0}}) {
        const auto p = interpolate_lines(lines, false, target);
        ASSERT_TRUE(p.ok()) << p.error().display();
        EXPECT_DOUBLE_EQ(p.value().x, x) << target;
        EXPECT_DOUBLE_EQ(p.value().y, y) << target;
    }
    const LineViews empty = {none, none};
    const auto nothing = interpolate_lines(empty, false, 1.0);
    ASSERT_FALSE(nothing.ok());
    EXPECT_EQ(nothing.error().message(), "empty_geometry: geometry is empty");
}

TEST(InterpolateLines, GeodesicSegmentsAreWalkedOnTheEllipsoid) {
    // Along the equator the geodesic is the equator: 1 degree of longitude
    // is a times pi / 180 metres.
    const double degree = 6378137.0 * std::numbers::pi / 180.0;
    // The first segment covers 2 degrees, so a target of 2.5 degrees ends half a degree into the
    // second, at longitude 12.5.
    const Line equator = {{10, 0}, {12, 0}, {14, 0}};
    const LineViews lines = {equator};
    const auto p = interpolate_lines(lines, true, 2.5 * degree);
    ASSERT_TRUE(p.ok());
    EXPECT_NEAR(p.value().x, 12.5, 1e-12);
    EXPECT_NEAR(p.value().y, 0.0, 1e-12);
}

TEST(RepresentativeForLines, LinesOfNoLengthAreRefused) {
    // The line has positions but no length, so the refusal is invalid_geometry and not
    // empty_geometry.
    const Line dot = {{2, 2}, {2, 2}};
    const LineViews lines = {dot};
    for (const bool geographic : {false, true}) {
        const auto p = representative_for_lines(lines, geographic);
        ASSERT_FALSE(p.ok());
        EXPECT_EQ(p.error().kind(), gis::GisError::Kind::InvalidGeometry);
        EXPECT_EQ(p.error().message(), "invalid_geometry: line length must be positive");
    }
}

TEST(RepresentativeOf, CollectionsPassOverEmptyPolygonsButNotNestedOnes) {
    const Geometry empty_polygon = geometry::PolygonGeometry{};
    const Geometry point = geometry::PointGeometry{{3, 4}};
    const Geometry flat = geometry::GeometryCollectionGeometry{{empty_polygon, point}};
    const auto passed_over = representative_of(flat, false);
    ASSERT_TRUE(passed_over.ok()) << passed_over.error().display();
    EXPECT_EQ(passed_over.value().x, 3.0);

    const Geometry nested =
        geometry::GeometryCollectionGeometry{{point, geometry::GeometryCollectionGeometry{{empty_polygon}}}};
    // An empty polygon, however deep, is nothing to stand for.
    const auto deep = representative_of(nested, false);
    ASSERT_TRUE(deep.ok()) << deep.error().display();
    EXPECT_EQ(deep.value().x, 3.0);

    // With no member left to stand for the collection, the answer is an error and not a default
    // position.
    const Geometry only_empties = geometry::GeometryCollectionGeometry{{empty_polygon, geometry::MultiPointGeometry{}}};
    const auto nothing = representative_of(only_empties, false);
    ASSERT_FALSE(nothing.ok());
    EXPECT_EQ(nothing.error().message(), "empty_geometry: geometry is empty");
}

}  // namespace line_interpolation_cases
}  // namespace qv::geo::vector_geometry

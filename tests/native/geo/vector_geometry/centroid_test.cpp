/*
 * Checks centroid_for_unwrapped, and the area sums it builds on, against values worked out by
 * hand. The cases cover which inputs are refused and with what message, and how areas, lines and
 * points rank against each other. failure_of turns a refusal into its message, so that a refusal
 * can be tested in one line.
 */
#include "geo/vector_geometry/centroid.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::geo::vector_geometry {
// Named: the tests of this folder share one translation unit.
namespace centroid_cases {

namespace geometry = vector::geometry;
using geometry::Geometry;
using geometry::Ring;

// Any upright rectangle, closed and counter-clockwise. A hole made with it winds like its
// exterior, so the tests show that holes are subtracted by position and not by sign.
Ring square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value. A success comes
// back as a text that matches none of the expected messages, so the comparison fails readably.
std::string failure_of(const std::vector<Geometry>& geometries) {
    const auto centroid = centroid_for_unwrapped(geometries);
    if (centroid.ok()) return "no failure";
    EXPECT_EQ(centroid.error().kind(), gis::GisError::Kind::InvalidGeometry);
    return centroid.error().message();
}

TEST(PolygonCentroid, PolygonsWithoutAreaAreRefused) {
    // All its points lie on the line y = x, so its area is zero although it has distinct corners.
    const Ring flat = {{0, 0}, {1, 1}, {2, 2}, {0, 0}};
    EXPECT_EQ(failure_of({geometry::PolygonGeometry{{square(0, 0, 4, 4), flat}}}),
              "invalid_geometry: polygon ring has zero area");
    EXPECT_EQ(failure_of({geometry::PolygonGeometry{{{{0, 0}}}}}), "invalid_geometry: polygon ring has zero area");
    // With no rings there is no flat ring to blame, so the complaint is about the total. The next
    // case gets there too: two holes of 2 use up an exterior of 4.
    EXPECT_EQ(failure_of({geometry::PolygonGeometry{}}), "invalid_geometry: polygon area must be positive");
    // Holes weigh against the exterior whatever their orientation.
    EXPECT_EQ(failure_of({geometry::PolygonGeometry{{square(0, 0, 2, 2), square(0, 0, 1, 2), square(1, 0, 2, 2)}}}),
              "invalid_geometry: polygon area must be positive");
    // The first failing polygon of a MultiPolygon ends the sum.
    EXPECT_EQ(failure_of({geometry::MultiPolygonGeometry{{{square(0, 0, 1, 1)}, {}}}}),
              "invalid_geometry: polygon area must be positive");
}

TEST(PolygonCentroid, AddsAreaWeightedSums) {
    CentroidTotals totals;
    ASSERT_TRUE(accumulate_polygon_centroid({square(0, 0, 2, 2), square(0.5, 0.5, 1, 1)}, totals).ok());
    EXPECT_DOUBLE_EQ(totals.area, 3.75);
    // The sums are area times centre, not yet divided: 4 * 1 for the exterior less 0.25 * 0.75 for
    // the hole, so 3.8125.
    EXPECT_DOUBLE_EQ(totals.area_x, 4.0 - 0.25 * 0.75);
    EXPECT_DOUBLE_EQ(totals.area_y, 4.0 - 0.25 * 0.75);
    // A polygon leaves the sums for lines and points untouched.
    EXPECT_EQ(totals.length, 0.0);
    EXPECT_EQ(totals.point_count, 0u);
}

TEST(CentroidForUnwrapped, NothingWithWeightHasNoCentroid) {
    EXPECT_EQ(failure_of({}), "empty_geometry: geometry has no centroid");
    // Containers without members are accepted and simply add nothing, unlike the explicit empty
    // geometry below, which is refused even beside a good point.
    EXPECT_EQ(failure_of({geometry::GeometryCollectionGeometry{}, geometry::MultiPointGeometry{}}),
              "empty_geometry: geometry has no centroid");
    // A line of no length is not nothing: it stands at its point.
    const auto dot = centroid_for_unwrapped(std::vector<Geometry>{geometry::LineStringGeometry{{{1, 1}, {1, 1}}}});
    ASSERT_TRUE(dot.ok());
    EXPECT_EQ(dot.value().x, 1.0);
    EXPECT_EQ(dot.value().y, 1.0);
    EXPECT_EQ(failure_of({geometry::PointGeometry{{1, 1}}, geometry::EmptyGeometry{}}),
              "empty_geometry: geometry is empty");
}

TEST(CentroidForUnwrapped, LowerDimensionsCountOnlyWithoutHigherOnes) {
    // The first segment has no length and adds nothing; the second puts the centre at x = 2. The
    // far point would pull the result away if it counted beside a line that has length.
    const std::vector<Geometry> dotted_line = {geometry::LineStringGeometry{{{0, 0}, {0, 0}, {4, 0}}},
                                               geometry::PointGeometry{{100, 100}}};
    const auto on_line = centroid_for_unwrapped(dotted_line);
    ASSERT_TRUE(on_line.ok());
    EXPECT_DOUBLE_EQ(on_line.value().x, 2.0);
    EXPECT_DOUBLE_EQ(on_line.value().y, 0.0);

    const std::vector<Geometry> points_and_a_dot = {geometry::LineStringGeometry{{{5, 5}, {5, 5}}},
                                                    geometry::MultiPointGeometry{{{0, 0}, {3, 3}}}};
    // The line of no length counts as the point it stays at.
    const auto at_points = centroid_for_unwrapped(points_and_a_dot);
    ASSERT_TRUE(at_points.ok());
    // The dot counts once, not once for each vertex: (5 + 0 + 3) / 3. Counting both vertices would
    // give 13 / 4.
    EXPECT_DOUBLE_EQ(at_points.value().x, 8.0 / 3.0);
    EXPECT_DOUBLE_EQ(at_points.value().y, 8.0 / 3.0);
}

}  // namespace centroid_cases
}  // namespace qv::geo::vector_geometry

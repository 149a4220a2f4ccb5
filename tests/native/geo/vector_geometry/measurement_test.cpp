#include "geo/vector_geometry/measurement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace qv::geo::vector_geometry {
// Named: the tests of this folder share one translation unit.
namespace measurement_cases {

namespace geometry = vector::geometry;
using geometry::Coord;
using geometry::Geometry;
using geometry::Ring;

Ring box(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

constexpr const char* kZeroArea = "invalid_geometry: polygon ring has zero area";

struct RingCase {
    const char* name;
    Ring ring;
    bool geographic;
};

class RingsWithoutArea : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingsWithoutArea, AreRefused) {
    const auto measured = measured_polygon({box(0, 0, 10, 10), GetParam().ring}, GetParam().geographic);
    ASSERT_FALSE(measured.ok());
    EXPECT_EQ(measured.error().kind(), gis::GisError::Kind::InvalidGeometry);
    EXPECT_EQ(measured.error().message(), kZeroArea);
}

INSTANTIATE_TEST_SUITE_P(
    MeasuredPolygon, RingsWithoutArea,
    ::testing::Values(RingCase{"planar_no_position", {}, false}, RingCase{"planar_one_position", {{1, 1}}, false},
                      RingCase{"planar_collinear", {{1, 1}, {2, 2}, {3, 3}, {1, 1}}, false},
                      RingCase{"geodesic_one_position", {{1, 1}}, true},
                      RingCase{"geodesic_on_a_meridian", {{1, 1}, {1, 2}, {1, 3}, {1, 1}}, true},
                      // About 1e-8 m across: some 1e-16 square metres.
                      RingCase{"geodesic_tiny", box(1, 1, 1 + 1e-13, 1 + 1e-13), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeasuredPolygon, NoRingsMeasureNothing) {
    for (const bool geographic : {false, true}) {
        const auto measured = measured_polygon({}, geographic);
        ASSERT_TRUE(measured.ok()) << measured.error().display();
        EXPECT_EQ(measured.value().area, 0.0);
        EXPECT_EQ(measured.value().perimeter, 0.0);
    }
}

TEST(MeasuredPolygon, HolesLargerThanTheExteriorLeaveNoArea) {
    const auto measured = measured_polygon({box(0, 0, 1, 1), box(-1, -1, 2, 2)}, false);
    ASSERT_TRUE(measured.ok()) << measured.error().display();
    EXPECT_EQ(measured.value().area, 0.0);
    EXPECT_DOUBLE_EQ(measured.value().perimeter, 16.0);
}

TEST(MeasuredPolygon, GeodesicRingsAreClosedForTheCaller) {
    Ring open = box(10, 20, 12, 21);
    open.pop_back();
    const auto closed = measured_polygon({box(10, 20, 12, 21)}, true);
    const auto left_open = measured_polygon({open}, true);
    ASSERT_TRUE(closed.ok() && left_open.ok());
    EXPECT_DOUBLE_EQ(left_open.value().area, closed.value().area);
    // The perimeter is the rings as given: the open one lacks its last edge.
    EXPECT_LT(left_open.value().perimeter, closed.value().perimeter - 1e5);
}

TEST(MeasuredPolygon, ARingRoundThePoleMeasuresLikeTheCapThatVisitsThePole) {
    // Both encircle the north pole along the same four geodesics; the second
    // also runs up the antimeridian to the pole and back, which adds no
    // area. Only the first leaves the pole out of its own vertices.
    const Ring round = {{0, 80}, {90, 80}, {180, 80}, {-90, 80}, {0, 80}};
    const Ring cap = {{-180, 80}, {-90, 80}, {0, 80}, {90, 80}, {180, 80}, {180, 90}, {-180, 90}, {-180, 80}};
    Ring clockwise = round;
    std::reverse(clockwise.begin(), clockwise.end());
    const auto a = measured_polygon({round}, true);
    const auto b = measured_polygon({cap}, true);
    const auto c = measured_polygon({clockwise}, true);
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    EXPECT_NEAR(a.value().area, b.value().area, 1e-9 * b.value().area);
    // Westward round the north pole the side on the ring's left is the rest
    // of the ellipsoid.
    const double whole = 4.0 * std::numbers::pi * 40589732499314.76;
    EXPECT_NEAR(c.value().area, whole - a.value().area, 1e-9 * whole);
    // North of 80 degrees lies about 0.77 percent of the ellipsoid; the
    // geodesics between the vertices bend towards the pole and enclose less.
    EXPECT_GT(a.value().area, 0.002 * whole);
    EXPECT_LT(a.value().area, 0.0077 * whole);
}

TEST(GeodesicLineLength, AlongTheEquatorAndAMeridian) {
    EXPECT_EQ(geodesic_line_length({}), 0.0);
    const std::vector<Coord> one = {{3, 4}};
    EXPECT_EQ(geodesic_line_length(one), 0.0);
    // On the equator a geodesic is the equatorial arc: a times the angle.
    const std::vector<Coord> equator = {{0, 0}, {1, 0}, {3, 0}};
    EXPECT_NEAR(geodesic_line_length(equator), 6378137.0 * 3.0 * std::numbers::pi / 180.0, 1e-8);
    // The quarter meridian of WGS 84.
    const std::vector<Coord> meridian = {{0, 0}, {0, 90}};
    EXPECT_NEAR(geodesic_line_length(meridian), 10001965.729, 1e-3);
    EXPECT_EQ(line_length(meridian, false), 90.0);
}

TEST(AccumulateMeasure, EmptyInputIsRefused) {
    for (const Geometry& g : {Geometry(geometry::EmptyGeometry{}), Geometry(geometry::GeometryCollectionGeometry{}),
                              Geometry(geometry::GeometryCollectionGeometry{{Geometry(geometry::EmptyGeometry{})}})}) {
        MeasureTotals totals;
        const auto added = accumulate_measure(g, false, totals);
        ASSERT_FALSE(added.ok());
        EXPECT_EQ(added.error().kind(), gis::GisError::Kind::InvalidGeometry);
        EXPECT_EQ(added.error().message(), "empty_geometry: geometry is empty");
    }
}

TEST(AccumulateMeasure, FlagsSayWhatWasMeasured) {
    MeasureTotals totals;
    ASSERT_TRUE(accumulate_measure(geometry::PointGeometry{{1, 2}}, false, totals).ok());
    ASSERT_TRUE(accumulate_measure(geometry::MultiPointGeometry{{{1, 2}, {3, 4}}}, false, totals).ok());
    ASSERT_TRUE(accumulate_measure(geometry::MultiLineStringGeometry{}, false, totals).ok());
    EXPECT_FALSE(totals.has_length || totals.has_area);

    ASSERT_TRUE(accumulate_measure(geometry::LineStringGeometry{{{0, 0}, {3, 4}}}, false, totals).ok());
    EXPECT_TRUE(totals.has_length);
    EXPECT_FALSE(totals.has_area);
    const geometry::GeometryCollectionGeometry mixed{
        {Geometry(geometry::PolygonGeometry{{box(0, 0, 2, 2)}}), Geometry(geometry::PointGeometry{{9, 9}})}};
    ASSERT_TRUE(accumulate_measure(mixed, false, totals).ok());
    EXPECT_TRUE(totals.has_area);
    EXPECT_DOUBLE_EQ(totals.area, 4.0);
    EXPECT_DOUBLE_EQ(totals.length, 13.0);
}

TEST(AccumulateMeasure, AFailingPolygonEndsTheMeasurement) {
    const geometry::MultiPolygonGeometry polygons{{{box(0, 0, 1, 1)}, {{{0, 0}, {1, 1}, {0, 0}}}, {box(5, 5, 6, 6)}}};
    MeasureTotals totals;
    const auto added = accumulate_measure(polygons, false, totals);
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error().message(), kZeroArea);
}

}  // namespace measurement_cases
}  // namespace qv::geo::vector_geometry

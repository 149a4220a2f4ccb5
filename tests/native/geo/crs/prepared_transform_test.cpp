// A CRS pair prepared once: every point as transform_point gives it, values
// and errors alike, and on the separable roads (Web Mercator and longitude
// and latitude) each axis apart with apply's values, failing exactly where
// apply fails.
#include "geo/crs/prepared_transform.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "crs_test_values.hpp"
#include "geo/projection/epsg_projections.hpp"

namespace qv::crs {
namespace {

using testing::outcome;
using testing::parsed;

bool same_bits_of(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Coordinates of both kinds (degrees and metres), the latitude limit of Web
// Mercator on either side, values that overflow on the way and non-finite ones.
const std::vector<double> kCoordinates = {0.0,   -0.0,  15.0, -179.9, 85.05112878, 85.0511288, -85.06, 89.999, 90.0,
                                          1e5,   -2e7,  2.1e7, 6e9,  1e300,  -1e308,
                                          std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity()};

TEST(PreparedTransform, GivesTransformPointsValuesAndErrorsForEveryPoint) {
    const char* pairs[][2] = {{"EPSG:4326", "EPSG:3857"}, {"EPSG:3857", "EPSG:4326"}, {"EPSG:4326", "EPSG:32633"},
                              {"EPSG:32633", "EPSG:2154"}, {"EPSG:5041", "EPSG:4326"}, {"IAU:30100", "IAU:30110"},
                              {"IAU:30110", "EPSG:4326"},  {"EPSG:4326", "EPSG:4326"}};
    for (const auto& pair : pairs) {
        const CrsSpec source = parsed(pair[0]);
        const CrsSpec target = parsed(pair[1]);
        const PreparedTransform prepared = PreparedTransform::prepare(source, target);
        for (const double x : kCoordinates) {
            for (const double y : kCoordinates) {
                const auto got = prepared.apply(x, y);
                const auto want = transform_point(source, target, x, y);
                ASSERT_EQ(outcome(got), outcome(want)) << pair[0] << " " << pair[1] << " " << x << " " << y;
                if (want) EXPECT_EQ(*got, *want);
            }
        }
    }
}

TEST(PreparedTransform, SeparableRoadsGiveApplysValuesAxisByAxis) {
    const CrsSpec custom = CrsSpec::from_projection(geo::epsg_projection_definition(3857).value());
    const CrsSpec pairs[][2] = {{parsed("EPSG:4326"), parsed("EPSG:3857")},
                                {parsed("EPSG:3857"), parsed("EPSG:4326")},
                                {parsed("EPSG:3857"), custom},
                                {parsed("EPSG:3857"), parsed("EPSG:3857")},
                                {parsed(testing::kWgs84GeographicWkt), parsed("EPSG:4326")}};
    for (const auto& pair : pairs) {
        const PreparedTransform prepared = PreparedTransform::prepare(pair[0], pair[1]);
        ASSERT_TRUE(prepared.separable());
        for (const double x : kCoordinates) {
            for (const double y : kCoordinates) {
                const auto whole = prepared.apply(x, y);
                const auto moved_x = prepared.apply_x(x);
                const auto moved_y = prepared.apply_y(y);
                ASSERT_EQ(whole.ok(), moved_x && moved_y) << x << " " << y;
                if (!whole) continue;
                EXPECT_TRUE(same_bits_of(whole->x, *moved_x)) << x;
                EXPECT_TRUE(same_bits_of(whole->y, *moved_y)) << y;
            }
        }
    }
}

TEST(PreparedTransform, OtherRoadsAndRefusedPairsAreNotSeparable) {
    const char* pairs[][2] = {{"EPSG:4326", "EPSG:32633"}, {"EPSG:3857", "EPSG:3395"}, {"EPSG:2154", "EPSG:3857"},
                              {"IAU:30100", "IAU:30110"},  {"EPSG:4326", "IAU:30100"}, {"EPSG:4326", "EPSG:4978"}};
    for (const auto& pair : pairs) {
        EXPECT_FALSE(PreparedTransform::prepare(parsed(pair[0]), parsed(pair[1])).separable())
            << pair[0] << " " << pair[1];
    }
}

}  // namespace
}  // namespace qv::crs

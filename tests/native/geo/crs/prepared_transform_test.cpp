// A CRS pair prepared once: PROJ's values for the pairs reprojection
// prepares, every point as transform_point gives it (values and errors
// alike), and on the separable roads (Web Mercator and longitude and
// latitude) each axis apart with apply's values, failing exactly where
// apply fails.
#include "geo/crs/prepared_transform.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "crs_test_values.hpp"
#include "geo/projection/epsg_projections.hpp"

namespace qv::geo::crs {
namespace {

using testing::outcome;
using testing::parsed;

// Stricter than ==, which takes 0.0 and -0.0 as equal; here the sign of a zero has to match as
// well.
bool same_bits_of(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Coordinates of both kinds (degrees and metres), the latitude limit of Web
// Mercator on either side, values that overflow on the way and non-finite ones.
const std::vector<double> kCoordinates = {0.0,   -0.0,  15.0, -179.9, 85.05112878, 85.0511288, -85.06, 89.999, 90.0,
                                          1e5,   -2e7,  2.1e7, 6e9,  1e300,  -1e308,
                                          std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity()};

// The pairs cover a forward, an inverse, a road through two projections, a polar map, a planetary
// pair, a refused pair (Moon map to Earth) and an equivalent one. Each runs over all 18 by 18
// combinations of kCoordinates, with metre-sized values given to degree sides as well, so that
// failures are compared as often as values.
TEST(PreparedTransform, GivesTransformPointsValuesAndErrorsForEveryPoint) {
    const char* pairs[][2] = {{"EPSG:4326", "EPSG:3857"}, {"EPSG:3857", "EPSG:4326"}, {"EPSG:4326", "EPSG:32633"},
                              {"EPSG:32633", "EPSG:2154"}, {"EPSG:5041", "EPSG:4326"}, {"IAU:30100", "IAU:30110"},
                              {"IAU:30110", "EPSG:4326"},  {"EPSG:4326", "EPSG:4326"}};
    for (const auto& pair : pairs) {
        const CrsSpec source = parsed(pair[0]);
        const CrsSpec target = parsed(pair[1]);
        // prepare returns a transform even for a pair the gate refuses; the refusal then comes
        // from apply, for each point, with the text transform_point gives.
        const PreparedTransform prepared = PreparedTransform::prepare(source, target);
        for (const double x : kCoordinates) {
            for (const double y : kCoordinates) {
                const auto got = prepared.apply(x, y);
                const auto want = transform_point(source, target, x, y);
                // outcome turns every success into "ok", so this line compares success and error
                // text only. The values are compared below, where a good want also means a good
                // got.
                ASSERT_EQ(outcome(got), outcome(want)) << pair[0] << " " << pair[1] << " " << x << " " << y;
                if (want) {
                    EXPECT_EQ(*got, *want);
                }
            }
        }
    }
}

// The test above only compares the engine with itself, so an error in a shared formula would pass
// it. The values here come from outside and catch that.
TEST(PreparedTransform, PreparedPairsGiveProjsValues) {
    // Values computed once with PROJ 9 (pyproj), the longitude and latitude
    // handed from one system's own geographic base to the other's unchanged
    // (no datum shift, as this engine does): Web Mercator both ways, UTM
    // north and south, the French Lambert cone, the polar stereographics,
    // world Mercator, the US Albers, and roads through two projections.
    // Map coordinates within 0.1 mm, degrees within 1e-10.
    struct Point {
        // Input in the units of the source, wanted output in those of the target, each as x then
        // y, or longitude then latitude.
        double x, y, want_x, want_y;
    };
    struct Pair {
        const char* source;
        const char* target;
        std::vector<Point> points;
    };
    // Some rows can be checked by eye. Longitude 15 is the centre of UTM zone 33, so its easting
    // is 500000. In EPSG:32733 northings count down from 10000000 at the equator, so latitude
    // -33.9 gives about 6248932. EPSG:5070 has its origin at -96, 23, which maps to 0, 0.
    // EPSG:2154 places 700000, 6600000 at longitude 3, latitude 46.5.
    const Pair pairs[] = {
        {"EPSG:4326", "EPSG:3857", {
            {2.35, 48.85, 261600.8033641929, 6249447.75279128},
            {-122.4, 37.8, -13625505.673096687, 4551210.91969189},
            {151.2, -33.9, 16831507.007942963, -4015382.36007316},
            {0.0, 85.0, 0.0, 19971868.880408566},
        }},
        {"EPSG:3857", "EPSG:4326", {
            {1000000.0, 6000000.0, 8.983152841195214, 47.353704702433106},
            {-13000000.0, 4500000.0, -116.78098693553778, 37.435607202745395},
            {20000000.0, -19000000.0, 179.6630568239043, -84.1783309511545},
        }},
        {"EPSG:4326", "EPSG:32633", {
            {15.0, 45.0, 500000.0000000013, 4982950.400226552},
            {12.1, 52.3, 302268.23858802195, 5798366.72759813},
            {18.9, 70.2, 647352.6843749459, 7792897.616789487},
        }},
        {"EPSG:32633", "EPSG:4326", {
            {500000.0, 5000000.0, 14.999999999999982, 45.153477183356024},
            {300000.0, 6500000.0, 11.558300367000191, 58.594230091804185},
            {700000.0, 100000.0, 16.797275229081905, 0.9042826098649607},
        }},
        {"EPSG:4326", "EPSG:32733", {
            {15.0, -33.9, 500000.00000000146, 6248931.733875988},
            {12.2, -0.5, 188316.98505542876, 9944668.462509647},
            {19.5, -60.0, 750870.4511997071, 3340050.426416917},
        }},
        {"EPSG:32733", "EPSG:4326", {
            {500000.0, 6000000.0, 14.999999999999982, -36.14471809881776},
            {250000.0, 9900000.0, 12.753614625887366, -0.9040307688103114},
            {800000.0, 4000000.0, 19.58488184196319, -54.060679727150294},
        }},
        {"EPSG:4326", "EPSG:2154", {
            {2.35, 48.85, 652301.5648305281, 6861302.725899576},
            {-4.5, 48.4, 145709.78894982324, 6837422.082614361},
            {7.75, 43.7, 1082753.8515762829, 6300512.2410325445},
        }},
        {"EPSG:2154", "EPSG:4326", {
            {700000.0, 6600000.0, 3.0000000000000004, 46.499999999999986},
            {150000.0, 6800000.0, -4.395010671406537, 48.06841969223566},
            {1050000.0, 6200000.0, 7.276872941811832, 42.81416893743214},
        }},
        {"EPSG:4326", "EPSG:5041", {
            {45.0, 85.0, 2392767.6881068815, 1607232.3118931183},
            {-135.0, 87.5, 1803705.8825588005, 2196294.1174411997},
            {10.0, 61.0, 2570861.0026910035, -1237513.6260902248},
        }},
        {"EPSG:5041", "EPSG:4326", {
            {1900000.0, 2000000.0, -90.0, 89.09931014957638},
            {2500000.0, 1500000.0, 45.0, 83.63731756105707},
            {1200000.0, 2900000.0, -138.3664606634298, 79.18497142503679},
        }},
        {"EPSG:4326", "EPSG:5042", {
            {170.0, -70.0, 2389386.8970084474, -208322.82980136108},
            {-45.0, -88.0, 1842973.3140472928, 2157026.685952707},
            {0.0, -65.0, 2000000.0, 4818707.117537993},
        }},
        {"EPSG:5042", "EPSG:4326", {
            {2100000.0, 1800000.0, 153.434948822922, -87.98615543601144},
            {1000000.0, 3000000.0, -45.0, -77.31207919075224},
        }},
        {"EPSG:4326", "EPSG:3395", {
            {-120.0, 60.0, -13358338.895192828, 8362698.548500747},
            {151.2, -33.9, 16831507.007942963, -3991551.390212818},
            {0.0, 0.0, 0.0, 0.0},
            {30.0, 84.0, 3339584.723798207, 18764656.231380563},
        }},
        {"EPSG:3395", "EPSG:4326", {
            {1000000.0, 6000000.0, 8.983152841195214, 47.54530963638066},
            {-5000000.0, -12000000.0, -44.915764205976075, -72.7816815246546},
        }},
        {"EPSG:4326", "EPSG:5070", {
            {-96.0, 23.0, 0.0, 0.0},
            {-122.4, 37.8, -2273032.7875102824, 1958176.391292746},
            {-71.0, 42.3, 2024291.6185766445, 2412272.3692150605},
        }},
        {"EPSG:5070", "EPSG:4326", {
            {0.0, 0.0, -96.00000000000001, 23.00000000000001},
            {-2000000.0, 2500000.0, -120.99205698936578, 43.114493571365905},
            {2200000.0, 300000.0, -74.65341922809691, 23.47690739696437},
        }},
        {"EPSG:32633", "EPSG:2154", {
            {400000.0, 5400000.0, 1479983.1429649994, 6902058.459494584},
        }},
        {"EPSG:5070", "EPSG:3857", {
            {-1500000.0, 1800000.0, -12617065.723308215, 4579349.179157205},
        }},
    };
    for (const Pair& pair : pairs) {
        const PreparedTransform prepared = PreparedTransform::prepare(parsed(pair.source), parsed(pair.target));
        // The target decides the unit of the error. A difference of 1e-10 degrees is about 0.01 mm
        // on the ground, and 1e-4 is in metres. EPSG:4326 is the only target in degrees in this
        // table; another one would need adding here, or it would be held only to 1e-4 degrees,
        // about 11 m.
        const double tolerance = std::string_view(pair.target) == "EPSG:4326" ? 1e-10 : 1e-4;
        for (const Point& p : pair.points) {
            SCOPED_TRACE(std::string(pair.source) + " to " + pair.target + " at " + std::to_string(p.x) + " " +
                         std::to_string(p.y));
            const auto got = prepared.apply(p.x, p.y);
            // Stops the test at the first failing point, because got holds no value to compare
            // after an error.
            ASSERT_TRUE(got) << got.error().display();
            EXPECT_NEAR(got->x, p.want_x, tolerance);
            EXPECT_NEAR(got->y, p.want_y, tolerance);
        }
    }
}

// On a separable road the new x depends on x alone and the new y on y alone. A caller can then
// convert the columns and rows of a grid once each instead of every cell, provided the axis calls
// give exactly what apply gives.
TEST(PreparedTransform, SeparableRoadsGiveApplysValuesAxisByAxis) {
    const CrsSpec custom = CrsSpec::from_projection(projection::epsg_projection_definition(3857).value());
    // The roads are the projection forward, its inverse, Web Mercator to the same projection as a
    // custom definition, a CRS to itself, and a geographic WKT to its equivalent code.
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
                // apply has to fail exactly when at least one axis fails. For EPSG:4326 to
                // EPSG:3857 with x 15 and y 90, the longitude can be moved but the latitude is
                // past the Mercator limit, so the whole point fails.
                ASSERT_EQ(whole.ok(), moved_x && moved_y) << x << " " << y;
                // A failed point has no values to compare. Past this line the assertion above
                // guarantees that both axis results hold one, so they can be dereferenced.
                if (!whole) continue;
                // Bits are compared because kCoordinates holds -0.0, and an axis call that lost
                // its sign would still pass an ordinary comparison.
                EXPECT_TRUE(same_bits_of(whole->x, *moved_x)) << x;
                EXPECT_TRUE(same_bits_of(whole->y, *moved_y)) << y;
            }
        }
    }
}

// On the UTM road easting and northing each depend on both longitude and latitude, so no axis can
// be moved alone. EPSG:3857 to EPSG:3395 is false too, although both are Mercator maps: only roads
// made of Web Mercator and longitude and latitude count. False does not mean that apply fails, as
// EPSG:4326 to EPSG:32633 shows; it means that each point has to go through apply whole.
TEST(PreparedTransform, OtherRoadsAndRefusedPairsAreNotSeparable) {
    const char* pairs[][2] = {{"EPSG:4326", "EPSG:32633"}, {"EPSG:3857", "EPSG:3395"}, {"EPSG:2154", "EPSG:3857"},
                              {"IAU:30100", "IAU:30110"},  {"EPSG:4326", "IAU:30100"}, {"EPSG:4326", "EPSG:4978"}};
    for (const auto& pair : pairs) {
        // The last two pairs have no 2D road at all, one for its bodies and one for its geocentric
        // target. prepare still returns an object for them, and separable answers false rather
        // than promising axis values that cannot exist.
        EXPECT_FALSE(PreparedTransform::prepare(parsed(pair[0]), parsed(pair[1])).separable())
            << pair[0] << " " << pair[1];
    }
}

}  // namespace
}  // namespace qv::geo::crs

// The built-in projections and the WGS 84 geocentric conversions against
// PROJ: every built-in EPSG system, the IAU systems on spheres, and custom
// definitions that reach the branches the built-in ones do not (an origin
// off the equator, southern cones, scale factors and false origins, other
// ellipsoids). Forward within a millimetre, inverse within 1e-9 degrees.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "geo/projection/body.hpp"
#include "geo/projection/epsg_projections.hpp"
#include "geo/projection/geocentric.hpp"
#include "geo/projection/iau_codes.hpp"
#include "support/temp_dir.hpp"
#include "geo_test_values.hpp"
#include "support/build_settings.hpp"

namespace qv::geo::projection {
namespace {

using testing::epsg;

// One system seen from both sides: the engine's definition and the string PROJ reads must describe
// the same projection, or the comparison means nothing. The label only appears in failure traces.
struct OracleSystem {
    std::string label;
    ProjectionDefinition definition;
    std::string proj_crs;  // what PROJ is given
    std::vector<std::pair<double, double>> points;  // (lon, lat) inside the system's area
};


// The parameter structs are filled by position, so a reordered field would silently swap values:
// the conics read ellipsoid, origin latitude, origin longitude, the two standard parallels, then
// the false origin. Each entry repeats the same numbers in its PROJ string. Some points
// deliberately leave [-180, 180]: -183 for EPSG:32601 and 183 for EPSG:32660 lie six degrees from
// their central meridians, across the antimeridian.
std::vector<OracleSystem> oracle_systems() {
    // Airy and Bessel are usually given by their inverse flattening, while Ellipsoid takes the
    // flattening itself, hence the reciprocals.
    const Ellipsoid airy{6377563.396, 1.0 / 299.3249646};
    const Ellipsoid grs80{6378137.0, kGrs80Flattening};
    const Ellipsoid bessel{6377397.155, 1.0 / 299.1528128};
    const Ellipsoid wgs84{6378137.0, kWgs84Flattening};
    return {
        {"EPSG:2154", epsg(2154), "EPSG:2154", {{2.35, 48.85}, {-4.5, 48.4}, {7.75, 48.58}, {3.0, 46.5}, {9.4, 42.0}}},
        {"EPSG:3395", epsg(3395), "EPSG:3395", {{0.0, 0.0}, {-120.0, 60.0}, {151.2, -33.9}, {179.9, 80.0}, {-45.0, -84.0}}},
        {"EPSG:3857", epsg(3857), "EPSG:3857", {{15.0, 45.0}, {-179.5, -85.0}, {120.0, 85.05}, {0.0, 0.0}}},
        {"EPSG:5041", epsg(5041), "EPSG:5041", {{45.0, 85.0}, {-135.0, 87.5}, {10.0, 61.0}, {179.0, 70.0}}},
        {"EPSG:5042", epsg(5042), "EPSG:5042", {{45.0, -85.0}, {170.0, -70.0}, {-60.0, -88.0}, {-179.0, -61.0}}},
        {"EPSG:5070", epsg(5070), "EPSG:5070",
         {{-96.0, 23.0}, {-122.4, 37.8}, {-71.0, 42.3}, {-80.2, 25.8}, {-104.0, 49.0}}},
        {"EPSG:32601", epsg(32601), "EPSG:32601",
         {{-177.0, 0.0}, {-179.5, 60.0}, {-174.2, 12.0}, {-171.0, 83.0}, {-183.0, 30.0}}},
        {"EPSG:32633", epsg(32633), "EPSG:32633", {{15.0, 45.0}, {9.5, 60.1}, {21.0, 70.0}, {17.9, 0.5}, {9.0, 20.0}}},
        {"EPSG:32660", epsg(32660), "EPSG:32660", {{177.0, 45.0}, {179.9, 0.1}, {172.0, 80.0}, {183.0, 10.0}}},
        {"EPSG:32733", epsg(32733), "EPSG:32733",
         {{12.5, -33.25}, {20.5, -60.0}, {15.0, -0.001}, {9.0, -79.5}, {21.0, -20.0}}},
        {"IAU:49910", iau_projection(mars(), 49910).value(), "IAU_2015:49910",
         {{0.0, 0.0}, {137.4, -4.6}, {-45.0, 70.0}, {179.0, -80.0}}},
        {"IAU:30110", iau_projection(moon(), 30110).value(), "IAU_2015:30110",
         {{0.0, 0.0}, {-3.6, 26.1}, {90.0, -60.0}, {-170.0, 89.0}}},
        {"IAU:30130", iau_projection(moon(), 30130).value(), "IAU_2015:30130",
         {{0.0, 80.0}, {135.0, 60.0}, {-90.0, 89.0}, {10.0, 45.0}}},
        {"IAU:49930", iau_projection(mars(), 49930).value(), "IAU_2015:49930",
         {{30.0, 75.0}, {-150.0, 85.0}, {100.0, 50.0}}},
        // Planetocentric latitudes on the flattened Mars, and the other
        // hemisphere and central meridian.
        {"IAU:49912", iau_projection(mars(), 49912).value(), "IAU_2015:49912",
         {{10.0, 45.0}, {-3.0, -20.0}, {175.0, 88.0}, {-120.0, -70.0}}},
        {"IAU:49932", iau_projection(mars(), 49932).value(), "IAU_2015:49932",
         {{10.0, 45.0}, {-100.0, 80.0}, {170.0, 89.5}}},
        {"IAU:49937", iau_projection(mars(), 49937).value(), "IAU_2015:49937",
         {{10.0, -45.0}, {-100.0, -80.0}, {170.0, -89.5}}},
        {"IAU:30115", iau_projection(moon(), 30115).value(), "IAU_2015:30115",
         {{180.0, 0.0}, {-150.0, 30.0}, {100.0, -45.0}}},
        // A natural origin off the equator on another ellipsoid (the
        // British national grid's parameters).
        {"tm lat0 49",
         ProjectionDefinition::transverse_mercator({airy, 49.0, -2.0, 0.9996012717, 400000.0, -100000.0}),
         "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +ellps=airy +type=crs",
         {{-2.0, 49.0}, {-0.13, 51.5}, {-6.3, 58.2}, {1.7, 52.6}}},
        {"tm lat0 -35", ProjectionDefinition::transverse_mercator({grs80, -35.0, 147.0, 1.0, 0.0, 0.0}),
         "+proj=tmerc +lat_0=-35 +lon_0=147 +k=1 +x_0=0 +y_0=0 +ellps=GRS80 +type=crs",
         {{147.0, -35.0}, {150.0, -33.9}, {143.5, -38.0}}},
        {"lambert southern", ProjectionDefinition::lambert_conformal_2sp({wgs84, -30.0, 25.0, -20.0, -40.0, 1e6, 1e6}),
         "+proj=lcc +lat_1=-20 +lat_2=-40 +lat_0=-30 +lon_0=25 +x_0=1000000 +y_0=1000000 +ellps=WGS84 +type=crs",
         {{25.0, -30.0}, {18.4, -33.9}, {31.0, -25.0}, {20.0, -45.0}}},
        {"albers southern", ProjectionDefinition::albers_equal_area({grs80, 0.0, 132.0, -18.0, -36.0, 0.0, 0.0}),
         "+proj=aea +lat_1=-18 +lat_2=-36 +lat_0=0 +lon_0=132 +x_0=0 +y_0=0 +ellps=GRS80 +type=crs",
         {{132.0, -25.0}, {115.9, -31.9}, {151.2, -33.9}, {145.0, -10.0}}},
        {"mercator scaled", ProjectionDefinition::mercator_a({bessel, 110.0, 0.997, 3900000.0, 900000.0}),
         "+proj=merc +lon_0=110 +k=0.997 +x_0=3900000 +y_0=900000 +ellps=bessel +type=crs",
         {{110.0, 0.0}, {106.8, -6.2}, {95.3, 5.5}, {140.0, -8.0}}},
        {"polar south offset",
         ProjectionDefinition::polar_stereographic_a({wgs84, -90.0, 70.0, 0.97, 10.0, 20.0}),
         "+proj=stere +lat_0=-90 +lon_0=70 +k=0.97 +x_0=10 +y_0=20 +ellps=WGS84 +type=crs",
         {{70.0, -80.0}, {-110.0, -75.0}, {0.0, -65.0}, {160.0, -89.0}}},
        {"equirectangular true scale 30",
         ProjectionDefinition::equirectangular({{6371000.0, 0.0}, 0.0, 0.0, 30.0, 0.0, 0.0}),
         "+proj=eqc +lat_ts=30 +lat_0=0 +lon_0=0 +x_0=0 +y_0=0 +R=6371000 +type=crs",
         {{0.0, 0.0}, {120.0, 45.0}, {-179.0, -70.0}}},
        {"equirectangular origin 20",
         ProjectionDefinition::equirectangular({{3396190.0, 0.0}, 20.0, 10.0, 0.0, 5.0, 7.0}),
         "+proj=eqc +lat_ts=0 +lat_0=20 +lon_0=10 +x_0=5 +y_0=7 +R=3396190 +type=crs",
         {{10.0, 20.0}, {-60.0, -30.0}, {150.0, 80.0}}},
    };
}

// Geodetic points on WGS 84 on both sides of 45 degrees and near both poles.
const std::vector<std::array<double, 3>> kGeodeticPoints{
    {0.0, 0.0, 0.0},      {15.0, 45.0, 1000.0},   {-122.0, 37.0, -50.0}, {100.0, 89.9, 8000.0},
    {-60.0, -44.0, 0.0},  {170.0, 46.0, 30000.0}, {-179.0, -89.5, 10.0}, {45.0, 44.999, 2.5e6},
};

// The difference of two longitudes, reduced to [-180, 180): PROJ's inverse
// and the engine answer the antimeridian with either sign.
double longitude_difference(double a, double b) {
    // The added 540 is a turn and a half, so equal longitudes land on 180 and come out as 0. With
    // a = 180 and b = -180 the sum is 900, the remainder 180 and the result 0.
    const double d = std::fmod(a - b + 540.0, 360.0);
    // fmod keeps the sign of its first argument, so a difference below -540 leaves a negative
    // remainder that needs one more turn: -600 gives -60, then 300, and finally 120.
    return (d < 0.0 ? d + 360.0 : d) - 180.0;
}

// Asks PROJ for all the references in one run before the first test and shares the answer between
// the tests, which only read it. Systems and answers are matched by position alone, so the list
// must stay the same from the request to the last comparison.
class ProjOracle : public ::testing::Test {
protected:
    // Writes the systems and the geodetic points as JSON, runs the Python script on that file and
    // parses what it wrote. No assertion is made here: a failed run just leaves answer_ null, and
    // SetUp turns that into a failure of each test.
    static void SetUpTestSuite() {
        systems_ = new std::vector<OracleSystem>(oracle_systems());
        folder_ = new qv::testing::TempDir("geo-proj");
        // The geocentric points go out as plain [lon, lat, height] triples and the projected ones
        // grouped by system. The tests later walk the answer in this same order.
        nlohmann::json request{{"projected", nlohmann::json::array()}, {"geocentric", kGeodeticPoints}};
        for (const OracleSystem& s : *systems_) {
            request["projected"].push_back({{"crs", s.proj_crs}, {"points", s.points}});
        }
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before the script is started to read it; a named stream still open at
        // that moment could leave the request incomplete on disk.
        std::ofstream(folder_->file("request.json")) << request.dump();
        // The arguments are the interpreter, the script, the request and the answer path, in that
        // order. The script's error output is discarded, so a missing Python module shows only
        // through the exit status.
        const std::string command = ::qv::testing::build_setting("QUARVEX_PROJ_PYTHON") + " " + ::qv::testing::source_file("tests/native/geo/projection/proj_oracle.py") + " " +
                                    folder_->file("request.json") + " " + folder_->file("answer.json") + " 2>/dev/null";
        // A non-zero status covers both a shell that cannot start the interpreter and a script
        // that fails. The answer file is opened only after success.
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(folder_->file("answer.json"));
            answer_ = new nlohmann::json(nlohmann::json::parse(in));
        }
    }
    // Runs after a failed setup too: deleting a null answer_ does nothing. The pointers are reset
    // so that a repeated run of the suite starts from the same state as the first.
    static void TearDownTestSuite() {
        delete answer_;
        delete folder_;
        delete systems_;
        answer_ = nullptr;
        folder_ = nullptr;
        systems_ = nullptr;
    }
    // A fatal failure in SetUp keeps GoogleTest from running the test body, which is why the tests
    // can dereference answer_ without checking it again.
    void SetUp() override { ASSERT_TRUE(answer_) << "PROJ could not compute the references (proj-bin, python3-pyproj)"; }

    // Static, because GoogleTest builds a new fixture object for each test while these must
    // outlive them. As pointers they cost nothing until the suite is set up.
    static inline std::vector<OracleSystem>* systems_ = nullptr;
    static inline qv::testing::TempDir* folder_ = nullptr;
    static inline nlohmann::json* answer_ = nullptr;
};

// The inverse is fed PROJ's x and y, not the engine's own forward result, so an error made in one
// direction cannot cancel against the same error in the other. The angular limit of 1e-9 degrees
// is about 0.11 mm on the equator, tighter than the millimetre allowed forward.
TEST_F(ProjOracle, ForwardWithinAMillimetreAndInverseWithinANanodegree) {
    for (std::size_t i = 0; i < systems_->size(); ++i) {
        const OracleSystem& system = (*systems_)[i];
        // Index i pairs the system with its answers, and k below pairs each point with its own.
        const nlohmann::json& answers = (*answer_)["projected"][i];
        for (std::size_t k = 0; k < system.points.size(); ++k) {
            const auto [lon, lat] = system.points[k];
            const nlohmann::json& want = answers[k];
            SCOPED_TRACE(system.label + " at (" + std::to_string(lon) + ", " + std::to_string(lat) + ")");
            const auto xy = system.definition.forward(lon, lat);
            // A refusal ends the whole test, since there is no value to compare; a mere difference
            // is recorded and the loop goes on to the next point.
            ASSERT_TRUE(xy) << xy.error().display();
            EXPECT_NEAR(xy->x, want["x"].get<double>(), 1e-3);
            EXPECT_NEAR(xy->y, want["y"].get<double>(), 1e-3);
            const auto back = system.definition.inverse(want["x"].get<double>(), want["y"].get<double>());
            ASSERT_TRUE(back) << back.error().display();
            // Longitudes are compared modulo a full turn, because a point given as 183 may come
            // back as -177. Latitudes have no such ambiguity and are compared directly.
            EXPECT_NEAR(longitude_difference(back->lon, want["lon"].get<double>()), 0.0, 1e-9);
            EXPECT_NEAR(back->lat, want["lat"].get<double>(), 1e-9);
        }
    }
}

TEST_F(ProjOracle, Wgs84GeocentricAgreesWithinAMicrometre) {
    // Angles are compared as distances on the equator's circle.
    constexpr double kMetresPerDegree = 6378137.0 * 0.017453292519943295;
    // Turns angular differences into metres so that all three components share one limit of a
    // micrometre. In latitude that is about 9e-12 degrees.
    const auto expect_geodetic = [&](const LonLatHeight& got, double lon, double lat, double h) {
        // A degree of longitude shrinks with the cosine of the latitude: about 111319 m on the
        // equator but only some 194 m at 89.9 degrees. Without the factor the test would demand
        // far more near the poles than a micrometre on the ground.
        EXPECT_NEAR(longitude_difference(got.lon, lon) * kMetresPerDegree * std::cos(lat * 0.017453292519943295), 0.0,
                    1e-6);
        EXPECT_NEAR((got.lat - lat) * kMetresPerDegree, 0.0, 1e-6);
        EXPECT_NEAR(got.height, h, 1e-6);
    };
    const nlohmann::json& answers = (*answer_)["geocentric"];
    for (std::size_t k = 0; k < kGeodeticPoints.size(); ++k) {
        const auto [lon, lat, h] = kGeodeticPoints[k];
        const nlohmann::json& want = answers[k];
        SCOPED_TRACE("geodetic (" + std::to_string(lon) + ", " + std::to_string(lat) + ", " + std::to_string(h) + ")");
        // The forward step starts from the exact listed point, so the only rounding compared is
        // that of the two conversions.
        const auto xyz = wgs84_geodetic_to_ecef(lon, lat, h);
        ASSERT_TRUE(xyz) << xyz.error().display();
        EXPECT_NEAR(xyz->x, want["x"].get<double>(), 1e-6);
        EXPECT_NEAR(xyz->y, want["y"].get<double>(), 1e-6);
        EXPECT_NEAR(xyz->z, want["z"].get<double>(), 1e-6);

        // PROJ's Cartesian point, back to the geodetic point PROJ started from.
        const auto geodetic = wgs84_ecef_to_geodetic(want["x"].get<double>(), want["y"].get<double>(), want["z"].get<double>());
        ASSERT_TRUE(geodetic) << geodetic.error().display();
        // The listed point is the truth here, so this check holds at every height, including the
        // point at 2500 km.
        expect_geodetic(*geodetic, lon, lat, h);
        // PROJ's own inverse is closed-form and drifts with height (8 um at
        // 30 km, 3 cm at 2500 km): it serves as a reference near the ground.
        if (std::abs(h) <= 10000.0) {
            // Of the listed points, those at 30 km and 2500 km are left out of this second
            // comparison; the one at 8 km still takes part.
            expect_geodetic(*geodetic, want["lon"].get<double>(), want["lat"].get<double>(), want["h"].get<double>());
        }
    }
}

}  // namespace
}  // namespace qv::geo::projection

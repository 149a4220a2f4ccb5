// The transformation engine against PROJ: pairs of built-in Earth systems
// (geographic, UTM zones on both hemispheres, the curated projections, a
// custom cone), IAU 2015 systems of the Moon and Mars on spheres and on the
// Mars ellipsoid, and geographic to geocentric WGS 84. Map coordinates
// within a millimetre, degrees within 1e-9 (a tenth of a millimetre on the
// Earth), geocentric coordinates within a micrometre.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "geo/crs/point_transform.hpp"
#include "crs_test_values.hpp"
#include "geo/projection/epsg_projections.hpp"
#include "support/temp_dir.hpp"
#include "support/build_settings.hpp"

namespace qv::geo::crs {
namespace {

using testing::kWgs84GeographicWkt;
using testing::parsed;

// A pair's tolerance follows the unit of its target system, not its source: EPSG:3857 to EPSG:4326
// is judged in degrees, the reverse in metres.
constexpr double kMetres = 1e-3;
constexpr double kDegrees = 1e-9;

// One comparison stated twice, as specifications for the engine and as strings for PROJ. Both
// forms must denote the same systems, or the test compares unrelated results.
struct OraclePair {
    std::string label;
    CrsSpec source, target;
    std::string proj_source, proj_target;  // what PROJ is given
    CrsSpec geographic;                    // the system the points below are given in
    std::vector<std::array<double, 2>> lonlat;
    double tolerance;
};

// These parameters are repeated in the PROJ string of the custom Lambert pair (+lat_1=49,
// +lat_2=44, +lat_0=46.5, +lon_0=3 and the two offsets). A change here has to be made there as
// well.
CrsSpec custom_lambert() {
    return CrsSpec::from_projection(projection::ProjectionDefinition::lambert_conformal_2sp(
        {.ellipsoid = {6378137.0, projection::kWgs84Flattening}, .lat_f_deg = 46.5, .lon_f_deg = 3.0, .lat1_deg = 49.0,
         .lat2_deg = 44.0, .easting_f = 700000.0, .northing_f = 6600000.0}));
}

// The position of a pair in this list is its key: the source points and PROJ's answers are looked
// up by the same index.
std::vector<OraclePair> oracle_pairs() {
    const CrsSpec earth = parsed("EPSG:4326");
    const CrsSpec moon = parsed("IAU:30100");
    const CrsSpec mars = parsed("IAU:49900");
    // Shared by the two pairs between EPSG:4326 and EPSG:3857, so both directions are tried at the
    // same places.
    const std::vector<std::array<double, 2>> europe{{2.35, 48.85}, {15.0, 45.0}, {9.5, 60.1}, {21.0, 40.0}};
    // PROJ is given the authority name IAU_2015, while the specifications use IAU, since
    // CrsSpec::from_string refuses the longer name. For pairs on the Moon and Mars the points are
    // in that body's geographic system, because a transformation between bodies is refused.
    return {
        {"4326 to 3857", earth, parsed("EPSG:3857"), "EPSG:4326", "EPSG:3857", earth, europe, kMetres},
        {"WGS 84 WKT to 3395", parsed(kWgs84GeographicWkt), parsed("EPSG:3395"), "EPSG:4326", "EPSG:3395", earth,
         {{-120.0, 60.0}, {151.2, -33.9}, {0.0, 0.0}}, kMetres},
        {"3857 to 4326", parsed("EPSG:3857"), earth, "EPSG:3857", "EPSG:4326", earth, europe, kDegrees},
        {"32633 to 32634", parsed("EPSG:32633"), parsed("EPSG:32634"), "EPSG:32633", "EPSG:32634", earth,
         {{15.0, 45.0}, {18.0, 60.0}, {20.5, 10.0}}, kMetres},
        {"32733 to 4326", parsed("EPSG:32733"), earth, "EPSG:32733", "EPSG:4326", earth,
         {{12.5, -33.25}, {15.0, -0.5}, {20.0, -70.0}}, kDegrees},
        {"2154 to 5070", parsed("EPSG:2154"), parsed("EPSG:5070"), "EPSG:2154", "EPSG:5070", earth,
         {{2.35, 48.85}, {-4.5, 48.4}, {7.75, 48.58}}, kMetres},
        {"5070 to 3857", parsed("EPSG:5070"), parsed("EPSG:3857"), "EPSG:5070", "EPSG:3857", earth,
         {{-96.0, 23.0}, {-122.4, 37.8}, {-71.0, 42.3}}, kMetres},
        {"4326 to 5041", earth, parsed("EPSG:5041"), "EPSG:4326", "EPSG:5041", earth,
         {{45.0, 85.0}, {-135.0, 87.5}, {10.0, 61.0}}, kMetres},
        {"5042 to 32760", parsed("EPSG:5042"), parsed("EPSG:32760"), "EPSG:5042", "EPSG:32760", earth,
         {{170.0, -70.0}, {177.0, -65.0}}, kMetres},
        {"4326 to a custom Lambert", earth, custom_lambert(), "EPSG:4326",
         "+proj=lcc +lat_1=49 +lat_2=44 +lat_0=46.5 +lon_0=3 +x_0=700000 +y_0=6600000 +ellps=WGS84 +type=crs", earth,
         {{2.35, 48.85}, {-4.5, 48.4}, {7.75, 43.7}}, kMetres},
        {"Moon geographic to equirectangular", moon, parsed("IAU:30110"), "IAU_2015:30100", "IAU_2015:30110", moon,
         {{0.0, 0.0}, {-3.6, 26.1}, {90.0, -60.0}}, kMetres},
        {"Moon equirectangular to north polar", parsed("IAU:30115"), parsed("IAU:30130"), "IAU_2015:30115",
         "IAU_2015:30130", moon, {{135.0, 60.0}, {-90.0, 89.0}, {10.0, 45.0}}, kMetres},
        {"Mars sphere to ellipsoid", parsed("IAU:49910"), parsed("IAU:49912"), "IAU_2015:49910", "IAU_2015:49912", mars,
         {{137.4, -4.6}, {-45.0, 70.0}, {10.0, 45.0}}, kMetres},
        {"Mars ellipsoid polar to geographic", parsed("IAU:49937"), parsed("IAU:49902"), "IAU_2015:49937",
         "IAU_2015:49902", mars, {{10.0, -45.0}, {-100.0, -80.0}}, kDegrees},
    };
}

// Longitude, latitude and height in metres. The set takes in the origin, a negative height and a
// point a tenth of a degree from the pole.
const std::vector<std::array<double, 3>> kGeodeticPoints{
    {0.0, 0.0, 0.0}, {15.0, 45.0, 1000.0}, {-122.0, 37.0, -50.0}, {100.0, 89.9, 8000.0}, {-60.0, -44.0, 0.0}};

// PROJ runs once for the whole suite, and the tests share its answers. sources_[i][k] and the
// answer at pairs, i, k both belong to point k of pair i, so the three lists must be filled in the
// same order.
class CrsProjOracle : public ::testing::Test {
protected:
    // Any failure on the way leaves answer_ null, which SetUp then reports for each test.
    static void SetUpTestSuite() {
        pairs_ = new std::vector<OraclePair>(oracle_pairs());
        sources_ = new std::vector<std::vector<Point2>>();
        folder_ = new qv::testing::TempDir("crs-proj");
        nlohmann::json request{{"pairs", nlohmann::json::array()}, {"geocentric", kGeodeticPoints}};
        for (const OraclePair& p : *pairs_) {
            // The engine places the points in the source system; both
            // engines then start from the same coordinates.
            std::vector<Point2> points;
            nlohmann::json listed = nlohmann::json::array();
            for (const auto& [lon, lat] : p.lonlat) {
                // Points are moved from longitude and latitude into the source system first. For
                // 32633 to 32634 this turns {15.0, 45.0} into an easting and northing, and those
                // numbers go to both engines.
                const auto point = transform_point(p.geographic, p.source, lon, lat);
                if (!point) {
                    ADD_FAILURE() << p.label << ": " << point.error().display();
                    return;
                }
                points.push_back(*point);
                listed.push_back({point->x, point->y});
            }
            sources_->push_back(std::move(points));
            request["pairs"].push_back({{"src", p.proj_source}, {"dst", p.proj_target}, {"points", listed}});
        }
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before the script reads it.
        std::ofstream(folder_->file("request.json")) << request.dump();
        // The script takes the request path, then the answer path. Its error output is discarded,
        // so the exit status is what tells success from failure.
        const std::string command = ::qv::testing::build_setting("QUARVEX_PROJ_PYTHON") + " " + ::qv::testing::source_file("tests/native/geo/crs/crs_proj_oracle.py") + " " +
                                    folder_->file("request.json") + " " + folder_->file("answer.json") + " 2>/dev/null";
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(folder_->file("answer.json"));
            answer_ = new nlohmann::json(nlohmann::json::parse(in));
        }
    }
    // This also runs after a setup that stopped early, when some pointers are still null; deleting
    // those does nothing. Resetting them lets the suite start afresh if the tests are repeated in
    // one process.
    static void TearDownTestSuite() {
        delete answer_;
        delete folder_;
        delete sources_;
        delete pairs_;
        answer_ = nullptr;
        folder_ = nullptr;
        sources_ = nullptr;
        pairs_ = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so the tests can dereference
    // answer_ without checking it. Absent references thus count as a failure, not a skip.
    void SetUp() override { ASSERT_TRUE(answer_) << "PROJ could not compute the references (proj-bin, python3-pyproj)"; }

    // googletest creates a new fixture object for each test, so the shared data has to be static
    // to outlast it.
    static inline std::vector<OraclePair>* pairs_ = nullptr;
    static inline std::vector<std::vector<Point2>>* sources_ = nullptr;
    static inline qv::testing::TempDir* folder_ = nullptr;
    static inline nlohmann::json* answer_ = nullptr;
};

TEST_F(CrsProjOracle, TransformPointAgreesWithProj) {
    for (std::size_t i = 0; i < pairs_->size(); ++i) {
        const OraclePair& pair = (*pairs_)[i];
        for (std::size_t k = 0; k < pair.lonlat.size(); ++k) {
            const Point2 from = (*sources_)[i][k];
            const nlohmann::json& want = (*answer_)["pairs"][i][k];
            SCOPED_TRACE(pair.label + " at (" + std::to_string(from.x) + ", " + std::to_string(from.y) + ")");
            // The start is the stored source coordinate, not the longitude and latitude. What is
            // compared is the step from source to target; an error in placing the point would move
            // both engines alike and not show here.
            const auto got = transform_point(pair.source, pair.target, from.x, from.y);
            // A refused transformation ends the test, since there is no value to read, while the
            // coordinate checks below let the remaining points go on.
            ASSERT_TRUE(got) << got.error().display();
            EXPECT_NEAR(got->x, want[0].get<double>(), pair.tolerance);
            EXPECT_NEAR(got->y, want[1].get<double>(), pair.tolerance);
        }
    }
}

TEST_F(CrsProjOracle, GeographicToGeocentricAgreesWithProj) {
    for (std::size_t k = 0; k < kGeodeticPoints.size(); ++k) {
        const auto [lon, lat, h] = kGeodeticPoints[k];
        const nlohmann::json& want = (*answer_)["geocentric"][k];
        SCOPED_TRACE("(" + std::to_string(lon) + ", " + std::to_string(lat) + ", " + std::to_string(h) + ")");
        // EPSG:4978 is the geocentric system, so longitude, latitude and height become x, y and z
        // in metres.
        const auto got = transform_point3(parsed("EPSG:4326"), parsed("EPSG:4978"), lon, lat, h);
        ASSERT_TRUE(got) << got.error().display();
        // Geocentric values reach about 6.4e6 m, where neighbouring doubles lie about 1e-9 m
        // apart. A micrometre therefore leaves room for some thousand rounding steps.
        EXPECT_NEAR(got->x, want[0].get<double>(), 1e-6);
        EXPECT_NEAR(got->y, want[1].get<double>(), 1e-6);
        EXPECT_NEAR(got->z, want[2].get<double>(), 1e-6);
    }
}

}  // namespace
}  // namespace qv::geo::crs

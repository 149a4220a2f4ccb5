// The geodesic solver against GeographicLib's Python port on the three
// bodies' ellipsoids (WGS 84, Mars, the Moon's sphere): random pairs and
// the lines that take their own branch of the method (meridional,
// equatorial, coincident, nearly antipodal), inverse and direct.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "geo/spheroid/geodesic.hpp"
#include "support/temp_dir.hpp"
#include "support/build_settings.hpp"

namespace qv::geo::spheroid {
namespace {

// One body with its equatorial radius in metres, its flattening, and the lines to solve on it. The
// position of a line in its vector is its only identity: the reference answers come back in the
// same order.
struct OracleEllipsoid {
    const char* label;
    double a;
    double f;
    std::vector<std::array<double, 4>> inverse;  // lat1, lon1, lat2, lon2
    std::vector<std::array<double, 4>> direct;   // lat1, lon1, azi1, s12
};

// The lines every ellipsoid is tried on besides the random ones.
std::vector<std::array<double, 4>> special_inverse_cases() {
    // Some rows change branch with the body. The equatorial limit (1 - f)·180° is about 179.40 on
    // WGS 84, so 179 stays on the equator and 179.5 leaves it; on Mars the limit is about 178.94
    // and both leave it; on the sphere it is 180. In the last row 540 and -720.5 reduce to a
    // difference of 179.5.
    return {
        // meridional: same meridian, over a pole, from a pole
        {-30.0, 12.0, 40.0, 12.0},
        {60.0, 0.0, 70.0, 180.0},
        {-90.0, 0.0, 10.0, 33.0},
        {90.0, 0.0, -90.0, 0.0},
        {20.001, 0.0, 20.001, 0.0},
        // equatorial: short, long, beyond (1 - f)·180°, antipodal
        {0.0, 0.0, 0.0, 10.0},
        {0.0, -170.0, 0.0, 170.0},
        {0.0, 0.0, 0.0, 179.0},
        {0.0, 0.0, 0.0, 179.5},
        {0.0, 0.0, 0.0, 180.0},
        // coincident
        {45.0, 45.0, 45.0, 45.0},
        {0.0, 0.0, 0.0, 0.0},
        {-90.0, 10.0, -90.0, 100.0},
        // very short
        {10.0, 20.0, 10.0 + 1e-9, 20.0 + 1e-9},
        {-35.0, 150.0, -35.0000001, 150.0000002},
        // nearly antipodal (astroid start, bisection)
        {48.522876735459, 0.0, -48.52287673545898293, 179.599720456223079643},
        {56.320923501171, 0.0, -56.320923501171, 179.664747671772880215},
        {0.07476, 0.0, -0.07476, 180.0},
        {0.1, 0.0, -0.1, 180.0},
        {1e-12, 0.0, -1e-12, 179.9999},
        {30.0, 0.0, -30.0, 179.9},
        {-5.0, 10.0, 5.0 - 1e-7, -170.0 - 1e-3},
        {0.5, 0.0, -0.49, 179.7},
        {89.9, 0.0, -89.9, 179.99},
        // antimeridian and longitude reduction
        {10.0, 179.5, -10.0, -179.5},
        {10.0, 540.0, 20.0, -720.5},
    };
}

// Distances scale with the body's quarter meridian, so the same row describes the same shape of
// line on the Earth and on the Moon. Two quarters reach about the far side and four go once round.
// The negative distance runs backwards, and the rows from latitude ±90 start at a pole.
std::vector<std::array<double, 4>> special_direct_cases(double quarter_meridian) {
    return {
        {40.0, 10.0, 30.0, 0.0},
        {0.0, 0.0, 90.0, 1000.0},
        {0.0, 179.0, 90.0, 2.0 * quarter_meridian * 1.001},
        {-90.0, 0.0, 30.0, quarter_meridian},
        {90.0, 45.0, 180.0, 0.5 * quarter_meridian},
        {20.0, 0.0, 0.0, 4.0 * quarter_meridian},
        {-10.0, -100.0, -45.0, -5e5},
        {30.0, 0.0, 90.0, 2.0 * quarter_meridian},
        {0.0, 0.0, 180.0, 3.0 * quarter_meridian},
        {45.0, -170.0, 60.0, 1.9 * quarter_meridian},
        {1e-300, 0.0, 1e-300, 1.0},
    };
}

// Puts the fixed cases first and the random ones after them. The seed is fixed, so a given build
// tries the same lines on each run and a failure can be repeated.
OracleEllipsoid build(const char* label, double a, double f, unsigned seed) {
    // The direct cases start empty because they need the quarter meridian computed next.
    OracleEllipsoid e{label, a, f, special_inverse_cases(), {}};
    // The mean of the two semi-axes times pi/2, about 10002 km for WGS 84. This is an
    // approximation, which is enough because it only scales the test distances.
    const double quarter_meridian = a * (1.0 - f / 2.0) * 1.5707963267948966;
    e.direct = special_direct_cases(quarter_meridian);
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> lat(-90.0, 90.0);
    std::uniform_real_distribution<double> lon(-180.0, 180.0);
    std::uniform_real_distribution<double> azimuth(-180.0, 180.0);
    // In quarter meridians: from a little backwards to a little past the far side, which is near
    // 2.
    std::uniform_real_distribution<double> distance(-0.2, 2.2);
    std::uniform_real_distribution<double> offset(-0.6, 0.6);
    for (int i = 0; i < 300; ++i) {
        // The elements of a braced list are evaluated from left to right, so the order of the
        // random draws is defined. As arguments of a function call they would not be.
        e.inverse.push_back({lat(random), lon(random), lat(random), lon(random)});
        e.direct.push_back({lat(random), lon(random), azimuth(random), distance(random) * quarter_meridian});
    }
    // Random nearly antipodal pairs.
    for (int i = 0; i < 100; ++i) {
        // Both values are used twice: the antipode of (lat1, lon1) is (-lat1, lon1 + 180), and the
        // offsets move the end up to 0.6 degrees away from it in each coordinate. The longitude
        // may pass 180, which leaves its reduction to the solver.
        const double lat1 = lat(random);
        const double lon1 = lon(random);
        e.inverse.push_back({lat1, lon1, -lat1 + offset(random), lon1 + 180.0 + offset(random)});
    }
    return e;
}

// The difference of two angles in degrees, reduced so that 180 and -180
// are the same direction.
double angle_difference(double a, double b) {
    // std::remainder gives the nearest representative in [-180, 180]: 180 against -180 gives 0,
    // and 179.5 against -179.5 gives 1, not 359.
    const double d = std::remainder(a - b, 360.0);
    return std::abs(d);
}

// Shares one set of lines and one set of reference answers between the inverse and the direct
// test, because starting the external interpreter for each test would be wasteful. The tests only
// read this state.
class GeodesicOracle : public ::testing::Test {
protected:
    // Runs once, before the first test: it builds the lines, writes them as JSON, lets the Python
    // script solve them, and reads its answers back. Both solvers thus get the same inputs.
    static void SetUpTestSuite() {
        ellipsoids_ = new std::vector<OracleEllipsoid>{
            build("WGS84", 6378137.0, 1.0 / 298.257223563, 1),
            build("Mars", 3396190.0, 0.00588600755552545, 2),
            build("Moon", 1737400.0, 0.0, 3),
        };
        folder_ = new qv::testing::TempDir("geo-geodesic");
        nlohmann::json request{{"ellipsoids", nlohmann::json::array()}};
        for (const OracleEllipsoid& e : *ellipsoids_) {
            request["ellipsoids"].push_back({{"a", e.a}, {"f", e.f}, {"inverse", e.inverse}, {"direct", e.direct}});
        }
        // The stream is a temporary, closed at the end of this statement. The file is therefore
        // complete before the script opens it.
        std::ofstream(folder_->file("request.json")) << request.dump();
        const std::string command = ::qv::testing::build_setting("QUARVEX_GEOGRAPHICLIB_PYTHON") + " " + ::qv::testing::source_file("tests/native/geo/spheroid/geodesic_oracle.py") + " " +
                                    folder_->file("request.json") + " " + folder_->file("answer.json") +
                                    " 2>/dev/null";
        // On failure answer_ simply stays null, and SetUp turns that into a readable failure. The
        // script's error output is discarded, so its exit status is the only signal.
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(folder_->file("answer.json"));
            answer_ = new nlohmann::json(nlohmann::json::parse(in));
        }
    }
    static void TearDownTestSuite() {
        delete answer_;
        delete folder_;
        delete ellipsoids_;
        // Resetting the pointers matters when the suite is repeated in one process: a stale
        // answer_ would get past the check in SetUp if the script failed the second time.
        answer_ = nullptr;
        folder_ = nullptr;
        ellipsoids_ = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests may dereference
        // answer_ without checking it.
        ASSERT_TRUE(answer_) << "GeographicLib could not compute the references (python3-geographiclib)";
    }

    // The suite owns these three objects through raw pointers; they exist only between
    // SetUpTestSuite and TearDownTestSuite.
    static inline std::vector<OracleEllipsoid>* ellipsoids_ = nullptr;
    static inline qv::testing::TempDir* folder_ = nullptr;
    static inline nlohmann::json* answer_ = nullptr;
};

std::string describe(const char* label, const std::array<double, 4>& c) {
    char text[200];
    // Seventeen significant digits identify a double exactly, so a failing line can be copied from
    // the trace and solved again.
    std::snprintf(text, sizeof text, "%s (%.17g, %.17g, %.17g, %.17g)", label, c[0], c[1], c[2], c[3]);
    return text;
}

// Solves each line with the library and compares it with the reference: lengths to 1e-6 m, angles
// to 1e-9 degrees, and the area with a mostly relative limit.
TEST_F(GeodesicOracle, InverseWithinAMicrometreANanodegreeAndANanopartOfTheArea) {
    double worst_s12 = 0.0, worst_angle = 0.0, worst_area = 0.0;
    for (std::size_t i = 0; i < ellipsoids_->size(); ++i) {
        const OracleEllipsoid& e = (*ellipsoids_)[i];
        const Geodesic solver(e.a, e.f);
        const auto& answers = (*answer_)[i]["inverse"];
        // Lines and answers are paired by index, so a different count would compare unrelated
        // lines or read past the end.
        ASSERT_EQ(answers.size(), e.inverse.size());
        for (std::size_t k = 0; k < e.inverse.size(); ++k) {
            const auto& c = e.inverse[k];
            const auto& want = answers[k];
            // Adds the body and the four coordinates to any failure in this pass of the loop.
            SCOPED_TRACE(describe(e.label, c));
            const GeodesicInverse got = solver.inverse(c[0], c[1], c[2], c[3]);
            const double s12 = want["s12"].get<double>();
            const double area = want["S12"].get<double>();
            EXPECT_NEAR(got.s12, s12, 1e-6);
            // Azimuths go through angle_difference because 180 and -180 are the same course; the
            // lengths and a12 are compared directly.
            EXPECT_LE(angle_difference(got.azi1, want["azi1"].get<double>()), 1e-9) << got.azi1;
            EXPECT_LE(angle_difference(got.azi2, want["azi2"].get<double>()), 1e-9) << got.azi2;
            EXPECT_NEAR(got.a12, want["a12"].get<double>(), 1e-9);
            // Relative, down to a square centimetre: the area is c2·α12 plus
            // a correction, and c2 (4e13 m² on the Earth) times the
            // rounding of α12 is of that order for the shortest lines.
            EXPECT_LE(std::abs(got.S12 - area), 1e-9 * std::abs(area) + 1e-4) << got.S12 << " vs " << area;
            // A distance of -0.0 would pass the comparison above, so the sign bit is checked
            // separately.
            EXPECT_FALSE(std::signbit(got.s12));
            worst_s12 = std::max(worst_s12, std::abs(got.s12 - s12));
            worst_angle = std::max({worst_angle, angle_difference(got.azi1, want["azi1"].get<double>()),
                                    angle_difference(got.azi2, want["azi2"].get<double>())});
            // Tiny areas are left out of the printed figure, as dividing by a value near zero
            // would drown the meaningful ones. They are still held to the limit above.
            if (std::abs(area) > 1e6) worst_area = std::max(worst_area, std::abs(got.S12 - area) / std::abs(area));
        }
    }
    std::printf("inverse: worst s12 %.3g m, azimuth %.3g deg, relative S12 (above 1 km²) %.3g\n", worst_s12, worst_angle,
                worst_area);
}

TEST_F(GeodesicOracle, DirectWithinANanodegree) {
    double worst = 0.0;
    for (std::size_t i = 0; i < ellipsoids_->size(); ++i) {
        const OracleEllipsoid& e = (*ellipsoids_)[i];
        const Geodesic solver(e.a, e.f);
        const auto& answers = (*answer_)[i]["direct"];
        ASSERT_EQ(answers.size(), e.direct.size());
        for (std::size_t k = 0; k < e.direct.size(); ++k) {
            const auto& c = e.direct[k];
            const auto& want = answers[k];
            SCOPED_TRACE(describe(e.label, c));
            const GeodesicDirect got = solver.direct(c[0], c[1], c[2], c[3]);
            // Longitude and azimuth are compared as directions. The arc length a12 is compared as
            // it stands, so a whole turn too many or too few counts as an error.
            const double errors[] = {
                std::abs(got.lat2 - want["lat2"].get<double>()),
                angle_difference(got.lon2, want["lon2"].get<double>()),
                angle_difference(got.azi2, want["azi2"].get<double>()),
                std::abs(got.a12 - want["a12"].get<double>()),
            };
            for (const double error : errors) {
                EXPECT_LE(error, 1e-9);
                worst = std::max(worst, error);
            }
            // The end longitude has one form only, in the half-open range (-180, 180]. The modular
            // comparison above would not notice -180 in place of 180.
            EXPECT_GT(got.lon2, -180.0);
            EXPECT_LE(got.lon2, 180.0);
        }
    }
    std::printf("direct: worst %.3g deg\n", worst);
}

}  // namespace
}  // namespace qv::geo::spheroid

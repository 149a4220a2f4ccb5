// The summit's ECEF point against PROJ's EPSG:4979 -> EPSG:4978 conversion
// of the same geodetic point, and the refusal of a non-finite height.
#include "geo/summit/everest_summit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include "support/build_settings.hpp"

namespace qv::geo::summit {
namespace {

// PROJ's geocentric point of (lat, lon, h) on WGS 84, or nothing when the
// system Python cannot give it.
std::optional<foundation::math::DVec3> proj_ecef(double lat, double lon, double h) {
    char script[512];
    std::snprintf(script, sizeof script,
                  "from pyproj import Transformer; "
                  "t = Transformer.from_crs('EPSG:4979', 'EPSG:4978'); "
                  "print(*(repr(v) for v in t.transform(%.17g, %.17g, %.17g)))",
                  lat, lon, h);
    const std::string command = ::qv::testing::build_setting("QUARVEX_PROJ_PYTHON") + " -c \"" + script + "\" 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    if (pclose(pipe) != 0 || !read) return std::nullopt;
    foundation::math::DVec3 point{};
    std::istringstream in(line);
    if (!(in >> point[0] >> point[1] >> point[2])) return std::nullopt;
    return point;
}

double engine_summit_undulation() {
    auto undulation = summit_geoid_undulation();
    EXPECT_TRUE(undulation.ok()) << undulation.error().display();
    return undulation.ok() ? *undulation : 0.0;
}

TEST(EverestSummit, UndulationIsTheDegree120Egm96Geoid) {
    // PROJ's egm96_15 grid gives -28.866 m at the summit; the degree-120
    // synthesis leaves out the finer terms, worth a few metres in the Himalaya.
    EXPECT_NEAR(engine_summit_undulation(), -28.866, 5.0);
}

TEST(EverestSummit, MatchesProjWithinAMillimetre) {
    for (const double undulation : {engine_summit_undulation(), -30.0, 0.0}) {
        const double h = kSummitOrthometricHeightM + undulation;
        const auto expected = proj_ecef(kSummitLatitudeDeg, kSummitLongitudeDeg, h);
        ASSERT_TRUE(expected.has_value()) << "pyproj is needed for this test";
        auto summit = everest_summit_ecef(undulation);
        ASSERT_TRUE(summit.ok()) << summit.error().display();
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR((*summit)[axis], (*expected)[axis], 1e-3) << axis;
    }
}

TEST(EverestSummit, SitsAboutFivePointSixMillionMetresAlongY) {
    auto summit = everest_summit_ecef(engine_summit_undulation());
    ASSERT_TRUE(summit.ok());
    EXPECT_GT((*summit)[1], 5.6e6);
    EXPECT_LT((*summit)[1], 5.7e6);
    // Where binary32 positions are half a metre apart.
    const float y = static_cast<float>((*summit)[1]);
    EXPECT_EQ(std::nextafter(y, 1e9f) - y, 0.5f);
}

TEST(EverestSummit, RefusesANonFiniteHeight) {
    auto summit = everest_summit_ecef(std::numeric_limits<double>::quiet_NaN());
    ASSERT_FALSE(summit.ok());
    EXPECT_EQ(summit.error().display(),
              "Render error: Everest ECEF conversion failed: projection domain error: geodetic input out of range: "
              "lon=86.925, lat=27.9881, h=NaN");
}

}  // namespace
}  // namespace qv::geo::summit

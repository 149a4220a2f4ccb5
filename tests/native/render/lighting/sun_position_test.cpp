/*
 * Checks the text, the daylight test and the direction vectors computed from a sun's azimuth and
 * elevation in degrees. Each case builds a SunPosition directly from two angles, so no date or
 * place is involved. Expected vectors are compared exactly, which fixes the rounding as well as
 * the axes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/lighting/sun_position.hpp"

namespace qv::render::lighting {
namespace {

TEST(SunPosition, ReprShowsTwoDecimalsAndDegreeSigns) {
    EXPECT_EQ((SunPosition{180.0, 45.5}).repr(), "SunPosition(azimuth=180.00\u00b0, elevation=45.50\u00b0)");
    // Rounding happens only in the text: 359.996 shows as 360.00 without wrapping to 0, and -0.004
    // keeps its minus sign.
    EXPECT_EQ((SunPosition{359.996, -0.004}).repr(), "SunPosition(azimuth=360.00\u00b0, elevation=-0.00\u00b0)");
}

TEST(SunPosition, DaytimeStartsAboveTheHorizon) {
    EXPECT_FALSE((SunPosition{90.0, 0.0}).is_daytime());
    EXPECT_FALSE((SunPosition{90.0, -0.0}).is_daytime());
    EXPECT_FALSE((SunPosition{90.0, -5.0}).is_daytime());
    // The comparison is strict, so exactly zero is not day but the smallest step above it is.
    EXPECT_TRUE((SunPosition{90.0, 1e-12}).is_daytime());
}

struct DirectionCase {
    double azimuth;
    double elevation;
    std::array<float, 3> direction;        // Y up, north -Z
    std::array<float, 3> scene_direction;  // north +Z, east +X
};

// In each row the scene direction is the other one with x and z negated. The tiny values such as
// 6.123234e-17 are the double-precision cosine of 90 degrees, kept and not snapped to zero.
TEST(SunPosition, DirectionsInBothConventionsRoundedToSinglePrecision) {
    const DirectionCase cases[] = {
        {0.0, 0.0, {-0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}},
        {90.0, 0.0, {-1.0f, 0.0f, -6.123234e-17f}, {1.0f, 0.0f, 6.123234e-17f}},
        {180.0, 90.0, {-7.498799e-33f, 1.0f, 6.123234e-17f}, {7.498799e-33f, 1.0f, -6.123234e-17f}},
        // sin 45 degrees is 0.7071067811865475 in double precision and
        // 0.70710677 once rounded to single.
        {45.0, 0.0, {-0.70710677f, 0.0f, -0.70710677f}, {0.70710677f, 0.0f, 0.70710677f}},
        {270.0, 30.0, {0.8660254f, 0.5f, 1.5908629e-16f}, {-0.8660254f, 0.5f, -1.5908629e-16f}},
    };
    for (const auto& c : cases) {
        const SunPosition sun{c.azimuth, c.elevation};
        EXPECT_EQ(sun.to_direction(), c.direction) << c.azimuth << " " << c.elevation;
        EXPECT_EQ(sun.to_scene_direction(), c.scene_direction) << c.azimuth << " " << c.elevation;
    }
    EXPECT_NE(static_cast<double>(SunPosition{45.0, 0.0}.to_scene_direction()[0]), std::sin(std::acos(-1.0) / 4.0));
}

}  // namespace
}  // namespace qv::render::lighting

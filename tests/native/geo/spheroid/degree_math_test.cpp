// The angle arithmetic that keeps exact angles exact.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geo/spheroid/degree_math.hpp"

namespace qv::geo::spheroid {
namespace {

// Exact equality is the point: std::cos of the double nearest to pi/2 is about 6e-17, not 0.
// Reducing in degrees first avoids that, as -810 is two full turns plus -90 and gives a sine of
// exactly -1.
TEST(DegreeMath, SineAndCosineOfQuarterTurnsAreExact) {
    EXPECT_EQ(sincos_degrees(90.0).cos, 0.0);
    EXPECT_EQ(sincos_degrees(-810.0).sin, -1.0);
    const SinCos half_turn = sincos_degrees(180.0);
    EXPECT_EQ(half_turn.cos, -1.0);
    EXPECT_EQ(half_turn.sin, 0.0);
    // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign of a zero needs signbit. It tells 180
    // (+0) from -180 (-0).
    EXPECT_FALSE(std::signbit(half_turn.sin));
    EXPECT_TRUE(std::signbit(sincos_degrees(-180.0).sin));
    EXPECT_FALSE(std::signbit(sincos_degrees(-90.0).cos));
    EXPECT_TRUE(std::isnan(sincos_degrees(std::numeric_limits<double>::infinity()).sin));
}

TEST(DegreeMath, ArctangentOfTheAxesIsExact) {
    EXPECT_EQ(atan2_degrees(1.0, 0.0), 90.0);
    EXPECT_EQ(atan2_degrees(-1.0, 0.0), -90.0);
    EXPECT_EQ(atan2_degrees(0.0, -1.0), 180.0);
    // The sign of a zero y picks the side of the cut: +0 gives 180 and -0 gives -180.
    EXPECT_EQ(atan2_degrees(-0.0, -1.0), -180.0);
    EXPECT_EQ(atan2_degrees(1.0, 1.0), 45.0);
    EXPECT_NEAR(atan2_degrees(-1.0, -std::sqrt(3.0)), -150.0, 1e-13);
}

// Normalising gives -180 as 180, so one direction has one value; 725 loses two turns and becomes
// 5. Rounding flushes a tiny angle to zero but keeps its sign, and a latitude past the pole
// becomes NaN instead of being clamped.
TEST(DegreeMath, NormaliseAndRound) {
    EXPECT_EQ(normalise_degrees(-180.0), 180.0);
    EXPECT_EQ(normalise_degrees(540.0), 180.0);
    EXPECT_EQ(normalise_degrees(-190.0), 170.0);
    EXPECT_EQ(normalise_degrees(725.0), 5.0);
    EXPECT_EQ(round_small_angle(1e-200), 0.0);
    EXPECT_TRUE(std::signbit(round_small_angle(-1e-200)));
    EXPECT_EQ(round_small_angle(0.25), 0.25);
    EXPECT_TRUE(std::isnan(fix_latitude(90.5)));
    EXPECT_EQ(fix_latitude(-90.0), -90.0);
}

TEST(DegreeMath, LongitudeDifferenceKeepsItsRoundingError) {
    // 0.1 + 0.2 is not 0.3 in binary; the error term says by how much.
    const ExactSum d = longitude_difference(-0.1, 0.2);
    EXPECT_EQ(d.sum, 0.1 + 0.2);
    EXPECT_NE(d.error, 0.0);
    // The sum and its error together hold the exact result, which the wider type makes visible.
    EXPECT_EQ(static_cast<long double>(d.sum) + d.error, static_cast<long double>(0.1) + static_cast<long double>(0.2));
    // Reduced into [-180, 180].
    EXPECT_EQ(longitude_difference(170.0, -170.0).sum, 20.0);
    // The raw difference 340 is reduced by one turn to -20, the short way west.
    EXPECT_EQ(longitude_difference(-170.0, 170.0).sum, -20.0);
    // Exactly opposite meridians: the sign follows the raw difference.
    EXPECT_EQ(longitude_difference(0.0, 180.0).sum, 180.0);
    EXPECT_EQ(longitude_difference(0.0, -180.0).sum, -180.0);
    EXPECT_EQ(longitude_difference(10.0, 370.0).sum, 0.0);
}

}  // namespace
}  // namespace qv::geo::spheroid

/*
 * Checks the view matrices built by look_at and look_along, by exact entries where the arithmetic
 * is exact and by transformed points where it rounds. look_at takes a target point, look_along a
 * direction. Both accept a last argument that makes a vector a unit vector, and the later tests
 * depend on how that step rounds or treats zero.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "foundation/math/look_at.hpp"

namespace qv::foundation::math {
namespace {

std::uint32_t view_bits(float v) { return std::bit_cast<std::uint32_t>(v); }

Vec3 to_view_space(const Mat4& m, Vec3 p) {
    const Vec4 r = m * Vec4{p.x, p.y, p.z, 1.0f};
    return {r.x, r.y, r.z};
}

TEST(MathLookAt, FromPlusZTowardsTheOriginIsATranslationByMinusFive) {
    const Mat4 view = look_at(Vec3{0, 0, 5}, Vec3{0, 0, 0}, Vec3{0, 1, 0});
    EXPECT_EQ(view, Mat4::from_rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -5}, {0, 0, 0, 1}));
}

TEST(MathLookAt, RightHandedTheTargetAheadOnMinusZAndUpOnPlusY) {
    const Vec3 eye{3, 4, 5}, target{-1, 0.5f, 2}, up{0, 1, 0};
    const Mat4 view = look_at(eye, target, up);
    // target - eye is (-4, -3.5, -3), so the target must land about 6.103 ahead, at z = -6.103.
    const float distance = length(target - eye);
    const Vec3 ahead = to_view_space(view, target);
    EXPECT_NEAR(ahead.x, 0.0f, 1e-5f);
    EXPECT_NEAR(ahead.y, 0.0f, 1e-5f);
    EXPECT_NEAR(ahead.z, -distance, 1e-5f);
    EXPECT_GT(to_view_space(view, eye + up).y, 0.0f);
    // The right axis is forward x up: a point to the right lands on +x.
    const Vec3 right = cross(target - eye, up);
    EXPECT_GT(to_view_space(view, eye + right).x, 0.0f);
    // Rows s, u and -f form a right-handed frame: s x u = -f.
    const Vec3 s{view.at(0, 0), view.at(0, 1), view.at(0, 2)};
    const Vec3 u{view.at(1, 0), view.at(1, 1), view.at(1, 2)};
    const Vec3 back{view.at(2, 0), view.at(2, 1), view.at(2, 2)};
    const Vec3 su = cross(s, u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(su[i], back[i], 1e-6f) << i;
}

TEST(MathLookAt, TheUnitStepIsTheCallersAndKeepsItsBits) {
    // Along (3, 4, 5) the division and the reciprocal product round the z
    // component apart (0.70710677 against 0.7071068).
    const Vec3 forward{3, 4, 5}, up{0, 1, 0}, eye{0, 0, 0};
    const Mat4 reciprocal = look_along(eye, forward, up);
    const Mat4 divided = look_along(eye, forward, up, UnitByDivision{});
    EXPECT_EQ(view_bits(reciprocal.at(2, 2)), view_bits(-normalize(forward).z));
    EXPECT_EQ(view_bits(divided.at(2, 2)), view_bits(-normalize_by_division(forward).z));
    EXPECT_NE(view_bits(reciprocal.at(2, 2)), view_bits(divided.at(2, 2)));
    // The target minus the eye is exactly (3, 4, 5), so both calls start from the same direction.
    EXPECT_EQ(look_at(Vec3{1, 2, 3}, Vec3{4, 6, 8}, up, UnitByDivision{}),
              look_along(Vec3{1, 2, 3}, forward, up, UnitByDivision{}));
}

TEST(MathLookAt, AnUndefinedLineOfSightIsNaNOrKeptAsZero) {
    const Vec3 p{1, 2, 3}, up{0, 1, 0};
    // p - p is zero, and dividing it by its own length gives 0/0, which is NaN.
    EXPECT_TRUE(std::isnan(look_at(p, p, up, UnitByDivision{}).at(2, 2)));
    // A zero direction that is kept makes the cross products zero too, so the upper three rows
    // vanish along with their translation.
    const Mat4 kept = look_at(p, p, up, UnitByDivisionOrKeep{});
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(kept.at(r, c), 0.0f) << r << "," << c;
    EXPECT_EQ(kept.at(3, 3), 1.0f);
}

TEST(MathLookAt, DoublePrecisionWithTheCallersUnit) {
    // Adding each component to +0 turns a -0 into +0.
    const auto unit = [](DVec3 v) { return DVec3{0, 0, 0} + normalize(v); };
    const DMat4 view = look_along(DVec3{0, 0, 5}, DVec3{0, 0, -2}, DVec3{0, 1, 0}, unit);
    EXPECT_EQ(view, DMat4::from_rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -5}, {0, 0, 0, 1}));
    EXPECT_FALSE(std::signbit(view.at(0, 1)));
    // With the default unit step, the y of forward x up is (-1)·0 - 0·0 = -0. The matrix
    // comparison above cannot see this because -0 == +0, hence the sign-bit checks.
    EXPECT_TRUE(std::signbit(look_along(DVec3{0, 0, 5}, DVec3{0, 0, -2}, DVec3{0, 1, 0}).at(0, 1)));
}

}  // namespace
}  // namespace qv::foundation::math

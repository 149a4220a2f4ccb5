// Placement transforms: the axis rotations' handedness, the order of the
// translation-rotation-scale composition and the object look-at frame.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/model_transform.hpp"

namespace qv::foundation::math {
namespace {

void expect_near(const Mat4& a, const Mat4& b, float tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.at(r, c), b.at(r, c), tolerance) << r << "," << c;
}

struct QuarterTurn {
    Mat4 (*rotation)(float);
    Vec4 from, to;
};

// A positive quarter turn takes y to z about x, z to x about y, x to y
// about z.
TEST(ModelTransform, RotationsAreRightHanded) {
    for (const QuarterTurn& t : {QuarterTurn{rotation_x_degrees, {0, 1, 0, 1}, {0, 0, 1, 1}},
                                 QuarterTurn{rotation_y_degrees, {0, 0, 1, 1}, {1, 0, 0, 1}},
                                 QuarterTurn{rotation_z_degrees, {1, 0, 0, 1}, {0, 1, 0, 1}}}) {
        const Vec4 turned = t.rotation(90.0f) * t.from;
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(turned[k], t.to[k], 1e-6f) << k;
    }
}

TEST(ModelTransform, ComposeTrsRotatesAboutXThenYThenZ) {
    const Vec3 t{1, -2, 3}, r{20, -35, 110}, s{2, 0.5f, -1};
    const Mat4 expected = translation_matrix(t) * rotation_z_degrees(r.z) * rotation_y_degrees(r.y) *
                          rotation_x_degrees(r.x) * scale_matrix(s);
    expect_near(compose_trs(t, r, s), expected, 2e-6f);
    const Mat4 other_order = rotation_x_degrees(90) * rotation_z_degrees(90);
    EXPECT_GT(std::fabs(compose_trs({}, {90, 0, 90}, {1, 1, 1}).at(0, 1) - other_order.at(0, 1)), 0.5f);
}

TEST(ModelTransform, ObjectLookAtPointsLocalMinusZAtTheTarget) {
    expect_near(object_look_at({0, 0, 0}, {0, 0, -5}, {0, 1, 0}), Mat4::identity(), 0.0f);
    const Mat4 m = object_look_at({1, 2, 3}, {1, 2, 13}, {0, 1, 0});
    const Vec4 forward = m * Vec4{0, 0, -1, 0}, origin = m * Vec4{0, 0, 0, 1};
    EXPECT_EQ(forward, (Vec4{0, 0, 1, 0}));
    EXPECT_EQ(origin, (Vec4{1, 2, 3, 1}));
    // The placement is the inverse of a camera's view from the same spot.
    const Vec4 up = m * Vec4{0, 1, 0, 0};
    EXPECT_EQ(up, (Vec4{0, 1, 0, 0}));
    EXPECT_TRUE(std::isnan(object_look_at({1, 1, 1}, {1, 1, 1}, {0, 1, 0}).at(0, 0)));
}

}  // namespace
}  // namespace qv::foundation::math

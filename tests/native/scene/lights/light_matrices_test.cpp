// The host matrix arithmetic: inverses undo the camera matrices, the view
// matrix puts the eye at the origin looking down -z, and the projection
// maps the near and far planes to depth 0 and 1.
#include "scene/lights/light_matrices.hpp"

#include <gtest/gtest.h>

namespace qv::scene::lights::light_matrices_test {
namespace {

void expect_near(const Vec4& got, const Vec4& want, float tolerance) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

TEST(LightMatricesTest, ViewAndProjectionPlaceTheKnownPoints) {
    const Mat4 view = look_at_any_up({0, 10, 0}, {0, 0, 0}, {0, 0, -1});
    expect_near(transform(view, {0, 10, 0, 1}), {0, 0, 0, 1}, 1e-6f);
    expect_near(transform(view, {0, 0, 0, 1}), {0, 0, -10, 1}, 1e-5f);
    // Up on the screen is -z in the world.
    expect_near(transform(view, {0, 10, -1, 1}), {0, 1, 0, 1}, 1e-6f);

    const Mat4 proj = perspective(1.0f, 1.0f, 0.5f, 50.0f);
    for (auto [z, depth] : {std::pair{-0.5f, 0.0f}, {-50.0f, 1.0f}}) {
        const Vec4 clip = transform(proj, {0, 0, z, 1});
        EXPECT_NEAR(clip[2] / clip[3], depth, 1e-6f) << z;
    }
}

TEST(LightMatricesTest, InverseUndoesTheCamera) {
    const Mat4 view_proj = multiply(perspective(0.9f, 1.5f, 0.1f, 100.0f), look_at_any_up({3, 4, 5}, {0, 0, 0}, {0, 1, 0}));
    const auto inv = foundation::math::inverse_pivoted(view_proj);
    ASSERT_TRUE(inv.has_value());
    const Vec4 world{1, -2, 0.5f, 1};
    const Vec4 clip = transform(view_proj, world);
    const Vec4 ndc{clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3], 1};
    const Vec4 back = transform(*inv, ndc);
    expect_near({back[0] / back[3], back[1] / back[3], back[2] / back[3], 1}, world, 1e-4f);

    Mat4 singular = kIdentity;
    singular[10] = 0;
    EXPECT_FALSE(foundation::math::inverse_pivoted(singular).has_value());
}

}  // namespace
}  // namespace qv::scene::lights::light_matrices_test

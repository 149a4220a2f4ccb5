// What a light sees its shadow map through: a spot light's axis lands in
// the middle of the map, its cone edge on the map's edge, its range on the
// far plane; a point light looks down.
#include "scene/lights/shadow_matrices.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::scene::lights::shadow_matrices_test {
namespace {

Vec3 project(const Mat4& m, const Vec3& p) {
    const Vec4 clip = transform(m, {p[0], p[1], p[2], 1});
    return {clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3]};
}

TEST(ShadowMatricesTest, SpotLightLooksAlongItsConeToItsRange) {
    // Outer cone 60 degrees: the edge leaves the axis at 30 degrees.
    const PointSpotLight spot = make_spot_light({1, 8, 2}, {0, -1, 0}, {1, 1, 1}, 1, 10, 30, 60, 1);
    const Mat4 m = light_view_projection(spot);
    const Vec3 axis = project(m, {1, 3, 2});
    EXPECT_NEAR(axis[0], 0, 1e-5f);
    EXPECT_NEAR(axis[1], 0, 1e-5f);
    EXPECT_NEAR(project(m, {1, -2, 2})[2], 1.0f, 1e-5f);  // at the range
    const float edge = 5 * std::tan(30 * kRadiansPerDegree);
    const Vec3 on_edge = project(m, {1 + edge, 3, 2});
    EXPECT_NEAR(std::fabs(on_edge[0]) + std::fabs(on_edge[1]), 1.0f, 1e-4f);
}

TEST(ShadowMatricesTest, PointLightLooksDownAndDegenerateConesStayFinite) {
    const PointSpotLight point = make_point_light({0, 4, 0}, {1, 1, 1}, 1, 10);
    const Vec3 below = project(light_view_projection(point), {0, 0, 0});
    EXPECT_NEAR(below[0], 0, 1e-5f);
    EXPECT_NEAR(below[1], 0, 1e-5f);
    EXPECT_GT(below[2], 0.0f);
    EXPECT_LT(below[2], 1.0f);

    for (float outer : {0.0f, 400.0f}) {
        const Mat4 m = light_view_projection(make_spot_light({}, {0, 0, -1}, {1, 1, 1}, 1, 0, 0, outer, 1));
        for (float v : m) EXPECT_TRUE(std::isfinite(v)) << outer;
    }
}

}  // namespace
}  // namespace qv::scene::lights::shadow_matrices_test

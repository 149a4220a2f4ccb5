// The mirrored camera: it sees every point where the real camera sees the
// point's mirror image, flipped left to right, for level, tilted and
// upright planes, and for a camera looking straight down at a level plane.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "render/camera/projection.hpp"
#include "render/camera/view.hpp"
#include "render/planar_reflection/mirror_camera.hpp"

namespace qv::render::planar_reflection {
namespace {

// Builds real views with anchored_view(), hands each to mirrored_camera() with a plane, and checks
// the result against the same view applied to points mirrored beforehand. transform() serves both
// sides of that comparison: it takes the point with w = 1 and drops the fourth row, so it suits
// view matrices but not projections. The later tests cover aim_reflection(), which reads the plane
// already held in the uniform block, and the planes and views that are refused.
std::array<float, 3> transform(const render::camera::Mat4& m, const Vec3& p) {
    std::array<float, 3> out{};
    for (int r = 0; r < 3; ++r) out[r] = m.at(r, 0) * p[0] + m.at(r, 1) * p[1] + m.at(r, 2) * p[2] + m.at(r, 3);
    return out;
}

// A plane (a, b, c, d) holds the points where ax + by + cz + d = 0, and its normal need not have
// unit length: {0, 2, 0, -2} is the level y = 1, and {1, 0, 0, 3} is the upright x = -3.
struct Case {
    const char* what;
    render::camera::DVec3 eye, target, up;
    Vec4 plane;
};

// The camera looking straight down takes -z as its up direction, because +y would be parallel to
// its line of sight and leave the sideways axis undefined.
const Case kCases[] = {
    {"level plane, camera looking down at it", {0, 5, 0}, {0, 0, 0}, {0, 0, -1}, {0, 1, 0, 0}},
    {"level plane, oblique camera", {3, 2, 6}, {0, 0, 0}, {0, 1, 0}, {0, 1, 0, 0}},
    {"raised level plane, unnormalised", {1, 4, 8}, {0, 1, 0}, {0, 1, 0}, {0, 2, 0, -2}},
    {"upright mirror", {0, 1, 5}, {-3, 1, 0}, {0, 1, 0}, {1, 0, 0, 3}},
    {"tilted plane", {2, 3, 7}, {0, 0, 0}, {0, 1, 0}, {0.3f, 0.9f, 0.2f, 0.5f}},
};

TEST(MirroredCamera, SeesEachPointWhereTheRealCameraSeesItsMirrorImage) {
    const Vec3 points[] = {{0, 0.5f, 0}, {1, 2, -1}, {-2, 0.3f, 1.5f}, {0.5f, 1, -4}};
    for (const Case& c : kCases) {
        auto view = render::camera::anchored_view(c.eye, c.target, c.up);
        ASSERT_TRUE(view.ok()) << c.what;
        auto mirrored = mirrored_camera(*view, c.plane);
        ASSERT_TRUE(mirrored.ok()) << c.what << ": " << mirrored.error().message();
        for (float v : mirrored->view.m) ASSERT_TRUE(std::isfinite(v)) << c.what;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(mirrored->eye[i], c.eye[i], 1e-4) << c.what;
        // For the raised plane y = 1 the eye (1, 4, 8) has its image at (1, -2, 8).
        const Vec3 eye_image = mirror_point(c.plane, mirrored->eye);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(mirrored->mirrored_eye[i], eye_image[i], 1e-4) << c.what;
        for (const Vec3& q : points) {
            const auto seen = transform(mirrored->view, q);
            const auto real = transform(*view, mirror_point(c.plane, q));
            // Mirroring in a plane reverses handedness, and negating x reverses it again, so
            // triangles keep their winding in the mirrored view.
            EXPECT_NEAR(seen[0], -real[0], 1e-4) << c.what;
            EXPECT_NEAR(seen[1], real[1], 1e-4) << c.what;
            EXPECT_NEAR(seen[2], real[2], 1e-4) << c.what;
        }
    }
}

TEST(MirroredCamera, AimingFillsViewProjectionAndTheRealEye) {
    PlanarReflectionUniforms u;
    ASSERT_TRUE(set_reflection_plane(u, {0, 1, 0}, {0, 0, 0}, {10, 10, 0}).ok());
    auto view = render::camera::anchored_view({3, 2, 3}, {0, 0, 0}, {0, 1, 0});
    auto projection = render::camera::checked_perspective(45.0f, 1.5f, 0.1f, 100.0f);
    ASSERT_TRUE(view.ok() && projection.ok());
    ASSERT_TRUE(aim_reflection(u, *view, *projection).ok());
    EXPECT_EQ(u.reflection_projection.m, projection->m);
    EXPECT_NEAR(u.camera_position[0], 3.0f, 1e-5f);
    EXPECT_NEAR(u.camera_position[1], 2.0f, 1e-5f);
    EXPECT_NEAR(u.camera_position[2], 3.0f, 1e-5f);
    EXPECT_EQ(u.camera_position[3], 1.0f);
    // The mirrored eye (3, -2, 3) is the mirrored view's origin.
    const auto eye_in_view = transform(u.reflection_view, {3, -2, 3});
    for (float v : eye_in_view) EXPECT_NEAR(v, 0.0f, 1e-5f);
}

TEST(MirroredCamera, RefusesWhatNamesNoCameraOrPlane) {
    auto view = render::camera::anchored_view({0, 2, 5}, {0, 0, 0}, {0, 1, 0});
    ASSERT_TRUE(view.ok());
    render::camera::Mat4 broken = *view;
    // Element (0, 3) belongs to the translation, so the rotation part stays valid and only a check
    // that covers the translation can refuse this view.
    broken.at(0, 3) = NAN;
    const struct {
        const char* what;
        render::camera::Mat4 view;
        Vec4 plane;
    } cases[] = {{"zero normal", *view, {0, 0, 0, 1}},
                 {"infinite offset", *view, {0, 1, 0, INFINITY}},
                 {"view with NaN", broken, {0, 1, 0, 0}},
                 {"view without rotation", render::camera::Mat4{}, {0, 1, 0, 0}}};
    for (const auto& c : cases) {
        auto r = mirrored_camera(c.view, c.plane);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().kind(), ErrorKind::InvalidArgument) << c.what;
    }
    // The block keeps its mirrored view when aiming fails.
    PlanarReflectionUniforms u;
    u.plane_equation = {0, 0, 0, 0};
    EXPECT_FALSE(aim_reflection(u, *view, render::camera::Mat4::identity()).ok());
    // Identity is what the new block started with, so a partly written view would show here.
    EXPECT_EQ(u.reflection_view.m, render::camera::Mat4::identity().m);
}

}  // namespace
}  // namespace qv::render::planar_reflection

/*
 * Checks the camera matrices and the uniform block that are computed from one CoreSettings. Each
 * test starts from the same fixture, changes at most a few fields, and compares the result with
 * values worked out by hand or with a second build. The block tests address the result by float
 * index, so they pin the layout: view matrix first, projection from 16, scalars from 32 on.
 * Changing a fixture value therefore moves expected numbers in several tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "terrain/params/terrain_camera.hpp"
#include "terrain/params/terrain_uniforms.hpp"

namespace qv::terrain::params {
namespace {

// The numbers give simple results: 200 x 100 pixels is an aspect of 2, and a 90 degree vertical
// field of view has a focal factor of cot(45) = 1. Near = 1 also makes near * far equal to far,
// which the projection test relies on.
CoreSettings camera_settings(const char* mode) {
    CoreSettings s;
    s.size_px = {200, 100};
    s.camera_mode = mode;
    s.cam_target = {10.0f, 20.0f, 5.0f};
    s.cam_radius = 100.0f;
    s.cam_phi_deg = 30.0f;
    s.cam_theta_deg = 60.0f;
    s.fov_y_deg = 90.0f;
    s.clip = {1.0f, 1000.0f};
    s.terrain_span = 250.0f;
    s.z_scale = 2.0f;
    s.render_scale = 0.5f;
    return s;
}

bool all_finite(const render::camera::Mat4& m) {
    for (const float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

// The target sits straight ahead of the eye: in view space on the -Z axis.
void expect_target_ahead(const TerrainCamera& camera, const foundation::math::Vec3& target) {
    float v[3];
    for (int r = 0; r < 3; ++r)
        v[r] = camera.view.at(r, 0) * target[0] + camera.view.at(r, 1) * target[1] + camera.view.at(r, 2) * target[2] +
               camera.view.at(r, 3);
    EXPECT_NEAR(v[0], 0.0f, 1e-3f);
    EXPECT_NEAR(v[1], 0.0f, 1e-3f);
    // The distance is the fixture's cam_radius written out, so a test that changes the radius
    // cannot use this helper as it stands.
    EXPECT_NEAR(v[2], -100.0f, 1e-3f);
}

TEST(TerrainCamera, YUpOrbitByDefault) {
    const CoreSettings s = camera_settings("screen");
    const TerrainCamera camera = build_camera_matrices(s);
    const float theta = 60.0f * kDegToRadF32;
    const float phi = 30.0f * kDegToRadF32;
    // Theta is measured from the up axis and phi turns around it. With 60 and 30 degrees the eye
    // lies at about (85, 70, 48.3): the height is 20 + 100 * cos 60 = 70.
    EXPECT_NEAR(camera.eye[0], 10.0f + 100.0f * std::sin(theta) * std::cos(phi), 1e-4f);
    EXPECT_NEAR(camera.eye[1], 20.0f + 100.0f * std::cos(theta), 1e-4f);
    EXPECT_NEAR(camera.eye[2], 5.0f + 100.0f * std::sin(theta) * std::sin(phi), 1e-4f);
    expect_target_ahead(camera, s.cam_target);
}

TEST(TerrainCamera, ZUpOrbitAndTheViewStraightDown) {
    CoreSettings s = camera_settings("mesh:zup");
    TerrainCamera camera = build_camera_matrices(s);
    EXPECT_NEAR(camera.eye[2], 5.0f + 100.0f * std::cos(60.0f * kDegToRadF32), 1e-4f);
    expect_target_ahead(camera, s.cam_target);

    // At theta 0 the line of sight runs along Z. An up vector on the same axis would give a zero
    // cross product and no usable basis, hence the finiteness check before the matrix is used.
    s.cam_theta_deg = 0.0f;
    camera = build_camera_matrices(s);
    EXPECT_NEAR(camera.eye[0], 10.0f, 1e-5f);
    EXPECT_NEAR(camera.eye[1], 20.0f, 1e-5f);
    EXPECT_NEAR(camera.eye[2], 105.0f, 1e-5f);
    ASSERT_TRUE(all_finite(camera.view)) << "the up vector switches to +Y above the target";
    expect_target_ahead(camera, s.cam_target);
    // Up on the screen is the world's +Y.
    EXPECT_NEAR(camera.view.at(1, 1), 1.0f, 1e-6f);
}

TEST(TerrainCamera, NorthUpMirrorsTheWorldsYAxis) {
    const TerrainCamera plain = build_camera_matrices(camera_settings("clipmap:zup"));
    const TerrainCamera north = build_camera_matrices(camera_settings("clipmap:north:ZUP"));
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(north.view.at(r, 0), plain.view.at(r, 0));
        // Column 1 is the one multiplied by world y, so only its sign flips. Negation is exact in
        // floating point, which allows comparison without a tolerance. The upper-case ZUP shows
        // that the token is matched regardless of case.
        EXPECT_EQ(north.view.at(r, 1), -plain.view.at(r, 1));
        EXPECT_EQ(north.view.at(r, 2), plain.view.at(r, 2));
        EXPECT_EQ(north.view.at(r, 3), plain.view.at(r, 3));
    }
    const TerrainCamera no_zup = build_camera_matrices(camera_settings("clipmap:north"));
    const TerrainCamera y_up = build_camera_matrices(camera_settings("clipmap"));
    EXPECT_EQ(no_zup.view.m, y_up.view.m) << "north needs zup";
}

TEST(TerrainCamera, PerspectiveWithDepthZeroToOne) {
    const TerrainCamera camera = build_camera_matrices(camera_settings("screen"));
    const float g = std::cos(45.0f * kDegToRadF32) / std::sin(45.0f * kDegToRadF32);
    EXPECT_FLOAT_EQ(camera.proj.at(0, 0), g / 2.0f);
    EXPECT_FLOAT_EQ(camera.proj.at(1, 1), g);
    // Entry (2, 2) is far / (near - far) and (2, 3) is near * far / (near - far). Both come to
    // about -1.001 here because near is 1.
    EXPECT_FLOAT_EQ(camera.proj.at(2, 2), 1000.0f / (1.0f - 1000.0f));
    EXPECT_FLOAT_EQ(camera.proj.at(2, 3), 1000.0f / (1.0f - 1000.0f));
    EXPECT_EQ(camera.proj.at(3, 2), -1.0f);
    EXPECT_EQ(camera.proj.at(3, 3), 0.0f);
    // The near plane maps to depth 0, the far plane to 1.
    const auto depth_at = [&](float distance) {
        // A point ahead of the eye has a negative view z, and row 3 turns that into w = distance.
        // At distance 1000 this gives (1001.001 - 1.001) / 1000 = 1.
        const float z = camera.proj.at(2, 2) * -distance + camera.proj.at(2, 3);
        return z / distance;
    };
    EXPECT_NEAR(depth_at(1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(depth_at(1000.0f), 1.0f, 1e-6f);
}

TEST(TerrainCamera, GammaAngleDoesNotEnterTheMatrices) {
    CoreSettings s = camera_settings("mesh:zup");
    const TerrainCamera a = build_camera_matrices(s);
    s.cam_gamma_deg = 45.0f;
    const TerrainCamera b = build_camera_matrices(s);
    EXPECT_EQ(a.view.m, b.view.m);
    EXPECT_EQ(a.proj.m, b.proj.m);
}

TEST(TerrainUniforms, BlockLayout) {
    const CoreSettings s = camera_settings("mesh");
    LightSettingsNative light;
    light.direction = {0.0f, 0.6f, 0.8f};
    light.intensity = 3.5f;
    const TerrainUniforms block = build_uniforms(s, light);
    const TerrainCamera camera = build_camera_matrices(s);
    EXPECT_TRUE(std::equal(camera.view.m.begin(), camera.view.m.end(), block.begin()));
    EXPECT_TRUE(std::equal(camera.proj.m.begin(), camera.proj.m.end(), block.begin() + 16));
    // The twelve scalars by block index: 32 to 34 light direction, 35 intensity, 36 mesh spacing,
    // 38 z scale, 39 render scale, 40 the mode flag, 41 the resolution, 42 and 43 the clip planes.
    // Slots 36 and 37 both hold 250 here, so this test would not notice them being swapped.
    const std::vector<float> tail(block.begin() + 32, block.end());
    EXPECT_EQ(tail, (std::vector<float>{0.0f, 0.6f, 0.8f, 3.5f, 250.0f, 250.0f, 2.0f, 0.5f, 1.0f, 512.0f, 1.0f,
                                        1000.0f}));
}

TEST(TerrainUniforms, CameraModeParameters) {
    const LightSettingsNative light;
    const TerrainUniforms screen = build_uniforms(camera_settings("screen"), light);
    EXPECT_EQ(screen[36], 1.0f) << "no spacing outside mesh and clipmap modes";
    EXPECT_EQ(screen[40], 0.0f);
    EXPECT_EQ(screen[41], 512.0f);

    // The second number of the mode string reaches slot 41; the modes without one get 512.
    const TerrainUniforms clipmap = build_uniforms(camera_settings("clipmap:4:32"), light);
    EXPECT_EQ(clipmap[40], 1.0f);
    EXPECT_EQ(clipmap[41], 32.0f) << "the ring resolution";

    // One check covers two rules. The mode must be trimmed and lower-cased to count as mesh, or
    // slot 36 would read 1, and a span of 0.00001 is raised to the floor of 0.001.
    CoreSettings tiny = camera_settings(" MESH ");
    tiny.terrain_span = 1e-5f;
    EXPECT_EQ(build_uniforms(tiny, light)[36], 0.001f);
}

TEST(TerrainUniforms, OverviewBlendMarker) {
    const LightSettingsNative light;
    const CoreSettings s = camera_settings("screen");
    // A blend replaces the render scale in slot 39 with -(1 + blend), the blend first clamped to
    // 0..1. So 3 becomes -2 and -1 becomes -1, and the negative sign tells a blend from the plain
    // scale of 0.5.
    EXPECT_EQ(build_uniforms(s, light, 0.5f)[39], -1.5f);
    EXPECT_EQ(build_uniforms(s, light, 3.0f)[39], -2.0f);
    EXPECT_EQ(build_uniforms(s, light, -1.0f)[39], -1.0f);
    EXPECT_EQ(build_uniforms(s, light)[39], 0.5f);
}

TEST(TerrainUniforms, HeightCurveTableBytes) {
    std::vector<float> table(256);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i) / 255.0f;
    const auto bytes = height_curve_table_bytes(table);
    ASSERT_TRUE(bytes.ok());
    float back = 0.0f;
    // Entry 128 starts at byte 512. Copying the bytes out avoids reading a float through a pointer
    // of another type.
    std::memcpy(&back, bytes->data() + 4 * 128, 4);
    EXPECT_EQ(back, table[128]);
    table.pop_back();
    EXPECT_EQ(height_curve_table_bytes(table).error().message(), "height_curve_lut must have length 256");
}

}  // namespace
}  // namespace qv::terrain::params

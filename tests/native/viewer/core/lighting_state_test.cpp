// The lighting computations: the sun from angles, the observation's
// directions, the Moon's brightness, the lit uniform and the terrain's sun.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "viewer/core/camera_matrices.hpp"
#include "viewer/core/lighting_state.hpp"

namespace qv::viewer {
namespace {

void expect_near(const foundation::math::Vec3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-6f);
    EXPECT_NEAR(v.y, y, 1e-6f);
    EXPECT_NEAR(v.z, z, 1e-6f);
}

TEST(LightingState, ManualSunPointsAlongZAtAzimuthZeroAndXAtNinety) {
    expect_near(manual_sun_direction(0, 90), 0, 1, 0);
    expect_near(manual_sun_direction(90, 0), 1, 0, 0);
    expect_near(manual_sun_direction(0, 0), 0, 0, 1);
    expect_near(manual_sun_direction(180, 0), 0, 0, -1);
}

TEST(LightingState, ObservationAzimuthZeroPointsAlongMinusZ) {
    expect_near(observed_direction(0, 0), 0, 0, -1);
    expect_near(observed_direction(90, 0), 1, 0, 0);
    expect_near(observed_direction(0, 90), 0, 1, 0);
}

TEST(LightingState, MoonLightScale) {
    EXPECT_NEAR(moon_light_scale(90.0, 0.0), 1.0f, 1e-6f);
    EXPECT_EQ(moon_light_scale(0.0, 0.0), 0.0f);
    EXPECT_EQ(moon_light_scale(-10.0, 0.0), 0.0f);
    // Phase angles beyond 180 count as 180, either sign.
    EXPECT_EQ(moon_light_scale(45.0, 200.0), moon_light_scale(45.0, 180.0));
    EXPECT_EQ(moon_light_scale(45.0, -250.0), moon_light_scale(45.0, 180.0));
    // Lower and thinner is dimmer.
    EXPECT_LT(moon_light_scale(20.0, 0.0), moon_light_scale(60.0, 0.0));
    EXPECT_LT(moon_light_scale(60.0, 90.0), moon_light_scale(60.0, 0.0));
}

TEST(LightingState, LitParamsTurnTheSunIntoViewSpaceAndDropItBelowTheHorizon) {
    LightingState s;
    s.lit_sun_dir = {0.0f, 1.0f, 0.0f};
    s.lit_sun_intensity = 2.0f;
    s.lit_light_scale = 0.5f;
    s.lit_brdf = 1;
    s.lit_roughness = 1.7f;
    s.lit_debug_mode = 2;
    s.lit_use_ibl = false;
    s.lit_ibl_intensity = 0.25f;
    // A camera above the origin looking straight down: world up is the
    // view's +z, toward the camera.
    const foundation::math::Mat4 view = foundation::math::look_at<float>({0, 5, 0}, {0, 0, 0}, {0, 0, -1});
    const LitParams p = lit_params_for(s, view);
    EXPECT_NEAR(p.sun_dir_and_intensity[0], 0.0f, 1e-6f);
    EXPECT_NEAR(p.sun_dir_and_intensity[1], 0.0f, 1e-6f);
    EXPECT_NEAR(p.sun_dir_and_intensity[2], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(p.sun_dir_and_intensity[3], 1.0f);
    EXPECT_EQ(p.ibl_use_brdf_pad, (std::array<float, 4>{0.25f, 0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(p.debug_extra, (std::array<float, 4>{1.0f, 2.0f, 0.0f, 0.0f}));
    for (float y : {0.0f, -0.3f}) {
        s.lit_sun_dir = {0.3f, y, -1.0f};
        EXPECT_EQ(lit_params_for(s, view).sun_dir_and_intensity[3], 0.0f) << y;
    }
    s.lit_roughness = -0.5f;
    EXPECT_EQ(lit_params_for(s, view).debug_extra[0], 0.0f);
}

TEST(LightingState, ViewRotationTakesViewSpaceBackToWorld) {
    const foundation::math::Mat4 view = foundation::math::look_at<float>({3, 1, 2}, {0, 0, 0}, {0, 1, 0});
    const LitViewRotation r = lit_view_rotation_for(view);
    // World +X into view space and back.
    const foundation::math::Vec4 n = view * foundation::math::Vec4{1, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const float back = r.col0[i] * n.x + r.col1[i] * n.y + r.col2[i] * n.z;
        EXPECT_NEAR(back, i == 0 ? 1.0f : 0.0f, 1e-6f) << i;
    }
}

TEST(LightingState, TerrainSunSendsBackTheManualAngles) {
    for (float az : {0.0f, 45.0f, 135.0f, 250.0f, 359.0f})
        for (float el : {-60.0f, -5.0f, 10.0f, 80.0f}) {
            LightingState s;
            s.lit_sun_dir = manual_sun_direction(az, el);
            s.lit_sun_intensity = 3.0f;
            const TerrainSun sun = terrain_sun_for(s);
            EXPECT_NEAR(sun.azimuth_deg, az, 2e-3f) << az << " " << el;
            EXPECT_NEAR(sun.elevation_deg, el, 2e-3f) << az << " " << el;
            EXPECT_EQ(sun.intensity, el > 0 ? 3.0f : 0.0f) << el;
        }
}

TEST(LightingState, IblBaseCubeSize) {
    EXPECT_EQ(ibl_base_cube_size(std::nullopt), 128u);
    EXPECT_EQ(ibl_base_cube_size(8u), 16u);
    EXPECT_EQ(ibl_base_cube_size(16u), 16u);
    EXPECT_EQ(ibl_base_cube_size(512u), 512u);
}

}  // namespace
}  // namespace qv::viewer

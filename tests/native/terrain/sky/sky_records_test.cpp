// The sky kernels' uniform blocks: clamps, the sun frame, the coefficients
// and the camera inverse.
#include "terrain/sky/sky_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "terrain/sky/hosek_sky.hpp"

namespace qv::terrain::sky {
namespace {

TEST(SkyRecordsTest, IntensitiesAndExposureStayWithinHalfFloats) {
    struct Case {
        float value, written;
    };
    const Case cases[] = {{1e6f, 65504.0f}, {65504.0f, 65504.0f}, {2.5f, 2.5f}, {-3.0f, 0.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const Case& c : cases) {
        terrain::params::SkySettingsNative sky;
        sky.sun_intensity = c.value;
        sky.sky_exposure = c.value;
        const SkyParamsBlock block = sky_params(sky, {0.0f, 0.6f, 0.8f}, 4, 2);
        EXPECT_EQ(block.sun_direction[3], c.written) << c.value;
        EXPECT_EQ(block.model[3], c.written) << c.value;
    }
}

TEST(SkyRecordsTest, TurbidityAlbedoModelAndSize) {
    terrain::params::SkySettingsNative sky;
    sky.model = terrain::params::SkyModelNative::Approximate;
    sky.turbidity = 12.0f;
    sky.ground_albedo = 1.5f;
    sky.sun_size = 2.0f;
    SkyParamsBlock block = sky_params(sky, {0.0f, 0.0f, 1.0f}, 640, 360);
    EXPECT_EQ(block.model[0], 2.0f);
    EXPECT_EQ(block.model[1], 10.0f);
    EXPECT_EQ(block.model[2], 1.0f);
    EXPECT_EQ(block.size[0], 640.0f);
    EXPECT_EQ(block.size[1], 360.0f);
    EXPECT_FLOAT_EQ(block.size[2], 0.0186f);
    sky.turbidity = 0.5f;
    sky.sun_size = 0.0f;
    block = sky_params(sky, {0.0f, 0.0f, 1.0f}, 1, 1);
    EXPECT_EQ(block.model[1], 1.0f);
    EXPECT_FLOAT_EQ(block.size[2], 0.0093f * 0.01f);
}

TEST(SkyRecordsTest, SunBelowTheHorizonUsesElevationZeroButKeepsItsDirection) {
    terrain::params::SkySettingsNative sky;
    sky.turbidity = 3.0f;
    const foundation::math::Vec3 below{0.6f, 0.0f, -0.8f};
    const SkyParamsBlock block = sky_params(sky, below, 8, 8);
    EXPECT_EQ(block.sun_direction[0], 0.6f);
    EXPECT_EQ(block.sun_direction[2], -0.8f);
    EXPECT_EQ(sun_elevation(below), 0.0f);
    const HosekSkyState horizon = hosek_rgb_sky(3.0f, sky.ground_albedo, 0.0f);
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(block.hosek_a_to_d[c][0], horizon.config(c, 0));
        EXPECT_EQ(block.hosek_e_to_h[c][3], horizon.config(c, 7));
        EXPECT_EQ(block.hosek_i_radiance[c][0], horizon.config(c, 8));
        EXPECT_EQ(block.hosek_i_radiance[c][1], horizon.radiances[c]);
    }
}

TEST(SkyRecordsTest, CameraBlockHoldsTheInverseViewProjection) {
    render::camera::Mat4 view = render::camera::Mat4::identity();
    view.at(0, 3) = 3.0f;
    view.at(2, 3) = -5.0f;
    render::camera::Mat4 proj;
    proj.at(0, 0) = 1.5f;
    proj.at(1, 1) = 2.0f;
    proj.at(2, 2) = -1.001f;
    proj.at(3, 2) = -1.0f;
    proj.at(2, 3) = -0.1f;
    const SkyCameraBlock block = sky_camera(view, proj, {1.0f, 2.0f, 3.0f});
    const render::camera::Mat4 product = block.inv_view_proj * (proj * view);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(product.at(r, c), r == c ? 1.0f : 0.0f, 1e-4f) << r << "," << c;
    EXPECT_EQ(block.camera_pos, (std::array<float, 4>{1.0f, 2.0f, 3.0f, 0.0f}));
}

TEST(SkyRecordsTest, VoduzaBlockTakesTheTablesTheSunInTheirFrameAndHoldsTheAltitudeAtZero) {
    render::atmosphere::AtmosphereConfig config;
    config.lut_dimensions = {32, 8, 17, 19, 8, 16, 9, 10, 11};
    config.ozone_du = 350.0f;
    config.ground_albedo = 0.25f;
    terrain::params::SkySettingsNative sky;
    sky.model = terrain::params::SkyModelNative::Voduza;
    sky.sun_intensity = 1e9f;
    sky.sky_exposure = 0.5f;
    sky.aerial_density = 2.0f;
    AtmosphereScatteringBlock block = atmosphere_scattering_params(sky, config, {0.6f, 0.0f, 0.8f}, {0.0f, 0.0f, -12.0f});
    EXPECT_EQ(block.planet_radii_path, (std::array<float, 4>{6360000.0f, 6460000.0f, 160000.0f, 350.0f}));
    EXPECT_EQ(block.mie_ground_scales, (std::array<float, 4>{0.8f, 0.25f, 8000.0f, 1200.0f}));
    // The tables' vertical is y: the sun's height above the ground moves there.
    EXPECT_EQ(block.sun_direction_intensity, (std::array<float, 4>{0.6f, 0.8f, 0.0f, 65504.0f}));
    EXPECT_EQ(block.camera_exposure_density_model, (std::array<float, 4>{0.0f, 0.5f, 2.0f, 3.0f}));
    EXPECT_EQ(block.lut_dimensions0, (std::array<std::uint32_t, 4>{32, 8, 17, 19}));
    EXPECT_EQ(block.lut_dimensions1, (std::array<std::uint32_t, 4>{8, 16, 9, 10}));
    block = atmosphere_scattering_params(sky, config, {0.6f, 0.0f, 0.8f}, {0.0f, 0.0f, 250.0f});
    EXPECT_EQ(block.camera_exposure_density_model[0], 250.0f);
}

}  // namespace
}  // namespace qv::terrain::sky

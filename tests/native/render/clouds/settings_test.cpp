// Cloud settings and the record update_uniforms fills from them.
#include <gtest/gtest.h>

#include <cstddef>

#include "render/clouds/settings.hpp"

namespace qv::render::clouds {
namespace {

// The 64 bytes ahead of camera_pos are the room of the 4x4 float matrix view_proj, and seven
// vectors of 16 bytes follow without a gap: 64 + 7 * 16 = 176. A field added, reordered or padded
// on the C++ side alone would shift what the shader reads, with no compile error to tell.
TEST(CloudSettings, RecordLayoutMatchesTheShader) {
    EXPECT_EQ(offsetof(CloudUniforms, camera_pos), 64u);
    EXPECT_EQ(offsetof(CloudUniforms, sky_params), 80u);
    EXPECT_EQ(offsetof(CloudUniforms, sun_direction), 96u);
    EXPECT_EQ(offsetof(CloudUniforms, cloud_params), 112u);
    EXPECT_EQ(offsetof(CloudUniforms, wind_params), 128u);
    EXPECT_EQ(offsetof(CloudUniforms, scattering_params), 144u);
    EXPECT_EQ(offsetof(CloudUniforms, render_params), 160u);
    EXPECT_EQ(sizeof(CloudUniforms), 176u);
}

TEST(CloudSettings, QualityValues) {
    struct Case {
        CloudQuality quality;
        CloudQualityValues expected;
    };
    // Each row lists noise_edge, max_steps, step_size and billboard_threshold in that order. High
    // and Ultra share the edge 128 and differ in the other three.
    const Case cases[] = {
        {CloudQuality::Low, {32, 16.0f, 12.0f, 50.0f}},
        {CloudQuality::Medium, {64, 32.0f, 8.0f, 100.0f}},
        {CloudQuality::High, {128, 64.0f, 5.0f, 200.0f}},
        {CloudQuality::Ultra, {128, 128.0f, 3.5f, 500.0f}},
    };
    for (const Case& c : cases) {
        const CloudQualityValues v = quality_values(c.quality);
        EXPECT_EQ(v.noise_edge, c.expected.noise_edge);
        EXPECT_EQ(v.max_steps, c.expected.max_steps);
        EXPECT_EQ(v.step_size, c.expected.step_size);
        EXPECT_EQ(v.billboard_threshold, c.expected.billboard_threshold);
    }
}

TEST(CloudSettings, ModeFlagsAndPresets) {
    // The flag is a float because it travels in the w of render_params, where the tests below find
    // 2 for the default Hybrid and 0 for Billboard.
    EXPECT_EQ(render_mode_flag(CloudRenderMode::Billboard), 0.0f);
    EXPECT_EQ(render_mode_flag(CloudRenderMode::Volumetric), 1.0f);
    EXPECT_EQ(render_mode_flag(CloudRenderMode::Hybrid), 2.0f);
    const CloudAnimationPreset presets[] = {CloudAnimationPreset::Static, CloudAnimationPreset::Gentle,
                                            CloudAnimationPreset::Moderate, CloudAnimationPreset::Stormy};
    // Both tables run parallel to presets: index 3 is Stormy, with speed 2.0 and wind 1.2.
    const float speeds[] = {0.0f, 0.3f, 0.8f, 2.0f};
    const float winds[] = {0.0f, 0.2f, 0.5f, 1.2f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(animation_speed(presets[i]), speeds[i]) << i;
        EXPECT_EQ(preset_wind_strength(presets[i]), winds[i]) << i;
    }
}

TEST(CloudSettings, DefaultsFillTheRecordAsCreated) {
    CloudUniforms filled;
    update_uniforms(filled, CloudParams{});
    const CloudUniforms created;
    EXPECT_EQ(filled.sky_params, created.sky_params);
    EXPECT_EQ(filled.sun_direction, created.sun_direction);
    EXPECT_EQ(filled.cloud_params, (std::array<float, 4>{0.6f, 200.0f, 150.0f, 1000.0f}));
    // x and y hold the wind direction, z its strength and w the animation speed of the preset.
    EXPECT_EQ(filled.wind_params, (std::array<float, 4>{1.0f, 0.0f, 0.5f, 0.8f}));
    EXPECT_EQ(filled.scattering_params, (std::array<float, 4>{1.2f, 0.8f, 0.3f, 0.4f}));
    EXPECT_EQ(filled.render_params, (std::array<float, 4>{32.0f, 8.0f, 100.0f, 2.0f}));
    EXPECT_EQ(created.camera_pos, (std::array<float, 4>{0.0f, 10.0f, 0.0f, 0.0f}));
    // Elements 0 and 5 lie on the diagonal of a 4x4 matrix and element 1 off it, whether it is
    // stored by rows or by columns.
    EXPECT_EQ(created.view_proj[0], 1.0f);
    EXPECT_EQ(created.view_proj[5], 1.0f);
    EXPECT_EQ(created.view_proj[1], 0.0f);
}

TEST(CloudSettings, UpdateWritesSettingsOnlyIntoTheirFields) {
    CloudUniforms uniforms;
    // These values differ from the defaults, so a write that strays into the matrix, the camera or
    // the first three components of the sky and sun vectors shows up. The two 9.0 in w are there
    // to be overwritten, by the sun intensity and the density.
    uniforms.view_proj[3] = 7.0f;
    uniforms.camera_pos = {1.0f, 2.0f, 3.0f, 42.0f};
    uniforms.sky_params = {0.1f, 0.2f, 0.3f, 9.0f};
    uniforms.sun_direction = {0.0f, 1.0f, 0.0f, 9.0f};
    CloudParams params;
    params.density = 1.7f;
    params.sun_intensity = 2.5f;
    params.quality = CloudQuality::Ultra;
    params.render_mode = CloudRenderMode::Billboard;
    params.animation_preset = CloudAnimationPreset::Stormy;
    params.wind_direction = {0.0f, -1.0f};
    params.wind_strength = 1.2f;
    update_uniforms(uniforms, params);

    // The density lands in the sun direction's w and nothing else of it moves.
    EXPECT_EQ(uniforms.sun_direction, (std::array<float, 4>{0.0f, 1.0f, 0.0f, 1.7f}));
    EXPECT_EQ(uniforms.sky_params, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 2.5f}));
    EXPECT_EQ(uniforms.camera_pos, (std::array<float, 4>{1.0f, 2.0f, 3.0f, 42.0f}));
    EXPECT_EQ(uniforms.view_proj[3], 7.0f);
    EXPECT_EQ(uniforms.wind_params, (std::array<float, 4>{0.0f, -1.0f, 1.2f, 2.0f}));
    // Ultra supplies 128, 3.5 and 500; Billboard supplies the closing 0.
    EXPECT_EQ(uniforms.render_params, (std::array<float, 4>{128.0f, 3.5f, 500.0f, 0.0f}));
}

}  // namespace
}  // namespace qv::render::clouds

// The cloud-shadow generator's parameters: the quality table, the uniform
// record's layout and initial values, the clamps, presets and animation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <string>

#include "scene/settings/cloud_shadow_settings.hpp"

namespace qv::scene::settings {
namespace {

// Drives CloudShadowParams through its setters, presets and animation step, and compares the
// uniform record and the host-side values with known numbers. The parameters keep wind direction
// and base speed beside the record, so several tests read both copies to see that they agree.
// Quality fixes the texture size, workgroups and noise octaves at construction, whereas the other
// values change later through setters. The NaN constant feeds the clamp checks.
constexpr float kShadowNaN = std::numeric_limits<float>::quiet_NaN();

TEST(CloudShadowParams, QualitySetsTextureWorkgroupsAndOctaves) {
    const struct {
        QualityLevel level;
        std::uint32_t size, workgroups, octaves;
    } cases[] = {
        {QualityLevel::Low, 256, 32, 3},
        {QualityLevel::Medium, 512, 64, 4},
        {QualityLevel::High, 1024, 128, 5},
        {QualityLevel::Ultra, 2048, 256, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(quality_level_name(c.level)));
        const CloudShadowParams params(c.level);
        EXPECT_EQ(params.quality_values().texture_size, c.size);
        // Workgroups of 8 x 8 cover the texture exactly.
        EXPECT_EQ(params.quality_values().workgroups_per_axis, c.workgroups);
        EXPECT_EQ(params.quality_values().workgroups_per_axis * 8, c.size);
        EXPECT_EQ(params.uniforms().noise_octaves, c.octaves);
        EXPECT_EQ(params.uniforms().texture_size, (std::array<float, 2>{float(c.size), float(c.size)}));
        // The sizes are powers of two, so their reciprocals are exact floats and can be compared
        // with plain equality.
        EXPECT_EQ(params.uniforms().inv_texture_size[0], 1.0f / float(c.size));
        EXPECT_EQ(params.report(), (std::array<float, 4>{0.6f, 0.4f, 0.7f, 0.3f}));
    }
}

// Unlike preset names, quality names are matched with their case: "ultra" is accepted and "Ultra"
// refused, with the name quoted as it was given.
TEST(CloudShadowParams, QualityNamesAreExactAndTheRefusalQuotesTheName) {
    EXPECT_EQ(cloud_shadow_quality_from_name("ultra").value(), QualityLevel::Ultra);
    const auto refused = cloud_shadow_quality_from_name("Ultra");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(refused.error().message(), "Invalid quality 'Ultra'. Use 'low', 'medium', 'high', or 'ultra'");
    EXPECT_EQ(cloud_shadows_not_enabled().message(), "Cloud shadows not enabled. Call enable_cloud_shadows() first.");
}

TEST(CloudShadowParams, UniformRecordHasTheShadersLayout) {
    // The shader reads the record by byte position, so inserting, removing or reordering a field
    // on the host side alone would make it read wrong values. These offsets pin points from the
    // start to the end of the record.
    EXPECT_EQ(offsetof(CloudShadowUniforms, time), 8u);
    EXPECT_EQ(offsetof(CloudShadowUniforms, shadow_softness), 28u);
    EXPECT_EQ(offsetof(CloudShadowUniforms, texture_size), 32u);
    EXPECT_EQ(offsetof(CloudShadowUniforms, noise_octaves), 48u);
    EXPECT_EQ(offsetof(CloudShadowUniforms, wind_direction), 60u);
    EXPECT_EQ(offsetof(CloudShadowUniforms, show_clouds_only), 68u);
    const CloudShadowParams params(QualityLevel::Medium);
    const CloudShadowUniforms& u = params.uniforms();
    EXPECT_EQ(u.cloud_speed, (std::array<float, 2>{0.02f, 0.01f}));
    EXPECT_EQ(u.cloud_scale, 2.0f);
    EXPECT_EQ(u.noise_frequency, 1.0f);
    EXPECT_EQ(u.noise_amplitude, 1.0f);
    EXPECT_EQ(u.debug_mode, 0u);
    EXPECT_EQ(params.wind_strength(), 1.0f);
}

// A NaN fails every ordered comparison, so a clamp like std::clamp would hand it back unchanged
// and it would reach the shader. The setters have to turn it into the lower limit.
TEST(CloudShadowParams, SettersClampAndTakeNaNToTheFloor) {
    CloudShadowParams params(QualityLevel::Low);
    params.set_scale(0.05f);
    EXPECT_EQ(params.uniforms().cloud_scale, 0.1f);
    params.set_scale(kShadowNaN);
    EXPECT_EQ(params.uniforms().cloud_scale, 0.1f);
    params.set_noise_params(kShadowNaN, 0.0f);
    EXPECT_EQ(params.uniforms().noise_frequency, 0.1f);
    EXPECT_EQ(params.uniforms().noise_amplitude, 0.1f);
    params.set_density(1.5f);
    params.set_coverage(-2.0f);
    params.set_shadow_intensity(0.5f);
    params.set_shadow_softness(9.0f);
    // The report lists density, coverage, shadow intensity and softness in that order: 1.5 is cut
    // to 1, -2 raised to 0, 0.5 kept and 9 cut to 1.
    EXPECT_EQ(params.report(), (std::array<float, 4>{1.0f, 0.0f, 0.5f, 1.0f}));

    // Only the strength has a floor here, and NaN falls to 0; the direction of 2.5 is stored as
    // given.
    params.set_wind(2.5f, kShadowNaN);
    EXPECT_EQ(params.wind_strength(), 0.0f);
    EXPECT_EQ(params.uniforms().wind_direction, 2.5f);
    params.set_wind_vector(0.0f, 1.0f, 2.0f);
    EXPECT_FLOAT_EQ(params.wind_direction(), std::numbers::pi_v<float> / 2);
    // The direction is held both in the parameters and in the uniform record, and a setter must
    // write the two together.
    EXPECT_EQ(params.uniforms().wind_direction, params.wind_direction());
    EXPECT_EQ(params.wind_strength(), 2.0f);

    params.set_speed(-1.0f, 7.0f);  // not clamped
    EXPECT_EQ(params.uniforms().cloud_speed, (std::array<float, 2>{-1.0f, 7.0f}));
    // The base speed must follow as well, because the animation step derives the drift speed from
    // it.
    EXPECT_EQ(params.base_speed(), (std::array<float, 2>{-1.0f, 7.0f}));
    params.set_debug_mode(7);
    params.set_show_clouds_only(true);
    EXPECT_EQ(params.uniforms().debug_mode, 7u);
    EXPECT_EQ(params.uniforms().show_clouds_only, 1u);
}

TEST(CloudShadowParams, PresetsMatchWithoutCaseAndUnknownNamesTakeTheDefaultRow) {
    const struct {
        const char* name;
        std::array<float, 2> speed;
        float direction, strength;
    } cases[] = {
        {"Gentle", {0.005f, 0.003f}, 0.0f, 0.2f},
        {"calm", {0.005f, 0.003f}, 0.0f, 0.2f},
        {"WINDY", {0.02f, 0.01f}, 0.7853982f, 1.5f},
        {"stormy", {0.05f, 0.03f}, 3.1415927f, 3.0f},
        {"foggy", {0.02f, 0.01f}, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudShadowParams params(QualityLevel::Medium);
        // No row below uses direction 1 or strength 2, so a preset that failed to write either
        // value would be noticed, even where the row's direction is 0.
        params.set_wind(1.0f, 2.0f);
        params.apply_preset(cloud_shadow_preset(c.name));
        EXPECT_EQ(params.base_speed(), c.speed);
        EXPECT_EQ(params.uniforms().cloud_speed, c.speed);
        EXPECT_EQ(params.wind_direction(), c.direction);
        EXPECT_EQ(params.uniforms().wind_direction, c.direction);
        EXPECT_EQ(params.wind_strength(), c.strength);
    }
}

TEST(CloudShadowParams, DriftSpeedIsRecomputedFromTheBaseEachStep) {
    CloudShadowParams params(QualityLevel::Medium);
    // Wind at angle 0 acts along x only: strength 1 lifts the x speed from 0.02 to 0.03 and leaves
    // y at 0.01.
    params.set_wind(0.0f, 1.0f);
    for (int call = 1; call <= 2; ++call) {
        params.advance_animation(1.0f);
        EXPECT_FLOAT_EQ(params.uniforms().cloud_speed[0], 0.03f) << call;  // not 0.04 after the second
        EXPECT_FLOAT_EQ(params.uniforms().cloud_speed[1], 0.01f) << call;
    }
    // Time does add up, unlike the speed: two steps of 1 give 2, in the record and in the host's
    // own count.
    EXPECT_EQ(params.uniforms().time, 2.0f);
    EXPECT_EQ(params.accumulated_time(), 2.0f);
}

}  // namespace
}  // namespace qv::scene::settings

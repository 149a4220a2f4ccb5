#include "trace/hybrid/fused_sky.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "terrain/sky/hosek_sky.hpp"

namespace qv::trace::hybrid {
namespace {

using render_fused::kFusedSkyHeight;
using render_fused::kFusedSkyWidth;

std::vector<float> bake_view_sky(float turbidity, float albedo, float azimuth, float elevation) {
    const auto sun = render_fused::fused_sun_direction(azimuth, elevation);
    const auto model = render_fused::fused_sky_model(turbidity, albedo, sun);
    const auto state = terrain::sky::hosek_rgb_sky(model.turbidity, model.ground_albedo, model.solar_elevation);
    render_fused::FusedSkyCoefficients sky;
    sky.configs = state.configs;
    sky.radiances = state.radiances;
    return render_fused::bake_fused_sky(sky, albedo, sun);
}

float fused_sky_texel(const std::vector<float>& map, std::uint32_t row, std::uint32_t column, std::uint32_t channel) {
    return map[(std::size_t{row} * kFusedSkyWidth + column) * 3 + channel];
}

TEST(FusedSunDirection, FollowsAzimuthAndElevation) {
    const auto zenith = render_fused::fused_sun_direction(0.0f, 90.0f);
    EXPECT_NEAR(zenith[0], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(zenith[1], 1.0f);
    EXPECT_NEAR(zenith[2], 0.0f, 1e-6f);
    const auto east = render_fused::fused_sun_direction(90.0f, 0.0f);
    EXPECT_NEAR(east[0], 0.0f, 1e-6f);
    EXPECT_NEAR(east[2], 1.0f, 1e-6f);
    const auto low = render_fused::fused_sun_direction(30.0f, -10.0f);
    EXPECT_LT(low[1], 0.0f);
    EXPECT_NEAR(std::hypot(low[0], low[1], low[2]), 1.0f, 1e-6f);
    EXPECT_EQ(render_fused::fused_sky_model(4.0f, 0.3f, low).solar_elevation, 0.0f);
    EXPECT_NEAR(render_fused::fused_sky_model(4.0f, 0.3f, render_fused::fused_sun_direction(0.0f, 30.0f))
                    .solar_elevation,
                0.5235988f, 1e-6f);
    const auto guarded = render_fused::fused_sky_model(20.0f, -1.0f, zenith);
    EXPECT_EQ(guarded.turbidity, 10.0f);
    EXPECT_EQ(guarded.ground_albedo, 0.0f);
}

TEST(FusedSky, ASunBelowTheHorizonBakesWithTheHorizonModel) {
    const auto below = render_fused::fused_sun_direction(40.0f, -5.0f);
    const auto model = render_fused::fused_sky_model(3.0f, 0.2f, below);
    const auto horizon = terrain::sky::hosek_rgb_sky(3.0f, 0.2f, 0.0f);
    const auto state = terrain::sky::hosek_rgb_sky(model.turbidity, model.ground_albedo, model.solar_elevation);
    EXPECT_EQ(state.configs, horizon.configs);
    EXPECT_EQ(state.radiances, horizon.radiances);
}

TEST(FusedSky, AZenithSunGivesAMapSymmetricInAzimuth) {
    const std::vector<float> map = bake_view_sky(4.0f, 0.3f, 0.0f, 90.0f);
    ASSERT_EQ(map.size(), std::size_t{kFusedSkyWidth} * kFusedSkyHeight * 3);
    for (std::uint32_t row = 0; row < kFusedSkyHeight; row += 7) {
        for (std::uint32_t column = 0; column < kFusedSkyWidth / 2; ++column) {
            for (std::uint32_t c = 0; c < 3; ++c) {
                const float a = fused_sky_texel(map, row, column, c);
                const float b = fused_sky_texel(map, row, kFusedSkyWidth - 1 - column, c);
                ASSERT_NEAR(a, b, 1e-4f * std::max(a, 1.0f)) << row << " " << column;
            }
        }
    }
    // Around a zenith sun the sky darkens away from it.
    EXPECT_GT(fused_sky_texel(map, 0, 10, 1), fused_sky_texel(map, 40, 10, 1));
}

TEST(FusedSky, BlackGroundAndBoundedTexelsForEveryTurbidity) {
    for (const float turbidity : {1.5f, 4.0f, 9.0f}) {
        for (const float elevation : {5.0f, 35.0f, 80.0f}) {
            const std::vector<float> map = bake_view_sky(turbidity, 0.0f, 120.0f, elevation);
            for (std::size_t i = std::size_t{64} * kFusedSkyWidth * 3; i < map.size(); ++i) ASSERT_EQ(map[i], 0.0f);
            for (const float v : map) {
                ASSERT_TRUE(std::isfinite(v));
                ASSERT_GE(v, 0.0f);
                ASSERT_LE(v, 65504.0f);
            }
        }
    }
    // With a bright ground the lower rows show the horizon scaled by it.
    const std::vector<float> lit = bake_view_sky(4.0f, 0.5f, 0.0f, 30.0f);
    const std::vector<float> dark = bake_view_sky(4.0f, 0.0f, 0.0f, 30.0f);
    EXPECT_GT(fused_sky_texel(lit, 100, 5, 0), 0.0f);
    EXPECT_EQ(fused_sky_texel(lit, 100, 5, 0), fused_sky_texel(lit, 70, 5, 0));
    EXPECT_GT(fused_sky_texel(lit, 10, 5, 0), 0.0f);
    EXPECT_NE(fused_sky_texel(lit, 10, 5, 0), fused_sky_texel(dark, 10, 5, 0));  // the ground albedo changes the model
}

TEST(FusedSky, ASkyWithoutRadianceBakesBlack) {
    render_fused::FusedSkyCoefficients sky;  // all coefficients and radiances 0
    const std::vector<float> map = render_fused::bake_fused_sky(sky, 1.0f, {0.0f, 1.0f, 0.0f});
    for (const float v : map) ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace qv::trace::hybrid

// The Hosek-Wilkie coefficients from the embedded published tables: the
// tables themselves, the clamps of the three inputs and the blends between
// turbidity blocks, albedos and elevation control points.
#include "terrain/sky/hosek_sky.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::terrain::sky {
namespace {

// The value of coefficient c in the block (albedo, turbidity k, control point j).
float config_at(std::size_t channel, int albedo, int k, int point, int c) {
    return hosek_config_table(channel)[static_cast<std::size_t>(540 * albedo + 54 * (k - 1) + 9 * point + c)];
}

float radiance_at(std::size_t channel, int albedo, int k, int point) {
    return hosek_radiance_table(channel)[static_cast<std::size_t>(60 * albedo + 6 * (k - 1) + point)];
}

TEST(HosekTablesTest, EmbeddedTablesAreThePublishedOnes) {
    EXPECT_FLOAT_EQ(hosek_config_table(0)[0], -1.099459f);
    EXPECT_FLOAT_EQ(hosek_config_table(0)[1], -0.1335146f);
    EXPECT_FLOAT_EQ(hosek_config_table(0)[2], -4.083223f);
    EXPECT_FLOAT_EQ(hosek_config_table(0)[3], 5.919603f);
    EXPECT_FLOAT_EQ(hosek_config_table(1)[0], -1.140530f);
    EXPECT_FLOAT_EQ(hosek_config_table(1)[1], -0.1982747f);
    EXPECT_FLOAT_EQ(hosek_config_table(2)[0], -1.372629f);
    EXPECT_FLOAT_EQ(hosek_config_table(2)[1], -0.4905585f);
    EXPECT_FLOAT_EQ(hosek_radiance_table(0)[0], 1.962684f);
    EXPECT_FLOAT_EQ(hosek_radiance_table(1)[0], 1.590330f);
    EXPECT_FLOAT_EQ(hosek_radiance_table(2)[0], 0.9926518f);
}

TEST(HosekSkyTest, HorizonAndZenithPickOneControlPoint) {
    // Elevation 0 (and below) uses the horizon point alone, pi/2 (and above)
    // the last one.
    for (float elevation : {0.0f, -0.4f}) {
        const HosekSkyState sky = hosek_rgb_sky(1.0f, 0.0f, elevation);
        for (std::size_t ch = 0; ch < 3; ++ch) {
            for (int c = 0; c < 9; ++c) EXPECT_FLOAT_EQ(sky.config(ch, static_cast<std::size_t>(c)), config_at(ch, 0, 1, 0, c));
            EXPECT_FLOAT_EQ(sky.radiances[ch], radiance_at(ch, 0, 1, 0));
        }
    }
    for (float elevation : {1.5707964f, 2.5f}) {
        const HosekSkyState sky = hosek_rgb_sky(1.0f, 0.0f, elevation);
        for (int c = 0; c < 9; ++c) EXPECT_FLOAT_EQ(sky.config(1, static_cast<std::size_t>(c)), config_at(1, 0, 1, 5, c));
        EXPECT_FLOAT_EQ(sky.radiances[1], radiance_at(1, 0, 1, 5));
    }
}

TEST(HosekSkyTest, InputsOutsideTheirRangesBehaveAsTheBounds) {
    struct Case {
        float turbidity, albedo, same_turbidity, same_albedo;
    };
    const Case cases[] = {{12.0f, 0.3f, 10.0f, 0.3f}, {0.5f, 0.3f, 1.0f, 0.3f}, {4.0f, -1.0f, 4.0f, 0.0f},
                          {4.0f, 2.0f, 4.0f, 1.0f}};
    for (const Case& c : cases) {
        const HosekSkyState a = hosek_rgb_sky(c.turbidity, c.albedo, 0.4f);
        const HosekSkyState b = hosek_rgb_sky(c.same_turbidity, c.same_albedo, 0.4f);
        EXPECT_EQ(a.configs, b.configs) << c.turbidity << " " << c.albedo;
        EXPECT_EQ(a.radiances, b.radiances) << c.turbidity << " " << c.albedo;
    }
}

TEST(HosekSkyTest, TurbidityTenUsesOnlyItsOwnBlocks) {
    const HosekSkyState sky = hosek_rgb_sky(10.0f, 1.0f, 0.0f);
    for (int c = 0; c < 9; ++c) EXPECT_FLOAT_EQ(sky.config(2, static_cast<std::size_t>(c)), config_at(2, 1, 10, 0, c));
    EXPECT_FLOAT_EQ(sky.radiances[2], radiance_at(2, 1, 10, 0));
}

TEST(HosekSkyTest, FractionalTurbidityAndAlbedoBlendTheirNeighbours) {
    // T = 2.5 mixes the k = 2 and k = 3 blocks half and half; albedo 0.25
    // weighs the bright-ground tables a quarter.
    const HosekSkyState sky = hosek_rgb_sky(2.5f, 0.25f, 0.0f);
    for (int c = 0; c < 9; ++c) {
        const float expected = 0.75f * 0.5f * config_at(0, 0, 2, 0, c) + 0.25f * 0.5f * config_at(0, 1, 2, 0, c) +
                               0.75f * 0.5f * config_at(0, 0, 3, 0, c) + 0.25f * 0.5f * config_at(0, 1, 3, 0, c);
        EXPECT_NEAR(sky.config(0, static_cast<std::size_t>(c)), expected, 1e-5f * (1.0f + std::fabs(expected)));
    }
    const float radiance = 0.75f * 0.5f * radiance_at(0, 0, 2, 0) + 0.25f * 0.5f * radiance_at(0, 1, 2, 0) +
                           0.75f * 0.5f * radiance_at(0, 0, 3, 0) + 0.25f * 0.5f * radiance_at(0, 1, 3, 0);
    EXPECT_NEAR(sky.radiances[0], radiance, 1e-5f);
}

TEST(HosekSkyTest, MidElevationWeighsTheControlPointsByTheQuinticBezier) {
    // e = pi/16 gives s = (1/8)^(1/3) = 0.5: weights 1, 5, 10, 10, 5, 1 over 32.
    const HosekSkyState sky = hosek_rgb_sky(1.0f, 0.0f, 1.5707964f / 8.0f);
    const float w[6] = {1, 5, 10, 10, 5, 1};
    float expected = 0.0f;
    for (int j = 0; j < 6; ++j) expected += w[j] / 32.0f * radiance_at(1, 0, 1, j);
    EXPECT_NEAR(sky.radiances[1], expected, 1e-4f);
}

}  // namespace
}  // namespace qv::terrain::sky

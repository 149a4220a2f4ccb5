// The IBL family's host helpers: tier names, the map report, and the two
// material checks with their clamps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "scene/settings/ibl_helpers.hpp"

namespace qv::scene::settings {
namespace {

// Checks the image-based lighting helpers as plain functions: names and tiers converted both ways,
// map sizes reported as text, and two small shading formulas. No test needs a device or generated
// maps, because the report takes flags saying which maps exist. Most expected values are compared
// exactly, with float tolerance kept for mixes that round.
TEST(QualityLevel, MatchesTheFourNamesExactly) {
    for (const char* name : {"low", "medium", "high", "ultra"}) {
        const auto level = quality_level_from_name(name);
        ASSERT_TRUE(level.ok()) << name;
        EXPECT_EQ(quality_level_name(*level), name);
    }
    // Near misses count as unknown: a capital letter or a trailing space is enough for refusal.
    // The message is the same for every name and does not quote it.
    for (const char* name : {"Medium", "High", "", "ultra ", "extreme"}) {
        const auto level = quality_level_from_name(name);
        ASSERT_FALSE(level.ok()) << name;
        EXPECT_EQ(level.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(level.error().message(), "Quality must be one of: 'low', 'medium', 'high', 'ultra'");
    }
}

struct InfoCase {
    QualityLevel level;
    std::array<std::string, 3> info;
};

TEST(IblTextureInfo, ReportsEachTiersSizes) {
    // Each doubling of the specular cube adds one mip, so every chain ends at 8x8: 128, 64, 32,
    // 16, 8 makes five. The last map is 512x512 in every tier.
    const InfoCase cases[] = {
        {QualityLevel::Low, {"64x64 (6 faces)", "128x128 (6 faces, 5 mips)", "512x512"}},
        {QualityLevel::Medium, {"128x128 (6 faces)", "256x256 (6 faces, 6 mips)", "512x512"}},
        {QualityLevel::High, {"256x256 (6 faces)", "512x512 (6 faces, 7 mips)", "512x512"}},
        // Ultra keeps the irradiance cube of high.
        {QualityLevel::Ultra, {"256x256 (6 faces)", "1024x1024 (6 faces, 8 mips)", "512x512"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(quality_level_name(c.level)));
        const render::ibl::IBLQuality quality = ibl_quality(c.level);
        // The tier must survive the trip to the renderer's quality and back.
        EXPECT_EQ(ibl_quality_level(quality), c.level);
        EXPECT_EQ(ibl_texture_info(quality, {true, true, true}), c.info);
    }
}

TEST(IblTextureInfo, NamesTheMapsNotYetGenerated) {
    EXPECT_EQ(ibl_texture_info(render::ibl::IBLQuality::Medium, {}),
              (std::array<std::string, 3>{"Not generated", "Not generated", "Not generated"}));
    // The flags work one by one: with only the specular map present, its neighbours still read as
    // not generated.
    EXPECT_EQ(ibl_texture_info(render::ibl::IBLQuality::High, {.specular = true}),
              (std::array<std::string, 3>{"Not generated", "512x512 (6 faces, 7 mips)", "Not generated"}));
}

TEST(SampleBrdfLut, FollowsTheClampedApproximation) {
    // The pairs fit (1 - roughness) x (1 - n_dot_v)^5 and n_dot_v x roughness. At (0.5, 0.5) that
    // is 0.5 x 0.03125 = 0.015625 and 0.25.
    const struct {
        float n_dot_v, roughness;
        std::array<float, 2> expected;
    } cases[] = {
        {0.0f, 0.0f, {1.0f, 0.0f}},
        {1.0f, 0.0f, {0.0f, 0.0f}},
        {0.5f, 0.5f, {0.015625f, 0.25f}},
        {2.0f, -1.0f, {0.0f, 0.0f}},   // clamped to (1, 0)
        {-3.0f, 0.25f, {0.75f, 0.0f}},  // clamped to (0, 0.25)
    };
    for (const auto& c : cases)
        EXPECT_EQ(sample_brdf_lut(c.n_dot_v, c.roughness), c.expected) << c.n_dot_v << ", " << c.roughness;
    // Clamping does not remove a NaN here; it reaches both results. It needs isnan, since NaN
    // never equals itself.
    const auto nan = sample_brdf_lut(std::numeric_limits<float>::quiet_NaN(), 0.5f);
    EXPECT_TRUE(std::isnan(nan[0]) && std::isnan(nan[1]));
}

TEST(IblMaterialF0, MixesTheColourAndFourPercentByMetallic) {
    EXPECT_EQ(ibl_material_f0(0.0f, 0.9f, 0.1f, 0.3f), (std::array<float, 3>{0.04f, 0.04f, 0.04f}));
    EXPECT_EQ(ibl_material_f0(1.0f, 0.9f, 0.1f, 0.3f), (std::array<float, 3>{0.9f, 0.1f, 0.3f}));
    // Halfway, each channel is half the colour plus half of 0.04: 0.5 + 0.02 = 0.52 for red and
    // 0.02 for the others.
    const auto half = ibl_material_f0(0.5f, 1.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(half[0], 0.52f);
    EXPECT_FLOAT_EQ(half[1], 0.02f);
    EXPECT_FLOAT_EQ(half[2], 0.02f);
    // Metallic is clamped, the colour is not.
    EXPECT_EQ(ibl_material_f0(7.0f, 2.0f, -1.0f, 0.5f), (std::array<float, 3>{2.0f, -1.0f, 0.5f}));
}

TEST(IblNotEnabled, NamesTheMethodToCallFirst) {
    EXPECT_EQ(ibl_not_enabled().message(), "IBL not enabled. Call enable_ibl() first.");
}

}  // namespace
}  // namespace qv::scene::settings

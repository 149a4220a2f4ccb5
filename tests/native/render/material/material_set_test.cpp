/*
 * Pins the values a MaterialSet holds after its two factories, terrain_default and custom, the
 * order in which their arguments are checked, and the byte layout of a PbrMaterial record. The
 * terrain cases point the material folder at the test's own temporary folder, while the custom
 * ones need no folder. Text from repr() is compared whole, so number formatting is part of what is
 * fixed here.
 */
#include "render/material/material_set.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/material/material_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace qv::render::material {
namespace {

using testing::ScopedMaterialDir;

class MaterialSetTest : public qv::testing::TempDirTest {};

TEST_F(MaterialSetTest, TheTerrainDefaultHasFourLayersInBlendOrder) {
    // Nothing is written to this folder, so no texture is found whatever the real material folder
    // holds. That is why the flags are 0 and the four paths empty further down.
    ScopedMaterialDir dir(dir_.string());
    auto set = MaterialSet::terrain_default();
    ASSERT_TRUE(set.ok());
    EXPECT_EQ(set->repr(), "MaterialSet(materials=4, triplanar_scale=6.0, normal_strength=1.0, blend_sharpness=4.0)");
    ASSERT_EQ(set->material_count(), 4u);
    // These normal scales hold for a strength of 1.0. Other strengths multiply them.
    const struct {
        std::array<float, 4> color;
        float roughness, normal_scale;
    } expected[] = {
        {{0.28f, 0.26f, 0.24f, 1.0f}, 0.5f, 1.5f},
        {{0.18f, 0.38f, 0.10f, 1.0f}, 0.85f, 0.8f},
        {{0.35f, 0.25f, 0.15f, 1.0f}, 0.5f, 1.2f},
        {{0.95f, 0.97f, 1.0f, 1.0f}, 0.25f, 0.3f},
    };
    // The comparisons are exact, so the values must be stored as given, with no rounding or colour
    // conversion. The index also fixes the layer order.
    for (std::size_t i = 0; i < 4; ++i) {
        const PbrMaterial& m = set->materials()[i];
        EXPECT_EQ(m.base_color, expected[i].color) << i;
        EXPECT_EQ(m.roughness, expected[i].roughness) << i;
        EXPECT_EQ(m.normal_scale, expected[i].normal_scale) << i;
        EXPECT_EQ(m.metallic, 0.0f);
        EXPECT_EQ(m.occlusion_strength, 1.0f);
        EXPECT_EQ(m.emissive, (std::array<float, 3>{0, 0, 0}));
        EXPECT_EQ(m.alpha_cutoff, 0.5f);
        EXPECT_EQ(m.texture_flags, 0u);
    }
    EXPECT_EQ(set->texture_paths(), (std::vector<std::optional<std::string>>(4)));
}

TEST_F(MaterialSetTest, NormalStrengthScalesEveryLayerAndNaNGivesZero) {
    ScopedMaterialDir dir(dir_.string());
    // Zero is a legal strength because the check refuses only values below it.
    for (float strength : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        auto set = MaterialSet::terrain_default(6.0f, strength, 4.0f);
        ASSERT_TRUE(set.ok()) << strength;  // NaN passes the ordered comparisons
        for (const PbrMaterial& m : set->materials()) EXPECT_EQ(m.normal_scale, 0.0f) << strength;
    }
    auto doubled = MaterialSet::terrain_default(2.0f, 2.0f, 0.5f);
    // The first layer's 1.5 times a strength of 2.0.
    EXPECT_EQ(doubled->materials()[0].normal_scale, 3.0f);
    EXPECT_EQ(doubled->repr(), "MaterialSet(materials=4, triplanar_scale=2.0, normal_strength=2.0, blend_sharpness=0.5)");
    EXPECT_EQ(MaterialSet::terrain_default(6.0f, std::nanf(""), 4.0f)->repr(),
              "MaterialSet(materials=4, triplanar_scale=6.0, normal_strength=NaN, blend_sharpness=4.0)");
}

TEST(MaterialSetCustom, HasOneUntexturedLayerWithMetallicSnapped) {
    const struct {
        // Snapping needs more than one half: 0.5 itself goes down to 0, while 0.51 goes up to 1.
        float metallic, stored;
    } cases[] = {{0.5f, 0.0f}, {0.51f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
    for (const auto& c : cases) {
        auto set = MaterialSet::custom({1.0f, 0.0f, 0.0f}, c.metallic, 0.5f);
        ASSERT_TRUE(set.ok());
        ASSERT_EQ(set->material_count(), 1u);
        EXPECT_EQ(set->materials()[0].metallic, c.stored) << c.metallic;
    }
    // Roughness sits exactly on its lower bound. The strength of -0.0 passes the >= 0 check and
    // compares equal to 0.0 as a normal scale, yet repr() must still show its sign.
    auto set = MaterialSet::custom({2.0f, -1.0f, 0.5f}, 0.0f, 0.04f, 3.0f, -0.0f, 2.0f);
    ASSERT_TRUE(set.ok());
    const PbrMaterial& m = set->materials()[0];
    EXPECT_EQ(m.base_color, (std::array<float, 4>{2.0f, -1.0f, 0.5f, 1.0f}));  // the colour is not checked
    EXPECT_EQ(m.roughness, 0.04f);
    EXPECT_EQ(m.normal_scale, 0.0f);
    EXPECT_EQ(set->texture_paths(), (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(set->repr(), "MaterialSet(materials=1, triplanar_scale=3.0, normal_strength=-0.0, blend_sharpness=2.0)");
}

TEST(MaterialSetCustom, ChecksRunInOrderAndReportTheFirstFailure) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Rows with two bad values fix the order. A metallic of 2.0 with a scale of 0 reports the
    // scale, 1.5 with a roughness of 0.03 reports the metallic, and a strength of -0.1 with a
    // sharpness of 0 reports the strength.
    const struct {
        float metallic, roughness, scale, strength, sharpness;
        const char* message;
    } cases[] = {
        {0.0f, 0.03f, 1.0f, 0.0f, 1.0f, "roughness must be in [0.04, 1.0]"},
        {1.5f, 0.03f, 1.0f, 0.0f, 1.0f, "metallic must be in [0, 1]"},
        {2.0f, 0.5f, 0.0f, 0.0f, 1.0f, "triplanar_scale must be > 0"},
        {0.0f, 0.5f, 1.0f, -0.1f, 0.0f, "normal_strength must be >= 0"},
        {0.0f, 0.5f, 1.0f, 0.0f, -1.0f, "blend_sharpness must be > 0"},
        {-0.01f, 0.5f, 1.0f, 0.0f, 1.0f, "metallic must be in [0, 1]"},
        {nan, 0.5f, 1.0f, 0.0f, 1.0f, "metallic must be in [0, 1]"},
        {0.0f, 1.01f, 1.0f, 0.0f, 1.0f, "roughness must be in [0.04, 1.0]"},
        {0.0f, nan, 1.0f, 0.0f, 1.0f, "roughness must be in [0.04, 1.0]"},
    };
    for (const auto& c : cases) {
        auto set = MaterialSet::custom({1, 0, 0}, c.metallic, c.roughness, c.scale, c.strength, c.sharpness);
        ASSERT_FALSE(set.ok()) << c.message;
        EXPECT_EQ(set.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(set.error().message(), c.message);
    }
    // NaN is refused for metallic and roughness, which must lie inside a range, but accepted for
    // these three: a test such as scale <= 0 is false for NaN.
    EXPECT_TRUE(MaterialSet::custom({1, 0, 0}, 0.5f, 0.5f, nan, nan, nan).ok());
    EXPECT_EQ(MaterialSet::terrain_default(-1.0f, -1.0f, -1.0f).error().message(), "triplanar_scale must be > 0");
}

TEST(PbrMaterialRecord, IsSixteenLittleEndianWords) {
    PbrMaterial m;
    m.base_color = {1.0f, 0.5f, 0.25f, 2.0f};
    m.metallic = 1.0f;
    m.roughness = 0.5f;
    m.normal_scale = -2.0f;
    m.texture_flags = 0x01020304;
    const auto bytes = to_bytes(m);
    // Joins four bytes, lowest first, by shifting, so the result does not depend on the byte order
    // of the machine running the test.
    auto word = [&](int i) {
        return std::uint32_t(bytes[4 * i]) | std::uint32_t(bytes[4 * i + 1]) << 8 |
               std::uint32_t(bytes[4 * i + 2]) << 16 | std::uint32_t(bytes[4 * i + 3]) << 24;
    };
    EXPECT_EQ(word(0), 0x3F800000u);   // 1.0
    EXPECT_EQ(word(1), 0x3F000000u);   // 0.5
    // The base colour fills words 0 to 3, so this is its alpha.
    EXPECT_EQ(word(3), 0x40000000u);   // 2.0
    EXPECT_EQ(word(6), 0xC0000000u);   // -2.0
    EXPECT_EQ(word(7), 0x3F800000u);   // occlusion 1.0
    EXPECT_EQ(word(11), 0x3F000000u);  // alpha cutoff 0.5
    EXPECT_EQ(word(12), 0x01020304u);
    // Byte 48 is the first of word 12 (4 * 12) and holds the low byte of the flags.
    EXPECT_EQ(bytes[48], 0x04);
    // Padding that brings the record to 16 words, or 64 bytes, and has to be zero.
    for (int i = 13; i < 16; ++i) EXPECT_EQ(word(i), 0u);
}

}  // namespace
}  // namespace qv::render::material

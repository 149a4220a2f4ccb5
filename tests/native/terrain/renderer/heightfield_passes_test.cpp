// The height AO and sun-visibility passes' arithmetic: output sizes,
// workgroups, the recreation log text and the kernels' parameter blocks.
#include "terrain/renderer/passes/heightfield/heightfield_passes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::terrain::renderer {
namespace {

TEST(HeightfieldPassSizeTest, ScaleIsHeldToATenthAndOne) {
    struct Case {
        std::uint32_t w, h;
        float scale;
        std::uint32_t out_w, out_h;
    };
    const Case cases[] = {
        {1920, 1080, 0.5f, 960, 540}, {1920, 1080, 0.05f, 192, 108}, {1920, 1080, 2.0f, 1920, 1080},
        {1, 1, 0.1f, 1, 1},           {5, 3, 0.5f, 2, 1},            {0, 0, 0.5f, 1, 1},
        {64, 48, std::numeric_limits<float>::quiet_NaN(), 1, 1},
    };
    for (const Case& c : cases) {
        const HeightfieldPassSize size = heightfield_pass_size(c.w, c.h, c.scale);
        EXPECT_EQ(size.width, c.out_w) << c.w << "x" << c.h << " at " << c.scale;
        EXPECT_EQ(size.height, c.out_h) << c.w << "x" << c.h << " at " << c.scale;
    }
    EXPECT_EQ(heightfield_pass_size(10, 10, 0.05f).scale, 0.1f);
    EXPECT_EQ(heightfield_workgroups(960, 540), (std::array<std::uint32_t, 3>{120, 68, 1}));
    EXPECT_EQ(heightfield_workgroups(1, 9), (std::array<std::uint32_t, 3>{1, 2, 1}));
}

TEST(HeightfieldPassSizeTest, RecreationText) {
    EXPECT_EQ(heightfield_recreate_text("Recreating height AO texture: ", {0, 0}, {960, 540}, 0.5f, 1920, 1080),
              "Recreating height AO texture: 0x0 -> 960x540 (scale=0.50 of 1920x1080)");
    EXPECT_EQ(heightfield_recreate_text("Recreating sun visibility texture: ", {960, 540}, {64, 36}, 0.1f, 640, 360),
              "Recreating sun visibility texture: 960x540 -> 64x36 (scale=0.10 of 640x360)");
}

TEST(HeightfieldParamsTest, HeightAoBlock) {
    terrain::params::HeightAoSettingsNative settings;
    settings.directions = 8;
    settings.steps = 12;
    settings.max_distance = 50.0f;
    settings.strength = 0.75f;
    const HeightfieldInputs in{200.0f, 2.5f, 100, 50, -3.0f};
    const HeightAoParams p = height_ao_params(settings, in, {40, 20});
    EXPECT_EQ(p.directions, 8u);
    EXPECT_EQ(p.steps, 12u);
    EXPECT_EQ(p.max_distance, 50.0f);
    EXPECT_EQ(p.strength, 0.75f);
    EXPECT_EQ(p.spacing[0], 2.0f);
    EXPECT_EQ(p.spacing[1], 4.0f);
    EXPECT_EQ(p.height_scale, 2.5f);
    EXPECT_EQ(p.height_min, -3.0f);
    EXPECT_EQ(p.output_size[0], 40u);
    EXPECT_EQ(p.output_size[1], 20u);
    EXPECT_EQ(p.height_size[0], 100u);
    EXPECT_EQ(p.height_size[1], 50u);
}

TEST(HeightfieldParamsTest, SunVisibilityHardModeAndSunTowardsTheSun) {
    for (const char* hard : {"hard", "HARD", "hArD"}) EXPECT_TRUE(sun_visibility_hard_mode(hard)) << hard;
    for (const char* soft : {"soft", "hard ", "har", "", "hardest"}) EXPECT_FALSE(sun_visibility_hard_mode(soft)) << soft;

    terrain::params::SunVisibilitySettingsNative settings;
    settings.samples = 6;
    settings.softness = 0.5f;
    settings.bias = 0.2f;
    const HeightfieldInputs in{10.0f, 1.0f, 10, 10, 0.0f};
    settings.mode = "Hard";
    SunVisibilityParams p = sun_visibility_params(settings, in, {8, 8}, {0.0f, 3.0f, 4.0f});
    EXPECT_EQ(p.samples, 1u);
    EXPECT_EQ(p.softness, 0.0f);
    // The unit vector towards the sun, Z up, as the kernel marches.
    EXPECT_FLOAT_EQ(p.sun_direction[0], 0.0f);
    EXPECT_FLOAT_EQ(p.sun_direction[1], 0.6f);
    EXPECT_FLOAT_EQ(p.sun_direction[2], 0.8f);
    EXPECT_EQ(p.bias, 0.2f);
    settings.mode = "soft";
    p = sun_visibility_params(settings, in, {8, 8}, {0.0f, 3.0f, 4.0f});
    EXPECT_EQ(p.samples, 6u);
    EXPECT_EQ(p.softness, 0.5f);
}

}  // namespace
}  // namespace qv::terrain::renderer

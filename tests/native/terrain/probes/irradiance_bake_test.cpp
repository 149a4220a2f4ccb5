#include "terrain/probes/irradiance_bake.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/log_capture.hpp"
#include "terrain/probes/bake_progress.hpp"

namespace {

using namespace qv::terrain::probes;
using qv::terrain::params::ProbeSettingsNative;

TEST(IrradianceBake, RayCountZeroGivesOneDirectionHalfwayUp) {
    const std::vector<qv::foundation::math::Vec3> dirs = hemisphere_directions(0);
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_NEAR(dirs[0][0], 0.8660254f, 1e-6f);
    EXPECT_NEAR(dirs[0][1], 0.0f, 1e-7f);
    EXPECT_FLOAT_EQ(dirs[0][2], 0.5f);
    for (const qv::foundation::math::Vec3& d : hemisphere_directions(64)) EXPECT_GT(d[2], 0.0f);
}

TEST(IrradianceBake, OpenSkyProjectsTheCosineWeightedSky) {
    ProbeSettingsNative settings;
    settings.ray_count = 1;
    settings.sky_color = {1.0f, 0.5f, 0.25f};
    settings.sky_intensity = 2.0f;
    const ProbePlacement placement =
        resolve_placement_from_grid({2, 1}, std::nullopt, std::nullopt, {}, 5.0f, 1.0f, 1.0f);
    const std::vector<ShCoefficients> sh = bake_irradiance(placement, settings, {}, 1.0f, 1.0f);
    ASSERT_EQ(sh.size(), 2u);
    // One direction (0.866, 0, 0.5): Y00 x 0.5 x 2 pi x 2 x colour.
    const float weight = 0.5f * 6.2831855f * 2.0f;
    EXPECT_NEAR(sh[0][0], 0.282095f * weight * 1.0f, 1e-5f);
    EXPECT_NEAR(sh[0][2], 0.282095f * weight * 0.25f, 1e-5f);
    EXPECT_NEAR(sh[0][3 * 3 + 0], 0.488603f * 0.8660254f * weight, 1e-5f);  // Y11 = x
    EXPECT_NEAR(sh[0][1 * 3 + 0], 0.0f, 1e-6f);                            // Y1-1 = y
    EXPECT_EQ(sh[0], sh[1]);  // without heights every probe sees the same sky
}

TEST(IrradianceBake, AWallBlocksTheDirectionsBehindIt) {
    // 3 x 3 heights on a span of 1: a tall ridge along x = +0.5.
    const std::vector<float> heights{0, 0, 100, 0, 0, 100, 0, 0, 100};
    const HeightGrid grid{heights, 3, 3};
    EXPECT_TRUE(direction_blocked(grid, {0.0f, 0.0f, 1.0f}, {0.8660254f, 0.0f, 0.5f}, 1.0f, 1.0f));
    EXPECT_FALSE(direction_blocked(grid, {0.0f, 0.0f, 1.0f}, {-0.8660254f, 0.0f, 0.5f}, 1.0f, 1.0f));
    // All-NaN samples block nothing.
    const std::vector<float> nan_heights(9, std::nanf(""));
    EXPECT_FALSE(direction_blocked({nan_heights, 3, 3}, {0.0f, 0.0f, 1.0f}, {0.866f, 0.0f, 0.5f}, 1.0f, 1.0f));
}

TEST(IrradianceBake, GpuRecordIsChannelMajorAndZeroFilled) {
    ShCoefficients sh{};
    for (std::size_t i = 0; i < sh.size(); ++i) sh[i] = static_cast<float>(i + 1);
    const GpuProbeData record = to_gpu_probe(sh);
    EXPECT_EQ(record.values[0], 1.0f);   // c0.r
    EXPECT_EQ(record.values[1], 4.0f);   // c1.r
    EXPECT_EQ(record.values[8], 25.0f);  // c8.r
    EXPECT_EQ(record.values[9], 0.0f);
    EXPECT_EQ(record.values[12], 2.0f);  // c0.g
    EXPECT_EQ(record.values[24 + 8], 27.0f);  // c8.b
}

TEST(IrradianceBake, KeyIgnoresEnabledButFollowsEveryBakeInput) {
    ProbeSettingsNative base;
    const auto key = [](const ProbeSettingsNative& s, float span = 1.0f, float scale = 1.0f, std::uint64_t id = 7) {
        return irradiance_bake_key(s, 4, 4, span, scale, id);
    };
    ProbeSettingsNative enabled = base;
    enabled.enabled = true;
    EXPECT_EQ(key(base), key(enabled));
    ProbeSettingsNative colour = base;
    colour.sky_color[1] = 0.7f;
    EXPECT_NE(key(base), key(colour));
    EXPECT_NE(key(base), key(base, 2.0f));
    EXPECT_NE(key(base), key(base, 1.0f, 3.0f));
    EXPECT_NE(key(base), key(base, 1.0f, 1.0f, 8));
    ProbeSettingsNative origin = base;
    origin.origin = qv::terrain::params::F32Pair{0.0f, 0.0f};
    EXPECT_NE(key(base), key(origin));
}

TEST(IrradianceBake, UniformsOfActiveAndInactiveGrids) {
    EXPECT_EQ(inactive_probe_uniforms()[3], 0.0f);
    ProbeGridDesc grid{.origin = {-0.5f, -0.5f}, .spacing = {0.25f, 0.5f}, .dims = {5, 3}, .height_offset = 5.0f};
    const ProbeGridUniforms u = active_probe_uniforms(grid, std::nullopt, 15);
    EXPECT_EQ(u, (ProbeGridUniforms{-0.5f, -0.5f, 5.0f, 1.0f, 0.25f, 0.5f, 5.0f, 3.0f, 0.5f, 1.0f, 1.0f, 15.0f}));
    EXPECT_EQ(active_probe_uniforms(grid, 0.0f, 15)[8], 1e-6f);
}

TEST(IrradianceBake, LargeBakesLogTheirProgress) {
    qv::testing::LogCapture capture;
    ProbeSettingsNative settings;
    settings.ray_count = 1u << 14;
    const ProbePlacement placement =
        resolve_placement_from_grid({4, 4}, std::nullopt, std::nullopt, {}, 5.0f, 1.0f, 1.0f);
    (void)bake_irradiance(placement, settings, {}, 1.0f, 1.0f);
    std::vector<std::string> messages;
    for (const auto& r : capture.records())
        if (r.target == kProbeLogTarget) messages.push_back(r.message);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "irradiance probe bake: 16 probes, 262144 samples");
    EXPECT_EQ(messages.back(), "irradiance probe bake: 16/16 probes (100%)");
    EXPECT_LE(messages.size(), 11u);

    qv::testing::LogCapture quiet;
    settings.ray_count = 4;
    (void)bake_irradiance(placement, settings, {}, 1.0f, 1.0f);
    EXPECT_TRUE(quiet.records().empty());
}

}  // namespace

/*
 * Checks how build_scene turns terrain arguments into a terrain description, comparing the result
 * with what terrain_request put in. Two runs cover albedo maps of three and four channels, and a
 * last one a request that has heights only.
 */
#include <gtest/gtest.h>

#include <vector>

#include "points/splat/fused_scene_builder.hpp"

namespace qv::points::splat {
namespace {

FusedSceneRequest terrain_request(std::uint64_t channels) {
    FusedSceneRequest request;
    request.heights = HeightsInput{2, 3, {0, 1, 2, 3, 4, 5}};
    request.spacing = {0.5f, 2.0f};
    request.exaggeration = 3.0f;
    request.terrain_albedo = {0.1f, 0.2f, 0.3f};
    AlbedoMapInput map{{2, 3, channels}, {}};
    // Each byte equals its own index, so a swapped or skipped channel shows up in the result.
    for (std::uint64_t i = 0; i < 6 * channels; ++i) map.bytes.push_back(static_cast<std::uint8_t>(i));
    request.terrain_albedo_map = map;
    request.terrain_albedo_sampling = "nearest";
    return request;
}

TEST(BuildScene, TerrainDescriptionFromTheArguments) {
    const FusionParams params = fusion_params(FusionArguments{}).value();
    struct Case {
        std::uint64_t channels;
        std::vector<std::uint8_t> rgba;
    };
    // Three channels gain an alpha of 255 per texel, 0 1 2 becoming 0 1 2 255; four channels pass
    // through unchanged.
    const Case cases[] = {
        {3, {0, 1, 2, 255, 3, 4, 5, 255, 6, 7, 8, 255, 9, 10, 11, 255, 12, 13, 14, 255, 15, 16, 17, 255}},
        {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
    };
    for (const auto& c : cases) {
        auto inputs = build_scene(terrain_request(c.channels), params);
        ASSERT_TRUE(inputs.ok()) << inputs.error().error.message();
        ASSERT_TRUE(inputs->terrain);
        const FusedTerrainDesc& t = *inputs->terrain;
        EXPECT_EQ(t.heights, (std::vector<float>{0, 1, 2, 3, 4, 5}));
        ASSERT_TRUE(t.albedo.has_value());
        EXPECT_EQ(*t.albedo, c.rgba);
        // The input shape lists rows before columns: 2, 3 becomes height 2 and width 3.
        EXPECT_EQ(t.width, 3u);
        EXPECT_EQ(t.height, 2u);
        EXPECT_EQ(t.spacing_x, 0.5f);
        EXPECT_EQ(t.spacing_y, 2.0f);
        EXPECT_EQ(t.exaggeration, 3.0f);
        EXPECT_EQ(t.albedo_color, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
        EXPECT_TRUE(t.from_scene_arguments);
        EXPECT_FALSE(t.bilinear);
        EXPECT_EQ(inputs->scene.page_count(), 0u);
    }
    // Without a map or a sampling name the albedo stays empty and sampling falls back to bilinear.
    FusedSceneRequest plain;
    plain.heights = HeightsInput{1, 1, {7}};
    auto inputs = build_scene(plain, params);
    ASSERT_TRUE(inputs.ok());
    EXPECT_FALSE(inputs->terrain->albedo.has_value());
    EXPECT_TRUE(inputs->terrain->bilinear);
}

}  // namespace
}  // namespace qv::points::splat

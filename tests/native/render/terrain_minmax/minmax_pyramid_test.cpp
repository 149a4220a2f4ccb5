#include "render/terrain_minmax/minmax_pyramid.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/gpu_fixture.hpp"
#include "support/log_capture.hpp"

namespace qv::render::terrain_minmax {
namespace {

using gpu::testing::GpuTest;

class TerrainPyramidTest : public GpuTest {};

TEST_P(TerrainPyramidTest, FullPrecisionKeepsOneMipPerLevelAndLogsItsSize) {
    // 5 x 3 samples: 4 x 2 cells, levels 4x2, 2x1, 1x1.
    std::vector<float> heights;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) heights.push_back(10.0f * r + c - 7.0f);
    testing::LogCapture logs(foundation::util::log::Level::Info);
    auto pyramid = TerrainMinMaxPyramid::from_heightfield_with_precision(device(), queue(), heights, 5, 3, false);
    ASSERT_TRUE(pyramid.ok()) << pyramid.error().full_text();
    EXPECT_EQ(pyramid->mip_count(), 3u);
    EXPECT_FALSE(pyramid->half_precision());
    EXPECT_EQ(pyramid->height_texture().spec().label, "hybrid-pt-terrain-height");
    EXPECT_EQ(pyramid->height_texture().format(), WGPUTextureFormat_R32Float);
    const auto& minmax = pyramid->minmax_texture();
    EXPECT_EQ(minmax.spec().label, "hybrid-pt-terrain-minmax");
    EXPECT_EQ(minmax.format(), WGPUTextureFormat_RG32Float);
    EXPECT_EQ(minmax.mip_level_count(), 3u);
    EXPECT_EQ(minmax.size(), (gpu::Extent3D{4, 2, 1}));
    EXPECT_EQ(minmax.usage(), WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    EXPECT_EQ(pyramid->minmax_bytes(), (8u + 2u + 1u) * 8u);
    EXPECT_EQ(pyramid->gpu_bytes(), 15u * 4u + 88u);
    EXPECT_EQ(pyramid->cells(), std::make_pair(4u, 2u));
    EXPECT_EQ(pyramid->min_height(), -7.0f);
    EXPECT_EQ(pyramid->max_height(), 17.0f);
    EXPECT_EQ(pyramid->mips().level_sizes[1], std::make_pair(2u, 1u));
    const std::vector<testing::LogRecord> expected{
        {foundation::util::log::Level::Info, "quarvex::path_tracing::hybrid_compute::terrain_heightfield",
         "hybrid-pt-terrain-minmax: 5x3 DEM -> 3 mips, 0.00 MiB total"}};
    EXPECT_EQ(logs.records(), expected);
}

TEST_P(TerrainPyramidTest, HalfPrecisionStoresWidenedBoundsAndFallsBackAboveTheHalfRange) {
    const std::vector<float> tenths(4, 0.1f);
    auto half = TerrainMinMaxPyramid::from_heightfield_with_precision(device(), queue(), tenths, 2, 2, true);
    ASSERT_TRUE(half.ok()) << half.error().full_text();
    EXPECT_TRUE(half->half_precision());
    EXPECT_EQ(half->minmax_texture().format(), WGPUTextureFormat_RG16Float);
    EXPECT_EQ(half->minmax_bytes(), 4u);

    std::vector<float> tall(4, 1.0f);
    tall[3] = 70000.0f;
    auto full = TerrainMinMaxPyramid::from_heightfield_with_precision(device(), queue(), tall, 2, 2, true);
    ASSERT_TRUE(full.ok());
    EXPECT_FALSE(full->half_precision());
    EXPECT_EQ(full->minmax_texture().format(), WGPUTextureFormat_RG32Float);
}

TEST_P(TerrainPyramidTest, RefusalsComeBeforeAnyTexture) {
    const std::vector<float> five(5, 0.0f);
    auto refused = TerrainMinMaxPyramid::from_heightfield_with_precision(device(), queue(), five, 1, 5, false);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Upload);
    EXPECT_EQ(refused.error().message(), "terrain heightfield must be at least 2x2 texels, got 1x5");
}

QV_GPU_TEST_ON_BACKENDS(TerrainPyramidTest);

}  // namespace
}  // namespace qv::render::terrain_minmax

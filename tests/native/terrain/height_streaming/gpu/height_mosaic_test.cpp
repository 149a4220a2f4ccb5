// The height mosaic on lavapipe and llvmpipe: a tiny 2 x 2 grid of 4 x 4
// slots, read back texel by texel through a compute shader (the mosaic's
// textures cannot be copied out).
#include "terrain/height_streaming/gpu/height_mosaic.hpp"

#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "terrain/height_streaming/gpu/mosaic_probe.hpp"

namespace qv::terrain::height_streaming {
namespace {

constexpr std::uint32_t kTilePx = 4;
constexpr std::uint32_t kSide = 2 * kTilePx;

class HeightMosaicTest : public MosaicProbeTest {
protected:
    HeightMosaic make(HeightMosaicConfig config = {std::nullopt, kTilePx, 2, 2}, bool filter_linear = false) {
        auto mosaic = HeightMosaic::create(device(), config, filter_linear);
        EXPECT_TRUE(mosaic.ok()) << mosaic.error().display();
        return std::move(mosaic).value();
    }

};

TEST_P(HeightMosaicTest, TexturesCoverTheSlotGridInTheirFormats) {
    const HeightMosaic mosaic = make({std::nullopt, kTilePx, 3, 2});
    const auto height = gpu::texture_facts(mosaic.height_texture().texture());
    EXPECT_EQ(height.size, (gpu::Extent3D{12, 8, 1}));
    EXPECT_EQ(height.format, WGPUTextureFormat_R32Float);
    EXPECT_EQ(height.usage, WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_StorageBinding);
    EXPECT_EQ(mosaic.height_texture().spec().label, "terrain-height-mosaic-r32f");
    const auto coverage = gpu::texture_facts(mosaic.coverage_texture().texture());
    EXPECT_EQ(coverage.size, (gpu::Extent3D{12, 8, 1}));
    EXPECT_EQ(coverage.format, WGPUTextureFormat_R8Unorm);
    EXPECT_EQ(mosaic.coverage_texture().spec().label, "terrain-height-coverage-mosaic-r8");
    EXPECT_EQ(mosaic.state().format(), HeightTexelFormat::R32Float);
}

TEST_P(HeightMosaicTest, AGridWithoutSlotsIsRefusedBeforeAnyTexture) {
    for (const HeightMosaicConfig& config : {HeightMosaicConfig{std::nullopt, kTilePx, 0, 2},
                                             HeightMosaicConfig{std::nullopt, kTilePx, 2, 0}}) {
        const auto refused = HeightMosaic::create(device(), config, false);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind(), ErrorKind::Upload);
        EXPECT_EQ(refused.error().message(), "height residency dimensions must be non-zero");
    }
}

TEST_P(HeightMosaicTest, UploadedTilesLandInTheirSlotsWithFullCoverage) {
    HeightMosaic mosaic = make();
    std::vector<float> first(kTilePx * kTilePx), second(kTilePx * kTilePx);
    for (std::uint32_t i = 0; i < first.size(); ++i) {
        first[i] = 100.0f + static_cast<float>(i);
        second[i] = -50.0f - static_cast<float>(i);
    }
    const auto a = mosaic.upload_tile(queue(), {1, 0, 0}, first);
    const auto b = mosaic.upload_tile(queue(), {1, 1, 1}, second);
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(*a, (MosaicSlot{0, 0}));
    EXPECT_EQ(*b, (MosaicSlot{1, 0}));

    // A tile whose heights are short is refused and writes nothing.
    const std::vector<float> short_tile(kTilePx * kTilePx - 1, 9.0f);
    const auto refused = mosaic.upload_tile(queue(), {1, 0, 1}, short_tile);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "height_data length mismatch: got 15, expected 16");

    // Slot (0, 0) holds the first tile, slot (1, 0) the second; the bottom
    // row of slots was never written and reads zero height and coverage.
    const auto texels = read_texels(mosaic);
    for (std::uint32_t y = 0; y < kSide; ++y) {
        for (std::uint32_t x = 0; x < kSide; ++x) {
            const auto [height, coverage] = texels[y * kSide + x];
            const std::uint32_t inside = (y % kTilePx) * kTilePx + x % kTilePx;
            float expected_height = 0.0f, expected_coverage = 0.0f;
            if (y < kTilePx) {
                expected_height = x < kTilePx ? first[inside] : second[inside];
                expected_coverage = 1.0f;
            }
            EXPECT_EQ(height, expected_height) << "texel (" << x << ", " << y << ")";
            EXPECT_EQ(coverage, expected_coverage) << "texel (" << x << ", " << y << ")";
        }
    }
}

TEST_P(HeightMosaicTest, AnEvictedSlotIsOverwrittenByTheNewTile) {
    HeightMosaic mosaic = make({std::nullopt, kTilePx, 1, 1});
    const std::vector<float> old_tile(16, 7.0f), new_tile(16, 11.0f);
    ASSERT_TRUE(mosaic.upload_tile(queue(), {2, 0, 0}, old_tile).ok());
    const auto slot = mosaic.upload_tile(queue(), {2, 3, 3}, new_tile);
    ASSERT_TRUE(slot.ok());
    EXPECT_EQ(*slot, (MosaicSlot{0, 0}));
    EXPECT_FALSE(mosaic.residency().is_resident({2, 0, 0}));
    for (const auto& [height, coverage] : read_texels(mosaic)) {
        EXPECT_EQ(height, 11.0f);
        EXPECT_EQ(coverage, 1.0f);
    }
}

TEST_P(HeightMosaicTest, FilteredHeightsWithoutFloatFilteringAreHalfFloats) {
    // The fixture's device is opened without optional features, so it
    // cannot filter 32-bit floats.
    ASSERT_FALSE(gpu::device_has_feature(device(), WGPUFeatureName_Float32Filterable));
    HeightMosaic mosaic = make({std::nullopt, kTilePx, 1, 1}, true);
    EXPECT_EQ(mosaic.state().format(), HeightTexelFormat::Rg16Float);
    EXPECT_EQ(gpu::texture_facts(mosaic.height_texture().texture()).format, WGPUTextureFormat_RG16Float);
    EXPECT_EQ(mosaic.height_texture().spec().label, "terrain-height-mosaic-rg16f");

    std::vector<float> heights(16, 1.0f);
    heights[5] = 70000.0f;  // past the largest half
    heights[6] = 0.1f;      // rounds to the nearest half
    ASSERT_TRUE(mosaic.upload_tile(queue(), {0, 0, 0}, heights).ok());
    const auto texels = read_texels(mosaic);
    ASSERT_EQ(texels.size(), 16u);
    EXPECT_EQ(texels[0].first, 1.0f);
    EXPECT_TRUE(std::isinf(texels[5].first) && texels[5].first > 0) << texels[5].first;
    EXPECT_EQ(texels[6].first, 0.0999755859375f);
    EXPECT_EQ(texels[6].second, 1.0f);
}

QV_GPU_TEST_ON_BACKENDS(HeightMosaicTest);

}  // namespace
}  // namespace qv::terrain::height_streaming

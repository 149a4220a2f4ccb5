#include "terrain/height_streaming/height_mosaic_state.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "support.hpp"

#include "foundation/util/half_float.hpp"

namespace qv::terrain::height_streaming {
namespace {

HeightMosaicState mosaic(std::uint32_t tile_px, std::uint32_t tiles_x, std::uint32_t tiles_y,
                         HeightTexelFormat format = HeightTexelFormat::R32Float) {
    auto state = HeightMosaicState::create({std::nullopt, tile_px, tiles_x, tiles_y}, format);
    EXPECT_TRUE(state.ok());
    return std::move(state).value();
}

using test::le_word_at;

TEST(HeightMosaicState, RowPitchesRoundUpToTheCopyAlignment) {
    struct Case {
        std::uint32_t tile_px, height_pitch, coverage_pitch;
    };
    for (const Case& c : {Case{64, 256, 256}, Case{65, 512, 256}, Case{8, 256, 256}, Case{256, 1024, 256},
                          Case{257, 1280, 512}}) {
        EXPECT_EQ(height_row_pitch(c.tile_px), c.height_pitch) << c.tile_px;
        EXPECT_EQ(coverage_row_pitch(c.tile_px), c.coverage_pitch) << c.tile_px;
    }
}

TEST(HeightMosaicState, FilteredMosaicsFallBackToHalfFloatsOnlyWithoutFloatFiltering) {
    EXPECT_EQ(choose_height_texel_format(true, false), HeightTexelFormat::Rg16Float);
    EXPECT_EQ(choose_height_texel_format(true, true), HeightTexelFormat::R32Float);
    EXPECT_EQ(choose_height_texel_format(false, false), HeightTexelFormat::R32Float);
}

TEST(HeightMosaicState, AGridWhoseTexelSizeWrapsIsRefused) {
    const auto refused = HeightMosaicState::create({std::nullopt, 65536, 65536, 1}, HeightTexelFormat::R32Float);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "height mosaic of 65536x1 slots of 65536 texels exceeds the 32-bit texture size");
    const auto zero = HeightMosaicState::create({std::nullopt, 64, 0, 1}, HeightTexelFormat::R32Float);
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error().message(), "height residency dimensions must be non-zero");
    EXPECT_TRUE(HeightMosaicState::create({std::nullopt, 65536, 65535, 1}, HeightTexelFormat::R32Float).ok());
}

TEST(HeightMosaicState, PreparedRowsArePaddedWithZerosToThePitch) {
    auto state = mosaic(65, 4, 2);
    std::vector<float> heights(65 * 65);
    std::vector<std::uint8_t> coverage(65 * 65);
    for (std::size_t i = 0; i < heights.size(); ++i) {
        heights[i] = static_cast<float>(i) * 0.5f;
        coverage[i] = static_cast<std::uint8_t>(i % 251);
    }
    const auto upload = state.prepare_covered_tile_upload({2, 1, 3}, heights, coverage);
    ASSERT_TRUE(upload.ok()) << upload.error().message();
    EXPECT_EQ(upload->tile, (TileId{2, 1, 3}));
    EXPECT_EQ(upload->slot, (MosaicSlot{0, 0}));
    EXPECT_EQ(upload->tile_px, 65u);
    EXPECT_EQ(upload->height_row_pitch, 512u);
    EXPECT_EQ(upload->coverage_row_pitch, 256u);
    ASSERT_EQ(upload->height_bytes.size(), 512u * 65u);
    ASSERT_EQ(upload->coverage_bytes.size(), 256u * 65u);

    for (std::size_t row : {std::size_t{0}, std::size_t{1}, std::size_t{64}}) {
        // The last texel of the row, then the padding after it.
        const std::size_t last = row * 65 + 64;
        EXPECT_EQ(le_word_at(upload->height_bytes, row * 512 + 64 * 4), std::bit_cast<std::uint32_t>(heights[last]));
        for (std::size_t pad = 65 * 4; pad < 512; pad += 4)
            ASSERT_EQ(le_word_at(upload->height_bytes, row * 512 + pad), 0u) << "row " << row << " byte " << pad;
        EXPECT_EQ(upload->coverage_bytes[row * 256 + 64], coverage[last]);
        for (std::size_t pad = 65; pad < 256; ++pad) ASSERT_EQ(upload->coverage_bytes[row * 256 + pad], 0u);
    }
}

TEST(HeightMosaicState, WrongSampleCountsAreRefusedAndLeaveTheResidencyAlone) {
    auto state = mosaic(64, 2, 2);
    const std::vector<float> short_heights(4095, 1.0f);
    const std::vector<std::uint8_t> coverage(4096, 255);
    const auto refused = state.prepare_covered_tile_upload({1, 0, 0}, short_heights, coverage);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "height_data length mismatch: got 4095, expected 4096");

    const std::vector<float> heights(4096, 1.0f);
    const std::vector<std::uint8_t> short_coverage(100, 255);
    const auto no_coverage = state.prepare_covered_tile_upload({1, 0, 0}, heights, short_coverage);
    ASSERT_FALSE(no_coverage.ok());
    EXPECT_EQ(no_coverage.error().message(), "coverage_data length mismatch: got 100, expected 4096");
    EXPECT_EQ(state.residency().resident_count(), 0u);
    EXPECT_TRUE(state.residency().recency().empty());
}

TEST(HeightMosaicState, HalfFloatHeightsRoundToNearestAndOverflowToInfinity) {
    auto state = mosaic(8, 1, 1, HeightTexelFormat::Rg16Float);
    std::vector<float> heights(64, 1.0f);
    heights[1] = 70000.0f;
    heights[2] = 1.0f + 1.0f / 4096.0f;  // halfway between two halves: ties to even
    heights[3] = -2.5f;
    const std::vector<std::uint8_t> coverage(64, 255);
    const auto upload = state.prepare_covered_tile_upload({0, 0, 0}, heights, coverage);
    ASSERT_TRUE(upload.ok());
    // Each texel: the height as a half in the low 16 bits, 0 in the high.
    EXPECT_EQ(le_word_at(upload->height_bytes, 0), 0x3C00u);
    EXPECT_EQ(le_word_at(upload->height_bytes, 4), 0x7C00u);
    EXPECT_TRUE(std::isinf(foundation::util::half_to_float(static_cast<std::uint16_t>(le_word_at(upload->height_bytes, 4)))));
    EXPECT_EQ(le_word_at(upload->height_bytes, 8), 0x3C00u);
    EXPECT_EQ(le_word_at(upload->height_bytes, 12), 0xC100u);
}

TEST(HeightMosaicState, PreparationEvictsWhenFullAndRemovedTilesFreeTheirSlot) {
    auto state = mosaic(8, 2, 1);
    const std::vector<float> heights(64, 3.0f);
    const std::vector<std::uint8_t> coverage(64, 255);
    const auto prepare = [&](const TileId& tile) {
        auto upload = state.prepare_covered_tile_upload(tile, heights, coverage);
        EXPECT_TRUE(upload.ok());
        return std::move(upload).value();
    };
    EXPECT_EQ(prepare({1, 0, 0}).slot, (MosaicSlot{0, 0}));
    EXPECT_EQ(prepare({1, 1, 0}).slot, (MosaicSlot{1, 0}));
    EXPECT_EQ(prepare({1, 0, 0}).evicted, std::nullopt) << "a resident tile keeps its slot";

    const auto third = prepare({1, 1, 1});
    EXPECT_EQ(third.slot, (MosaicSlot{1, 0}));
    EXPECT_EQ(third.evicted, (std::optional<TileId>{TileId{1, 1, 0}}));

    state.remove_mapping({1, 0, 0});
    EXPECT_EQ(prepare({1, 0, 1}).slot, (MosaicSlot{0, 0}));
    EXPECT_EQ(state.width(), 16u);
    EXPECT_EQ(state.height(), 8u);
}


TEST(HeightMosaicState, CodecFiguresLeaveWithTheirTileOrWhenItIsPreparedAgain) {
    auto state = HeightMosaicState::create({std::nullopt, 2, 1, 2}, HeightTexelFormat::R32Float);
    ASSERT_TRUE(state.ok());
    const std::vector<float> heights(4, 1.0f);
    const std::vector<std::uint8_t> coverage(4, 255);
    const TileId a{1, 0, 0}, b{1, 1, 0}, c{1, 0, 1};
    const QvxzUsage usage{0.25f, 3, true};

    // Only resident tiles keep figures.
    state->set_codec_usage(a, usage);
    EXPECT_TRUE(state->codec_usage().empty());

    ASSERT_TRUE(state->prepare_covered_tile_upload(a, heights, coverage).ok());
    ASSERT_TRUE(state->prepare_covered_tile_upload(b, heights, coverage).ok());
    state->set_codec_usage(a, usage);
    state->set_codec_usage(b, QvxzUsage{0.5f, 1, false});
    EXPECT_EQ(state->codec_usage().size(), 2u);
    EXPECT_EQ(state->codec_usage().at(a), usage);

    // New data for b replaces what its figures described.
    ASSERT_TRUE(state->prepare_covered_tile_upload(b, heights, coverage).ok());
    EXPECT_FALSE(state->codec_usage().contains(b));

    // c evicts a, the least recently used, and a's figures go with it.
    auto evicting = state->prepare_covered_tile_upload(c, heights, coverage);
    ASSERT_TRUE(evicting.ok());
    EXPECT_EQ(evicting->evicted, a);
    EXPECT_TRUE(state->codec_usage().empty());

    state->set_codec_usage(c, usage);
    state->remove_mapping(c);
    EXPECT_TRUE(state->codec_usage().empty());
}

}  // namespace
}  // namespace qv::terrain::height_streaming

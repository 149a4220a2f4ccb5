#include "terrain/height_streaming/color_mosaic_state.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qv::terrain::height_streaming {
namespace {

ColorMosaicState colour_mosaic(std::uint32_t tile_px, std::uint32_t tiles_x, std::uint32_t tiles_y) {
    auto state = ColorMosaicState::create({tile_px, tiles_x, tiles_y});
    EXPECT_TRUE(state.ok());
    return std::move(state).value();
}

std::vector<std::uint8_t> solid_rgba(std::uint32_t tile_px, std::uint8_t value) {
    return std::vector<std::uint8_t>(std::size_t{tile_px} * tile_px * 4, value);
}

TEST(ColorMosaicState, SizesWithoutSlotsOrBeyond32BitsAreRefused) {
    struct Case {
        ColorMosaicConfig config;
        const char* message;
    };
    for (const Case& c : {Case{{0, 2, 2}, "overlay mosaic dimensions must be non-zero"},
                          Case{{64, 0, 2}, "overlay mosaic dimensions must be non-zero"},
                          Case{{64, 2, 0}, "overlay mosaic dimensions must be non-zero"},
                          Case{{65536, 1, 65537}, "overlay mosaic of 1x65537 slots of 65536 texels exceeds the 32-bit texture size"}}) {
        const auto refused = ColorMosaicState::create(c.config);
        ASSERT_FALSE(refused.ok()) << c.message;
        EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(refused.error().message(), c.message);
    }
    EXPECT_TRUE(ColorMosaicState::create({65536, 65535, 1}).ok());
}

TEST(ColorMosaicState, ALengthOtherThanTilePxSquaredTimesFourIsRefusedAndChangesNothing) {
    auto state = colour_mosaic(64, 2, 2);
    for (std::size_t length : {std::size_t{0}, std::size_t{32 * 32 * 4}, std::size_t{64 * 64 * 4 - 1},
                               std::size_t{64 * 64 * 4 + 4}}) {
        const auto refused = state.prepare_tile_upload({1, 0, 0}, std::vector<std::uint8_t>(length));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message(),
                  "rgba_data length mismatch: got " + std::to_string(length) + ", expected 16384");
    }
    EXPECT_EQ(state.residency().resident_count(), 0u);
}

TEST(ColorMosaicState, TilesFillFreeSlotsRowByRowThenEvictTheLeastRecentlyUsed) {
    auto state = colour_mosaic(4, 2, 2);
    const TileId a{2, 0, 0}, b{2, 1, 0}, c{2, 0, 1}, d{2, 1, 1}, e{2, 2, 2};
    const MosaicSlot expected[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    int i = 0;
    for (const TileId& tile : {a, b, c, d}) {
        auto upload = state.prepare_tile_upload(tile, solid_rgba(4, 9));
        ASSERT_TRUE(upload.ok());
        EXPECT_EQ(upload->slot, expected[i++]);
        EXPECT_FALSE(upload->evicted);
    }
    // a and c were seen again: b is now the least recently used.
    state.mark_used(a);
    state.mark_used(c);
    auto upload = state.prepare_tile_upload(e, solid_rgba(4, 9));
    ASSERT_TRUE(upload.ok());
    EXPECT_EQ(upload->slot, (MosaicSlot{1, 0}));
    EXPECT_EQ(upload->evicted, b);
    EXPECT_FALSE(state.residency().is_resident(b));
    EXPECT_EQ(state.residency().resident_count(), 4u);
    // A resident tile keeps its slot.
    auto again = state.prepare_tile_upload(c, solid_rgba(4, 9));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->slot, (MosaicSlot{0, 1}));
    EXPECT_FALSE(again->evicted);
}

TEST(ColorMosaicState, RowsArePaddedWithZerosToTheCopyPitch) {
    auto state = colour_mosaic(3, 1, 1);
    std::vector<std::uint8_t> rgba(3 * 3 * 4);
    for (std::size_t k = 0; k < rgba.size(); ++k) rgba[k] = static_cast<std::uint8_t>(k + 1);
    auto upload = state.prepare_tile_upload({0, 0, 0}, rgba);
    ASSERT_TRUE(upload.ok());
    EXPECT_EQ(upload->row_pitch, 256u);
    ASSERT_EQ(upload->rgba_bytes.size(), 3u * 256u);
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t k = 0; k < 256; ++k) {
            const std::uint8_t want = k < 12 ? rgba[row * 12 + k] : 0;
            ASSERT_EQ(upload->rgba_bytes[row * 256 + k], want) << row << " " << k;
        }
    }
}

}  // namespace
}  // namespace qv::terrain::height_streaming

/*
 * Joins small hand-built tiles with mosaic and compares the resulting cells, or the exact refusal
 * text, with worked expectations. The tile helper builds constant-valued tiles, and cells copies
 * the joined floats out for comparison. Tiles are moved into mosaic, so a test cannot reuse its
 * vector afterwards. The last test turns to decode_terrarium_rgb and the shape checks it makes on
 * its input.
 */
#include "geo/terrarium/terrarium_mosaic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "geo/terrarium/terrarium_decode.hpp"

namespace qv::geo::terrarium {
namespace {

// A tile of `height` x `width` cells, every one `value`.
PlacedTile tile(std::uint32_t x, std::uint32_t y, float value, std::size_t height = 2, std::size_t width = 2,
                std::uint64_t column = std::numeric_limits<std::uint64_t>::max()) {
    // RasterArray::create takes bands, height, width in that order. The largest uint64 stands for
    // "no column given", in which case the mosaic column is x itself.
    auto raster = gis::RasterArray::create(gis::RasterData(std::vector<float>(height * width, value)), 1, height, width);
    return PlacedTile{3, x, y, column == std::numeric_limits<std::uint64_t>::max() ? x : column,
                      std::move(raster).value()};
}

std::vector<float> cells(const gis::RasterArray& array) { return *array.data().get<float>(); }

TEST(TerrariumMosaic, PlacesTilesByRowThenColumnWithGapsNanAndLaterTilesWinning) {
    std::vector<PlacedTile> tiles;
    tiles.push_back(tile(6, 9, 4.0f));
    tiles.push_back(tile(5, 8, 1.0f));
    tiles.push_back(tile(5, 9, 3.0f));
    tiles.push_back(tile(5, 9, 7.0f));  // the same place again, given later
    auto joined = mosaic(std::move(tiles));
    ASSERT_TRUE(joined.ok());
    ASSERT_EQ(joined->height(), 4u);
    ASSERT_EQ(joined->width(), 4u);
    const std::vector<float> got = cells(*joined);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Columns 5-6 and rows 8-9 of 2x2 tiles make 4x4 cells. No tile sits at (6, 8), so the upper
    // right quarter is NaN, and at (5, 9) the 7 replaces the earlier 3.
    const std::vector<float> expected{1, 1, nan, nan, 1, 1, nan, nan, 7, 7, 4, 4, 7, 7, 4, 4};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // NaN compares unequal to itself, so gaps need isnan rather than EXPECT_EQ.
        if (std::isnan(expected[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << i;
        } else {
            EXPECT_EQ(got[i], expected[i]) << i;
        }
    }
}

TEST(TerrariumMosaic, TheMosaicColumnDecidesTheOrderAcrossTheAntimeridian) {
    std::vector<PlacedTile> tiles;
    tiles.push_back(tile(0, 1, 10.0f, 1, 1, 8));  // east of the line, after the last column 7
    tiles.push_back(tile(7, 1, 70.0f, 1, 1));
    auto joined = mosaic(std::move(tiles));
    ASSERT_TRUE(joined.ok());
    EXPECT_EQ(cells(*joined), (std::vector<float>{70.0f, 10.0f}));
}

TEST(TerrariumMosaic, ATileOfAnotherSizeIsRefusedByItsName) {
    std::vector<PlacedTile> tiles;
    tiles.push_back(tile(4, 2, 1.0f, 2, 2));
    tiles.push_back(tile(5, 2, 1.0f, 2, 3));
    auto joined = mosaic(std::move(tiles));
    ASSERT_FALSE(joined.ok());
    // Sizes read width x height, so the tile 2 high and 3 wide is "3x2".
    EXPECT_EQ(joined.error().display(),
              "InvalidRaster: malformed_payload: elevation tile 3/5/2 is 3x2, expected 2x2");
}

TEST(TerrariumMosaic, AMosaicSpreadFarByItsGapsIsRefusedBeforeItIsReserved) {
    std::vector<PlacedTile> tiles;
    tiles.push_back(tile(0, 0, 1.0f, 1, 1));
    // Columns 0 to 2^29 span 536870913 one-cell tiles although just two are given; the limit is
    // 2^28 cells.
    tiles.push_back(tile(1u << 29, 0, 1.0f, 1, 1));
    auto joined = mosaic(std::move(tiles));
    ASSERT_FALSE(joined.ok());
    EXPECT_EQ(joined.error().display(),
              "InvalidArgument: invalid_argument: Terrarium mosaic of 536870913x1 tiles of 1x1 exceeds "
              "268435456 cells");
}

TEST(TerrariumDecode, SizesThatOverflowOrDisagreeWithThePixelsAreRefused) {
    const std::vector<std::uint8_t> pixels(6, 0);
    // Half the size_t range times 4 columns wraps around, so the size must be refused before it is
    // compared with the 6 bytes given.
    auto huge = decode_terrarium_rgb(pixels, std::numeric_limits<std::size_t>::max() / 2, 4);
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().display(), "InvalidShape: shape_mismatch: Terrarium tile is too large");
    // 2 x 2 pixels need 12 bytes, twice what the buffer holds.
    auto short_buffer = decode_terrarium_rgb(pixels, 2, 2);
    ASSERT_FALSE(short_buffer.ok());
    EXPECT_EQ(short_buffer.error().display(),
              "InvalidShape: shape_mismatch: Terrarium input must be shaped (height, width, 3)");
}

}  // namespace
}  // namespace qv::geo::terrarium

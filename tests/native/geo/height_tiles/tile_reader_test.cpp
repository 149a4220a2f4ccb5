/*
 * Checks what HeightReader supplies to a reader that implements only read_result:
 * read_covered_result calls it, then either adds a coverage of 255 for each sample or hands the
 * error back. A last test covers the size make_tile_data charges for a tile.
 */
#include <gtest/gtest.h>

#include "geo/height_tiles/tile_data.hpp"
#include "geo/height_tiles/tile_reader.hpp"

namespace qv::geo::height_tiles {
namespace {

// Heights that say which tile and size were asked for; tiles at lod 2 have
// no data.
class EchoReader final : public HeightReader {
public:
    Result<std::vector<float>> read_result(const WorldBounds&, const TileId& tile, std::uint32_t columns,
                                           std::uint32_t rows, float, float) const override {
        if (tile.lod == 2) return unexpected(Error::io("no tile " + tile.debug()));
        // Filling the samples with tile.x shows that the id arrived. Widening columns first keeps
        // the product from wrapping at 32 bits.
        return std::vector<float>(std::size_t{columns} * rows, static_cast<float>(tile.x));
    }
};

TEST(HeightReaderDefaultCoverage, BacksEverySampleOfASuccessfulRead) {
    const EchoReader reader;
    const auto read = reader.read_covered_result(WorldBounds{0, 0, 10, 10}, TileId{1, 1, 0}, 3, 2, 10, 10);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->heights, std::vector<float>(6, 1.0f));
    EXPECT_EQ(read->coverage, std::vector<std::uint8_t>(6, 255));
}

TEST(HeightReaderDefaultCoverage, PassesAFailureOnUnchanged) {
    const EchoReader reader;
    const auto read = reader.read_covered_result(WorldBounds{}, TileId{2, 3, 1}, 4, 4, 1, 1);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind(), ErrorKind::Io);
    // No text is added on the way: this is the message EchoReader made.
    EXPECT_EQ(read.error().message(), "no tile TileId { lod: 2, x: 3, y: 1 }");
}

TEST(TileData, ChargesFiveBytesPerSample) {
    const TileData tile = make_tile_data(TileId{1, 0, 1}, 64, 32, std::vector<float>(2048, 0.5f),
                                         std::vector<std::uint8_t>(2048, 255));
    // A sample costs four bytes for its float height and one for its coverage: 2048 * 5 = 10240.
    EXPECT_EQ(tile.byte_size, 64u * 32u * 5u);
    EXPECT_EQ(tile.id, (TileId{1, 0, 1}));
    EXPECT_EQ(tile.width, 64u);
    EXPECT_EQ(tile.height, 32u);
    EXPECT_EQ(tile.heights.size(), 2048u);
}

}  // namespace
}  // namespace qv::geo::height_tiles

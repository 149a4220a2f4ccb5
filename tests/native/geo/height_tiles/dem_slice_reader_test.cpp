/*
 * Checks how DemSliceHeightReader resamples a row-major grid of heights into tiles. Several tests
 * read a small plane whose bilinear samples have a closed form, so the expected values come from
 * plane_at. The bounds, the tile id and the two trailing extent arguments fix where a tile lies;
 * its samples come back row by row, the outer ones on the tile's edges. The other tests cover
 * grids of one row or column, positions past the bounds, non-finite numbers, coverage and refused
 * grids.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geo/height_tiles/dem_slice_reader.hpp"

namespace qv::geo::height_tiles {
namespace {

// A 3 x 3 DEM over (0, 0)..(100, 100) holding the plane h = 10 row + column:
// bilinear sampling reproduces a plane, so every sample is predictable from
// its world position as h = 10 (y / 50) + x / 50.
DemSliceHeightReader plane_dem() {
    std::vector<float> heights;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) heights.push_back(static_cast<float>(10 * r + c));
    // Dereferenced without a check: nine heights match 3 x 3, so create has no reason to refuse
    // them.
    return *DemSliceHeightReader::create(heights, 3, 3);
}

constexpr WorldBounds kSquare{0, 0, 100, 100};

// Grid samples stand 100 / (3 - 1) = 50 apart, so (75, 50) lies at row 1, column 1.5 and gives
// 11.5. This holds only inside kSquare, because reads outside it take the edge height.
float plane_at(float x, float y) { return 10.0f * (y / 50.0f) + x / 50.0f; }

TEST(DemSliceHeightReader, RootTileSpansTheWholeDem) {
    const auto heights = plane_dem().read_result(kSquare, TileId{0, 0, 0}, 5, 5, 100, 100);
    ASSERT_TRUE(heights.ok());
    ASSERT_EQ(heights->size(), 25u);
    // Five samples across 100 stand 25 apart with both edges included; i walks the rows along y
    // and j the columns along x.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            EXPECT_NEAR((*heights)[i * 5 + j], plane_at(25.0f * j, 25.0f * i), 1e-5f) << i << "," << j;
    // The corners fall on grid samples, so they are compared without tolerance; the last one is 10
    // * 2 + 2 = 22.
    EXPECT_EQ(heights->front(), 0.0f);
    EXPECT_EQ(heights->back(), 22.0f);
}

TEST(DemSliceHeightReader, ChildTilesCoverTheirQuarterAndShareEdgeSamples) {
    const DemSliceHeightReader dem = plane_dem();
    // Tiles of level 1 are 50 wide: west spans x 0..50, east x 50..100, and south lies next to
    // east along y.
    const auto west = dem.read_result(kSquare, TileId{1, 0, 0}, 5, 5, 100, 100);
    const auto east = dem.read_result(kSquare, TileId{1, 1, 0}, 5, 5, 100, 100);
    const auto south = dem.read_result(kSquare, TileId{1, 1, 1}, 5, 5, 100, 100);
    ASSERT_TRUE(west.ok() && east.ok() && south.ok());
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j)
            EXPECT_NEAR((*east)[i * 5 + j], plane_at(50.0f + 12.5f * j, 12.5f * i), 1e-5f) << i << "," << j;
        // West's last column and east's first both lie at x = 50 but are computed from different
        // tile ids. Equality is exact because a rounding difference would open a crack between
        // neighbouring tiles.
        EXPECT_EQ((*west)[i * 5 + 4], (*east)[i * 5 + 0]) << "row " << i;
        EXPECT_EQ((*east)[4 * 5 + i], (*south)[0 * 5 + i]) << "column " << i;
    }
}

TEST(DemSliceHeightReader, InterpolatesBetweenFourSamples) {
    // Only the far corner is raised: the middle of the cell gets a quarter.
    const auto dem = DemSliceHeightReader::create({0, 0, 0, 8}, 2, 2);
    ASSERT_TRUE(dem.ok());
    const auto heights = dem->read_result(WorldBounds{0, 0, 1, 1}, TileId{0, 0, 0}, 3, 3, 1, 1);
    ASSERT_TRUE(heights.ok());
    // Samples step by half a cell. The centre weighs the raised corner by 0.5 * 0.5, giving 2, and
    // the middles of the two edges that meet there weigh it by 0.5, giving 4.
    EXPECT_EQ(*heights, (std::vector<float>{0, 0, 0, 0, 2, 4, 0, 4, 8}));
}

TEST(DemSliceHeightReader, SingleRowOrColumnAndSingleSampleTiles) {
    const auto row = DemSliceHeightReader::create({0, 10, 20}, 3, 1);
    ASSERT_TRUE(row.ok());
    // Five samples over two grid intervals step by half a column, so heights rise by 5. A single
    // grid row leaves nothing to mix along y, which makes both output rows equal.
    const auto heights = row->read_result(WorldBounds{0, 0, 2, 2}, TileId{0, 0, 0}, 5, 2, 2, 2);
    ASSERT_TRUE(heights.ok());
    EXPECT_EQ(*heights, (std::vector<float>{0, 5, 10, 15, 20, 0, 5, 10, 15, 20}));

    const auto column = DemSliceHeightReader::create({1, 3}, 1, 2);
    ASSERT_TRUE(column.ok());
    EXPECT_EQ(*column->read_result(WorldBounds{0, 0, 4, 4}, TileId{0, 0, 0}, 2, 3, 4, 4),
              (std::vector<float>{1, 1, 2, 2, 3, 3}));
    // One sample per tile sits on the tile's minimum corner.
    EXPECT_EQ(*plane_dem().read_result(kSquare, TileId{1, 1, 1}, 1, 1, 100, 100), std::vector<float>{11.0f});
}

TEST(DemSliceHeightReader, PositionsOutsideTheBoundsTakeTheEdge) {
    // The extent reaches twice past the bounds: tile (1, 1, 1) lies wholly
    // beyond the DEM's far corner.
    const auto heights = plane_dem().read_result(kSquare, TileId{1, 1, 1}, 3, 3, 200, 200);
    ASSERT_TRUE(heights.ok());
    // With an extent of 200 the tile is 100 wide and starts at (100, 100). Its first sample sits
    // on the far corner and the others beyond it, so all nine read 22.
    EXPECT_EQ(*heights, std::vector<float>(9, 22.0f));
}

TEST(DemSliceHeightReader, NonFiniteGeometryNeverIndexesOutsideTheDem) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const DemSliceHeightReader dem = plane_dem();
    for (const WorldBounds bounds : {WorldBounds{nan, 0, 100, 100}, WorldBounds{0, 0, inf, inf}}) {
        // The last extent is NaN in both rounds, in addition to the non-finite bounds.
        const auto heights = dem.read_result(bounds, TileId{2, 1, 3}, 4, 4, 100, nan);
        ASSERT_TRUE(heights.ok());
        // NaN fails both comparisons, so a NaN height is caught too. Interpolating between grid
        // samples cannot leave their range of 0 to 22.
        for (const float h : *heights) EXPECT_TRUE(h >= 0.0f && h <= 22.0f) << h;
    }
    // Level 200 is wider than any built-in integer, so the tile size cannot come from a plain
    // shift by the level. Only success is asked for, not a height.
    EXPECT_TRUE(dem.read_result(kSquare, TileId{200, 5, 5}, 2, 2, 100, 100).ok());
}

TEST(DemSliceHeightReader, CoverageIsFull) {
    const auto read = plane_dem().read_covered_result(kSquare, TileId{1, 0, 1}, 4, 3, 100, 100);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->heights.size(), 12u);
    EXPECT_EQ(read->coverage, std::vector<std::uint8_t>(12, 255));
}

TEST(DemSliceHeightReader, RefusesAnEmptyOrMismatchedGrid) {
    // One side of zero is enough to be refused. The message gives columns before rows, as create
    // takes them.
    const auto empty = DemSliceHeightReader::create({}, 0, 4);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().kind(), ErrorKind::InvalidArgument);
    EXPECT_EQ(empty.error().message(), "DEM must have at least one row and one column, got 0x4");
    // The number of heights has to equal columns times rows: 3 against 2 * 2 = 4.
    const auto short_grid = DemSliceHeightReader::create({1, 2, 3}, 2, 2);
    ASSERT_FALSE(short_grid.ok());
    EXPECT_EQ(short_grid.error().message(), "DEM of 2x2 samples holds 3");
}

}  // namespace
}  // namespace qv::geo::height_tiles

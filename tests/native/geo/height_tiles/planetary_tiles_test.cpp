/*
 * Checks that a tile id maps to its rectangle of longitude and latitude in degrees, and that ids
 * outside the quadtree are refused with an error.
 */
#include <gtest/gtest.h>

#include "geo/height_tiles/planetary_tiles.hpp"

namespace qv::geo::height_tiles {
namespace {

TEST(GlobalTileLonLatBounds, ColumnsRunEastAndRowsSouth) {
    EXPECT_EQ(*global_tile_lonlat_bounds(TileId{0, 0, 0}), (LonLatBounds{-180, -90, 180, 90}));
    EXPECT_EQ(*global_tile_lonlat_bounds(TileId{1, 1, 0}), (LonLatBounds{0, 0, 180, 90}));
    // Level 2 tiles are 360 / 4 = 90 wide and 180 / 4 = 45 high. Row 3, counted from the north,
    // therefore runs from 90 - 3 * 45 = -45 down to -90.
    EXPECT_EQ(*global_tile_lonlat_bounds(TileId{2, 0, 3}), (LonLatBounds{-180, -90, -90, -45}));
    const LonLatBounds deepest = *global_tile_lonlat_bounds(TileId{31, 2147483647u, 0});
    EXPECT_EQ(deepest.east, 180.0);
    EXPECT_EQ(deepest.north, 90.0);
    EXPECT_NEAR(deepest.west, 180.0 - 360.0 / 2147483648.0, 1e-12);
}

TEST(GlobalTileLonLatBounds, RefusesTilesOutsideTheQuadtree) {
    EXPECT_EQ(global_tile_lonlat_bounds(TileId{32, 0, 0}).error().message(), "global height tile LOD 32 exceeds 31");
    EXPECT_EQ(global_tile_lonlat_bounds(TileId{2, 4, 0}).error().message(),
              "global height tile out of range: lod=2, x=4, y=0");
}

}  // namespace
}  // namespace qv::geo::height_tiles

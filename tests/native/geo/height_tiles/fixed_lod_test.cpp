#include <gtest/gtest.h>

#include <unordered_set>

#include "geo/height_tiles/fixed_lod.hpp"

namespace qv::geo::height_tiles {
namespace {

using TileSet = std::unordered_set<TileId>;

TileSet expand(std::uint32_t fixed_lod, std::uint32_t tiles_per_side, const TileId& tile) {
    TileSet out;
    tiles_at_fixed_lod(fixed_lod, tiles_per_side, tile, out);
    return out;
}

TEST(TilesAtFixedLod, CoarserTileMapsToItsDescendants) {
    EXPECT_EQ(expand(2, 4, TileId{1, 1, 0}), (TileSet{{2, 2, 0}, {2, 3, 0}, {2, 2, 1}, {2, 3, 1}}));
    EXPECT_EQ(expand(3, 8, TileId{1, 0, 1}).size(), 16u);
    for (const TileId& t : expand(3, 8, TileId{1, 0, 1})) EXPECT_TRUE(t.is_descendant_of(TileId{1, 0, 1})) << t;
}

TEST(TilesAtFixedLod, FinerTileMapsToItsAncestorAndEqualToItself) {
    EXPECT_EQ(expand(0, 1, TileId{1, 1, 0}), (TileSet{{0, 0, 0}}));
    EXPECT_EQ(expand(1, 2, TileId{4, 13, 6}), (TileSet{{1, 1, 0}}));
    EXPECT_EQ(expand(2, 4, TileId{2, 3, 1}), (TileSet{{2, 3, 1}}));
}

TEST(TilesAtFixedLod, SkipsTilesBeyondTheSideAndAddsNoDuplicates) {
    // Only three columns and rows exist at the fixed level.
    EXPECT_EQ(expand(2, 3, TileId{1, 1, 0}), (TileSet{{2, 2, 0}, {2, 2, 1}}));
    EXPECT_TRUE(expand(2, 3, TileId{2, 3, 0}).empty());
    EXPECT_TRUE(expand(1, 1, TileId{3, 7, 0}).empty());

    TileSet out{{2, 2, 0}};
    tiles_at_fixed_lod(2, 4, TileId{1, 1, 0}, out);
    tiles_at_fixed_lod(2, 4, TileId{3, 5, 1}, out);  // inside (2, 2, 0) again
    EXPECT_EQ(out.size(), 4u);
}

TEST(TilesAtFixedLod, FarApartLevelsWalkOnlyTheLevelsTiles) {
    // 31 levels down from the root, limited to a 3 x 3 corner.
    EXPECT_EQ(expand(31, 3, TileId::root()).size(), 9u);
    // Every descendant of (1, 1, 1) lies past a small side.
    EXPECT_TRUE(expand(31, 1000, TileId{1, 1, 1}).empty());
    // Levels 40 apart: only the first tile's corner starts inside.
    EXPECT_EQ(expand(40, 2, TileId::root()), (TileSet{{40, 0, 0}, {40, 1, 0}, {40, 0, 1}, {40, 1, 1}}));
    EXPECT_TRUE(expand(40, 2, TileId{0, 1, 0}).empty());
}

}  // namespace
}  // namespace qv::geo::height_tiles

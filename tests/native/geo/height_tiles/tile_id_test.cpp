/*
 * Checks the arithmetic of quadtree tile ids. Level 0 has one tile, each level down to the deepest
 * doubles both sides, and going up a level halves x and y, so ancestry comes down to shifting
 * coordinates by the difference in levels. A TileId can also hold values outside the quadtree:
 * in_quadtree and check_global tell these apart, and the ancestor queries still have to give
 * defined results for them.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <unordered_set>

#include "geo/height_tiles/tile_id.hpp"

namespace qv::geo::height_tiles {
namespace {

TEST(TileId, DebugFormNamesTheFieldsInOrder) {
    EXPECT_EQ((TileId{3, 1, 2}).debug(), "TileId { lod: 3, x: 1, y: 2 }");
    // This x lies far outside level 31; the debug form prints the fields as they are, unsigned and
    // unchecked.
    EXPECT_EQ((TileId{31, 4294967295u, 0}).debug(), "TileId { lod: 31, x: 4294967295, y: 0 }");
    std::ostringstream out;
    out << TileId{0, 0, 0};
    EXPECT_EQ(out.str(), "TileId { lod: 0, x: 0, y: 0 }");
}

TEST(TileId, ComparesAndHashesOnAllThreeFields) {
    // (1, 0, 1) is listed twice, so three of the four entries remain.
    const std::unordered_set<TileId> tiles{{1, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
    EXPECT_EQ(tiles.size(), 3u);
    EXPECT_TRUE(tiles.contains(TileId{1, 1, 0}));
    EXPECT_FALSE(tiles.contains(TileId{1, 1, 1}));
    const std::set<TileId> ordered{{2, 0, 0}, {1, 1, 0}, {1, 0, 1}};
    // The level is compared first, then x before y: (1, 0, 1) sorts ahead of (1, 1, 0) although
    // its y is larger.
    EXPECT_EQ(*ordered.begin(), (TileId{1, 0, 1}));
    EXPECT_EQ(*ordered.rbegin(), (TileId{2, 0, 0}));
    // Tiles that differ in one field land in different buckets often enough
    // to keep a loaded map flat.
    std::unordered_set<std::size_t> hashes;
    // Using v + 1 for y keeps (lod, 0, 0) from being made twice. That leaves 128 distinct ids per
    // level, and no two of the 512 may share a hash.
    for (std::uint32_t lod = 0; lod < 4; ++lod)
        for (std::uint32_t v = 0; v < 64; ++v) {
            hashes.insert(TileIdHash{}(TileId{lod, v, 0}));
            hashes.insert(TileIdHash{}(TileId{lod, 0, v + 1}));
        }
    EXPECT_EQ(hashes.size(), 4u * 128u);
}

TEST(TileId, TilesPerSideDoublesAndStopsPastTheDeepestLevel) {
    EXPECT_EQ(TileId::tiles_per_side(0), 1u);
    EXPECT_EQ(TileId::tiles_per_side(3), 8u);
    EXPECT_EQ(TileId::tiles_per_side(kMaxTileLod), std::uint64_t{1} << 31);
    // With a side of 0, a test of the form x < side fails for each tile of such a level.
    EXPECT_EQ(TileId::tiles_per_side(32), 0u);
}

TEST(TileId, InQuadtreeOnlyInsideItsLevel) {
    struct Case {
        TileId tile;
        bool inside;
    };
    // The last valid coordinate is the side less 1: level 2 has a side of 4, so 3 is inside and 4
    // is not, tested on each axis separately.
    for (const Case& c : {Case{{0, 0, 0}, true}, Case{{0, 1, 0}, false}, Case{{2, 3, 3}, true},
                          Case{{2, 4, 0}, false}, Case{{2, 0, 4}, false}, Case{{31, 2147483647u, 0}, true},
                          Case{{31, 2147483648u, 0}, false}, Case{{32, 0, 0}, false}})
        EXPECT_EQ(c.tile.in_quadtree(), c.inside) << c.tile;
}

TEST(TileId, ParentAndAncestors) {
    EXPECT_EQ((TileId{0, 0, 0}).parent(), std::nullopt);
    // Halving rounds down, so (5, 2) becomes (2, 1).
    EXPECT_EQ((TileId{3, 5, 2}).parent(), (TileId{2, 2, 1}));
    EXPECT_EQ((TileId{3, 5, 2}).ancestor_at(3), (TileId{3, 5, 2}));
    // Two levels up is a shift by 2: 5 >> 2 = 1 and 2 >> 2 = 0.
    EXPECT_EQ((TileId{3, 5, 2}).ancestor_at(1), (TileId{1, 1, 0}));
    EXPECT_EQ((TileId{3, 5, 2}).ancestor_at(0), TileId::root());
    // A finer level holds no ancestor, while the tile's own level returned the tile itself above.
    EXPECT_EQ((TileId{3, 5, 2}).ancestor_at(4), std::nullopt);
    // Shifts of 32 or more bits are defined: everything reaches the root.
    EXPECT_EQ((TileId{40, 0xffffffffu, 7}).ancestor_at(0), TileId::root());
    // Going up 32 levels shifts out the whole coordinate. C++ leaves a 32-bit shift by 32
    // undefined, so the zero needs handling of its own.
    EXPECT_EQ((TileId{40, 0xffffffffu, 7}).ancestor_at(8), (TileId{8, 0, 0}));
}

TEST(TileId, AncestryIsStrictAndFollowsTheShiftedCoordinates) {
    const TileId coarse{1, 1, 1};
    // Two levels below, (1, 1, 1) covers columns and rows 4 to 7, since 4 >> 2 and 7 >> 2 are both
    // 1. Column 3 shifts to 0 and falls outside.
    EXPECT_TRUE((TileId{3, 4, 4}).is_descendant_of(coarse));
    EXPECT_TRUE((TileId{3, 7, 7}).is_descendant_of(coarse));
    EXPECT_FALSE((TileId{3, 3, 4}).is_descendant_of(coarse));
    // Unlike ancestor_at, these queries do not count a tile as its own relative.
    EXPECT_FALSE(coarse.is_descendant_of(coarse));
    EXPECT_FALSE(coarse.is_descendant_of(TileId{3, 4, 4}));
    EXPECT_TRUE(coarse.is_ancestor_of(TileId{2, 2, 3}));
    EXPECT_FALSE(coarse.is_ancestor_of(coarse));
    EXPECT_TRUE(TileId::root().is_ancestor_of(TileId{31, 123, 456}));
}

TEST(TileId, ChildrenInRowMajorQuadrantOrder) {
    const auto children = TileId{2, 1, 3}.children();
    // Children lie at 2x and 2x + 1, 2y and 2y + 1, with x running first: (1, 3) gives columns 2
    // and 3 in row 6, then in row 7.
    EXPECT_EQ(children, (std::array<TileId, 4>{TileId{3, 2, 6}, TileId{3, 3, 6}, TileId{3, 2, 7}, TileId{3, 3, 7}}));
    for (const TileId& child : children) EXPECT_EQ(child.parent(), (TileId{2, 1, 3}));
    EXPECT_TRUE((TileId{30, 0, 0}).can_refine());
    // Children of the deepest level would lie at level 32, outside the quadtree.
    EXPECT_FALSE((TileId{kMaxTileLod, 0, 0}).can_refine());
}

TEST(TileId, GlobalCheckRefusesDeepLevelsAndOutsideTiles) {
    EXPECT_TRUE((TileId{0, 0, 0}).check_global().ok());
    EXPECT_TRUE((TileId{31, 2147483647u, 2147483647u}).check_global().ok());

    const auto deep = TileId{32, 0, 0}.check_global();
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().kind(), ErrorKind::InvalidArgument);
    // Level 32 has no tiles, so the position is out of range as well; the message about the level
    // comes first.
    EXPECT_EQ(deep.error().message(), "global height tile LOD 32 exceeds 31");

    const auto outside = TileId{2, 4, 0}.check_global();
    ASSERT_FALSE(outside.ok());
    EXPECT_EQ(outside.error().message(), "global height tile out of range: lod=2, x=4, y=0");
    EXPECT_EQ((TileId{1, 0, 2}).check_global().error().message(),
              "global height tile out of range: lod=1, x=0, y=2");
}

}  // namespace
}  // namespace qv::geo::height_tiles

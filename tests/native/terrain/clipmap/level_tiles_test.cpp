#include <gtest/gtest.h>

#include "terrain/clipmap/support.hpp"

#include <cmath>
#include <vector>

#include "terrain/clipmap/level.hpp"

namespace qv::terrain::clipmap {
namespace {

using namespace test;


// C = 4, R = 4, E = 100, cell 100/32: h0 = 6.25, ring 0 reaches 18.75
// (tiles of 100 at lod 0), ring 1 reaches 43.75 (tiles of 50 at lod 1).
ClipmapLevel planar_level(float cx, float cy) {
    return ClipmapLevel::planar(ClipmapConfig{2, 4, 4, 10, 0.3f}, cx, cy, 100, 100.0f / 32.0f);
}

TEST(RequiredTiles, PlanarCornersPerRingWithoutDuplicates) {
    EXPECT_EQ(planar_level(0, 0).calculate_required_tiles(),
              (std::vector<TileId>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}}));
    // Shifted 40 east: ring 0 spans x 21.25..58.75 -> terrain 71.25..108.75,
    // reaching tile column 1 at lod 0; ring 1 reaches column 2 at lod 1.
    EXPECT_EQ(planar_level(40, 0).calculate_required_tiles(),
              (std::vector<TileId>{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 2, 0}, {1, 0, 1}, {1, 2, 1}}));
    // Coordinates left of the terrain saturate at 0.
    const auto west = planar_level(-100, 0).calculate_required_tiles();
    EXPECT_EQ(west.front(), (TileId{0, 0, 0}));
    for (const TileId& t : west) EXPECT_LE(t.x, 1u);
}

ClipmapLevel globe_level(const foundation::math::DVec3& focus) {
    auto frame = terrain::globe::GlobeFrame::globe(focus, kEarth);
    EXPECT_TRUE(frame.ok());
    const foundation::math::DMat4 identity = foundation::math::DMat4::identity();
    return ClipmapLevel::globe(ClipmapConfig{1, 8, 8, 10, 0.3f}, identity, *frame, focus, 1000, 10);
}

TEST(GlobeTiles, CapAtThePoleCoversEveryColumn) {
    const ClipmapLevel level = globe_level({0, 0, kEarth});
    std::vector<TileId> tiles;
    level.append_globe_tiles(2, tiles, 100000.0);
    // The cap touches the pole: all four columns of the top row, each once.
    EXPECT_EQ(tiles, (std::vector<TileId>{{2, 0, 0}, {2, 1, 0}, {2, 2, 0}, {2, 3, 0}}));
    level.append_globe_tiles(2, tiles, 100000.0);
    EXPECT_EQ(tiles.size(), 4u) << "tiles already listed are not added again";
}

TEST(GlobeTiles, CapAcrossTheAntimeridianWraps) {
    // Focus at longitude 180, latitude 0; a cap of 0.1 rad at lod 2 spans
    // columns 3 and 4 (wrapped to 0) and rows 1 and 2.
    const ClipmapLevel level = globe_level({-kEarth, 0, 0});
    std::vector<TileId> tiles;
    level.append_globe_tiles(2, tiles, 0.1 * kEarth);
    EXPECT_EQ(tiles, (std::vector<TileId>{{2, 3, 1}, {2, 3, 2}, {2, 0, 1}, {2, 0, 2}}));
}

TEST(GlobeTiles, LodAbove31AddsNothingAndRequiredTilesStartAtLodZero) {
    const ClipmapLevel level = globe_level({kEarth, 0, 0});
    std::vector<TileId> tiles;
    level.append_globe_tiles(32, tiles, 1000.0);
    EXPECT_TRUE(tiles.empty());
    // A 40 m centre and a 120 m ring at the equator/prime meridian: one tile
    // at lod 0 (x 0 of 1, y 0 of 1).
    EXPECT_EQ(level.calculate_required_tiles(), (std::vector<TileId>{{0, 0, 0}}));
}

TEST(GlobeTiles, TheCountMatchesTheListWithoutListing) {
    struct Case {
        foundation::math::DVec3 focus;
        std::uint32_t lod;
        double extent;
    };
    const Case cases[] = {
        {{0, 0, kEarth}, 2, 100000.0},       // pole: every column, once
        {{-kEarth, 0, 0}, 2, 0.1 * kEarth},  // across the antimeridian
        {{kEarth, 0, 0}, 8, 300000.0},
        {{kEarth, 0, 0}, 32, 1000.0},        // past the address space: none
        {{0.6 * kEarth, 0.0, 0.8 * kEarth}, 12, 50000.0},
    };
    for (const Case& c : cases) {
        const ClipmapLevel level = globe_level(c.focus);
        std::vector<TileId> tiles;
        level.append_globe_tiles(c.lod, tiles, c.extent);
        EXPECT_EQ(level.globe_tile_count(c.lod, c.extent), tiles.size()) << c.lod << " " << c.extent;
    }
    // Deep and wide: counted, never listed.
    EXPECT_GT(globe_level({kEarth, 0, 0}).globe_tile_count(31, 1.0e6), 1.0e9);
}

}  // namespace
}  // namespace qv::terrain::clipmap

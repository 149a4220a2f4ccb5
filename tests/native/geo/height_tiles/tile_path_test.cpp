/*
 * Checks the plain text substitution that turns a path template and a tile id into a file path.
 * Only {lod}, {x} and {y}, spelled exactly so, are replaced; other text passes through as written.
 */
#include <gtest/gtest.h>

#include "geo/height_tiles/tile_path.hpp"

namespace qv::geo::height_tiles {
namespace {

TEST(ExpandTilePath, PlaceholdersBecomePlainDecimalNumbers) {
    struct Case {
        const char* path_template;
        TileId tile;
        const char* path;
    };
    // Placeholders may repeat, come in a different order or be absent; without them, the path does
    // not depend on the tile.
    for (const Case& c : {
             Case{"tiles/{lod}/{x}/{y}.png", {3, 5, 2}, "tiles/3/5/2.png"},
             Case{"t/{x}_{x}_{y}.png", {1, 1, 0}, "t/1_1_0.png"},
             Case{"/data/{lod}-{y}-{x}.jpg", {31, 4294967295u, 0}, "/data/31-0-4294967295.jpg"},
             Case{"heights.png", {7, 9, 9}, "heights.png"},
             Case{"", {1, 1, 1}, ""},
         })
        EXPECT_EQ(expand_tile_path(c.path_template, c.tile), c.path) << c.path_template;
}

TEST(ExpandTilePath, NothingButExactPlaceholdersIsInterpreted) {
    struct Case {
        const char* path_template;
        const char* path;
    };
    const TileId tile{3, 5, 2};
    // A brace that starts no exact placeholder is kept and the search goes on behind it. In
    // {lo{x}d} the inner {x} becomes 5, and the resulting {lo5d} is left alone.
    for (const Case& c : {
             Case{"{{lod}}", "{3}"},
             Case{"{LOD}/{X}/{ y}", "{LOD}/{X}/{ y}"},
             Case{"{lo{x}d}", "{lo5d}"},
             Case{"{x{y}}", "{x2}"},
             Case{"{lod", "{lod"},
             Case{"%s/{x}/../{y}", "%s/5/../2"},
         })
        EXPECT_EQ(expand_tile_path(c.path_template, tile), c.path) << c.path_template;
}

}  // namespace
}  // namespace qv::geo::height_tiles

/*
 * Checks the square mesh built for a DEM: its side, its buffer sizes, its vertex layout and the
 * winding of its cells. Only the raster's width and height go in, so the tests need no heights and
 * compare plain arrays.
 */
#include "viewer/terrain/terrain_grid.hpp"

#include <gtest/gtest.h>

namespace qv::viewer::terrain {
namespace {

TEST(TerrainGrid, TheSideIsTheShorterDemSideRaisedToTwoAndCappedAt2048) {
    const struct {
        std::uint32_t width, height, side;
        std::size_t vertices, indices;
    } cases[] = {
        {2, 1000, 2, 4, 6},           // one cell
        {1, 1, 2, 4, 6},              // narrower than 3 samples
        {3, 7, 3, 9, 24},
        {64, 64, 64, 4096, 63 * 63 * 6},
        {5000, 3000, 2048, 2048u * 2048u, 25141254},  // 2047 x 2047 cells
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(grid_side(c.width, c.height), c.side);
        const TerrainGrid grid = build_terrain_grid(c.width, c.height);
        EXPECT_EQ(grid.side, c.side);
        // A vertex is four floats, position then uv, and a cell is six indices: side 3 gives 9 x 4
        // = 36 floats and 2 x 2 x 6 = 24 indices.
        EXPECT_EQ(grid.vertices.size(), c.vertices * 4);
        EXPECT_EQ(grid.indices.size(), c.indices);
    }
}

TEST(TerrainGrid, VerticesSpanTheUnitSquareAndCellsAreTwoTrianglesInTheirOrder) {
    const TerrainGrid grid = build_terrain_grid(3, 3);
    // Vertex 5 is row 1, column 2: pos = uv = (1, 0.5).
    EXPECT_EQ(std::vector<float>(grid.vertices.begin() + 20, grid.vertices.begin() + 24),
              (std::vector<float>{1.0f, 0.5f, 1.0f, 0.5f}));
    // The last vertex is the far corner.
    EXPECT_EQ(std::vector<float>(grid.vertices.end() - 4, grid.vertices.end()),
              (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
    // Cell (row 1, column 0) has its top-left vertex k = 3.
    EXPECT_EQ(std::vector<std::uint32_t>(grid.indices.begin() + 12, grid.indices.begin() + 18),
              (std::vector<std::uint32_t>{3, 6, 4, 4, 6, 7}));
    // Indices count from 0, so nine vertices allow 8 at most; a larger one would read past the
    // vertex buffer.
    EXPECT_EQ(*std::max_element(grid.indices.begin(), grid.indices.end()), 8u);
}

}  // namespace
}  // namespace qv::viewer::terrain

// The scene's grid mesh: how the grid argument is read, the vertex layout
// and the winding of the two triangles a cell.
#include "scene/raster/scene_grid.hpp"

#include <gtest/gtest.h>

namespace qv::scene {
namespace {

TEST(SceneGridTest, GridArgumentGivesTheVerticesASideAndTheIndexCount) {
    struct Case {
        std::optional<std::uint32_t> requested;
        std::uint32_t grid;
        std::size_t indices;
    };
    for (const Case& c : {Case{std::nullopt, 128, 96774}, Case{0, 2, 6}, Case{1, 2, 6}, Case{2, 2, 6},
                          Case{3, 3, 24}, Case{5, 5, 96}}) {
        const std::uint32_t grid = effective_grid(c.requested);
        EXPECT_EQ(grid, c.grid);
        const SceneGrid mesh = build_scene_grid(grid);
        EXPECT_EQ(mesh.vertices.size(), static_cast<std::size_t>(grid) * grid * 4);
        EXPECT_EQ(mesh.indices.size(), c.indices);
        // The buffer sizes a scene checks before it builds the mesh.
        EXPECT_EQ(scene_grid_vertex_bytes(grid), mesh.vertices.size() * sizeof(float));
        EXPECT_EQ(scene_grid_index_bytes(grid), mesh.indices.size() * sizeof(std::uint32_t));
        // Every grid starts with the cell at the origin corner.
        const std::vector<std::uint32_t> first(mesh.indices.begin(), mesh.indices.begin() + 6);
        EXPECT_EQ(first, (std::vector<std::uint32_t>{0, grid, 1, 1, grid, grid + 1}));
    }
}

TEST(SceneGridTest, TwoByTwoGridSpansTheSquareWithItsCornersInRowOrder) {
    const SceneGrid mesh = build_scene_grid(2);
    EXPECT_EQ(mesh.vertices, (std::vector<float>{-1.5f, -1.5f, 0, 0, 1.5f, -1.5f, 1, 0, -1.5f, 1.5f, 0, 1,
                                                 1.5f, 1.5f, 1, 1}));
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3}));
}

TEST(SceneGridTest, InnerVerticesStepEvenlyAndTheLastOneLandsOnTheEdge) {
    const SceneGrid mesh = build_scene_grid(7);
    const float step = 3.0f / 6.0f;
    for (std::uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(mesh.vertices[4 * i], -1.5f + step * static_cast<float>(i));
        EXPECT_FLOAT_EQ(mesh.vertices[4 * i + 2], static_cast<float>(i) / 6.0f);
    }
    // Vertex (row 6, column 6): the far corner.
    EXPECT_FLOAT_EQ(mesh.vertices[4 * 48 + 0], 1.5f);
    EXPECT_FLOAT_EQ(mesh.vertices[4 * 48 + 1], 1.5f);
}

}  // namespace
}  // namespace qv::scene

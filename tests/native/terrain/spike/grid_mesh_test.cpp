#include "terrain/spike/grid_mesh.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace qv::terrain::spike {
namespace {

struct GridCase {
    std::uint32_t requested;
    std::uint32_t grid;
    std::uint32_t vertices;
    std::size_t indices;
};

class GridSizes : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridSizes, CountsFollowTheEffectiveGrid) {
    const GridCase c = GetParam();
    const GridMesh mesh = build_grid_mesh(c.requested);
    EXPECT_EQ(mesh.grid, c.grid);
    EXPECT_EQ(mesh.vertex_count(), c.vertices);
    EXPECT_EQ(mesh.indices.size(), c.indices);
    for (std::uint32_t index : mesh.indices) ASSERT_LT(index, mesh.vertex_count());
    // The buffer sizes a renderer checks before it builds the mesh.
    EXPECT_EQ(grid_vertex_bytes(c.requested), mesh.vertices.size() * sizeof(float));
    EXPECT_EQ(grid_index_bytes(c.requested), mesh.indices.size() * sizeof(std::uint32_t));
}

TEST(GridMesh, BufferSizesOfGridsTooLargeToBuildAreStillExact) {
    EXPECT_EQ(grid_vertex_bytes(12000), 16ull * 12002 * 12002);
    EXPECT_EQ(grid_index_bytes(12000), 24ull * 12001 * 12001);
    EXPECT_EQ(grid_index_bytes(0xFFFF'FFFFu), std::numeric_limits<std::uint64_t>::max());
}

INSTANTIATE_TEST_SUITE_P(Sizes, GridSizes,
                         ::testing::Values(GridCase{0, 2, 16, 54}, GridCase{1, 2, 16, 54}, GridCase{2, 2, 16, 54},
                                           GridCase{3, 3, 25, 96}, GridCase{128, 128, 16900, 99846}));

TEST(GridMesh, TheSmallestGridRingsTheSquareWithSkirtVertices) {
    const GridMesh mesh = build_grid_mesh(0);
    std::set<float> xs, ys, us, vs;
    for (std::size_t i = 0; i < mesh.vertices.size(); i += 4) {
        xs.insert(mesh.vertices[i]);
        ys.insert(mesh.vertices[i + 1]);
        us.insert(mesh.vertices[i + 2]);
        vs.insert(mesh.vertices[i + 3]);
    }
    EXPECT_EQ(xs, (std::set<float>{-4.5f, -1.5f, 1.5f, 4.5f}));
    EXPECT_EQ(ys, xs);
    EXPECT_EQ(us, (std::set<float>{-1.0f, 0.0f, 1.0f, 2.0f}));
    EXPECT_EQ(vs, us);
}

TEST(GridMesh, VerticesRunRowAfterRowAndQuadsSplitIntoTwoTriangles) {
    const GridMesh mesh = build_grid_mesh(3);  // 5 x 5 vertices, step 1.5
    // Vertex (row r, column c) sits at (r + 1) * 5 + (c + 1).
    const auto at = [&](int r, int c) { return &mesh.vertices[((r + 1) * 5 + (c + 1)) * 4]; };
    EXPECT_FLOAT_EQ(at(0, 0)[0], -1.5f);
    EXPECT_FLOAT_EQ(at(0, 2)[0], 1.5f);
    EXPECT_FLOAT_EQ(at(2, 1)[1], 1.5f);
    EXPECT_FLOAT_EQ(at(2, 1)[2], 0.5f);
    EXPECT_FLOAT_EQ(at(2, 1)[3], 1.0f);
    EXPECT_FLOAT_EQ(at(-1, 3)[2], 1.5f);
    EXPECT_FLOAT_EQ(at(-1, 3)[3], -0.5f);
    // The second quad of the second quad row: a = 1 * 5 + 1.
    const std::vector<std::uint32_t> quad(mesh.indices.begin() + 6 * (4 + 1), mesh.indices.begin() + 6 * (4 + 2));
    EXPECT_EQ(quad, (std::vector<std::uint32_t>{6, 11, 7, 7, 11, 12}));
}

}  // namespace
}  // namespace qv::terrain::spike

// Rebuilt normals on the record itself: indices left over after the last
// whole triangle, area weighting, and a refusal that leaves the mesh as it
// was.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh/displacement/displace.hpp"
#include "mesh/displacement/recompute_normals.hpp"

namespace qv::mesh::displacement {
namespace {

TEST(RecomputeNormals, TrailingIndicesAreIgnored) {
    TriangleMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 3, 3}};
    m.indices = {0, 1, 2, 3, 9};  // "3, 9" form no triangle, and 9 names no vertex
    ASSERT_TRUE(recompute_normals(m).ok());
    ASSERT_EQ(m.normals.size(), 4u);
    for (std::size_t v = 0; v < 4; ++v) EXPECT_EQ(m.normals[v], (std::array<float, 3>{0, 0, 1}));
}

TEST(RecomputeNormals, LargerTrianglesWeighMore) {
    // Vertex 0 is shared by a large triangle facing +z and a small one
    // facing +x.
    TriangleMesh m;
    m.positions = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 1, 0}, {0, 0, 1}};
    m.indices = {0, 1, 2, 0, 3, 4};
    ASSERT_TRUE(recompute_normals(m).ok());
    const auto& n = m.normals[0];
    EXPECT_NEAR(n[0], 1 / std::sqrt(257.0f), 1e-6f);
    EXPECT_NEAR(n[2], 16 / std::sqrt(257.0f), 1e-6f);
}

TEST(RecomputeNormals, AnIndexPastTheVerticesLeavesTheMeshAsItWas) {
    TriangleMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.normals = {{1, 0, 0}};
    m.indices = {0, 1, 3};
    const Result<void> r = recompute_normals(m);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "index 3 out of range for 3 vertices");
    EXPECT_EQ(m.normals.size(), 1u);
}

TEST(Displace, ANanCoordinateSamplesTheFirstCell) {
    TriangleMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    m.uvs = {{NAN, NAN}, {1, 1}, {0, 1}};
    m.indices = {0, 1, 2};
    const HeightMap map{2, 2, {5, 6, 7, 8}};
    ASSERT_TRUE(displace_by_heightmap(m, map, 1.0f, true).ok());
    EXPECT_FLOAT_EQ(m.positions[0][2], 5.0f);
    EXPECT_FLOAT_EQ(m.positions[1][2], 8.0f);
    EXPECT_FLOAT_EQ(m.positions[2][2], 7.0f);
}

}  // namespace
}  // namespace qv::mesh::displacement

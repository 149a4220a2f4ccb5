// The shared triangle mesh and the indexed mesh of one vertex record.
#include "mesh/triangle_mesh/indexed_mesh.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qv::mesh {
namespace {

struct IndexCountCase {
    std::size_t indices;
    std::size_t triangles;
};

class WholeTriangles : public ::testing::TestWithParam<IndexCountCase> {};

// One or two indices past the last whole triangle name no triangle, in both
// mesh types alike.
TEST_P(WholeTriangles, AreTheIndicesDividedByThreeRoundedDown) {
    const IndexCountCase c = GetParam();
    TriangleMesh shared;
    shared.indices.assign(c.indices, 0u);
    EXPECT_EQ(shared.triangle_count(), c.triangles);

    IndexedMesh<float, std::uint16_t> small;
    small.indices.assign(c.indices, std::uint16_t{0});
    EXPECT_EQ(small.triangle_count(), c.triangles);
}

INSTANTIATE_TEST_SUITE_P(Counts, WholeTriangles,
                         ::testing::Values(IndexCountCase{0, 0}, IndexCountCase{2, 0}, IndexCountCase{3, 1},
                                           IndexCountCase{7, 2}, IndexCountCase{8, 2}, IndexCountCase{9, 3}));

TEST(TriangleMesh, CountsVerticesByPositionsAlone) {
    TriangleMesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    mesh.normals = {{0, 0, 1}};  // fewer than the vertices: absent, not counted
    EXPECT_EQ(mesh.vertex_count(), 4u);
}

TEST(TriangleMesh, WithCapacityIsEmptyWithRoomInAllFiveArrays) {
    const TriangleMesh mesh = TriangleMesh::with_capacity(10, 30);
    EXPECT_EQ(mesh.vertex_count(), 0u);
    EXPECT_TRUE(mesh.normals.empty() && mesh.uvs.empty() && mesh.tangents.empty() && mesh.indices.empty());
    EXPECT_GE(mesh.positions.capacity(), 10u);
    EXPECT_GE(mesh.normals.capacity(), 10u);
    EXPECT_GE(mesh.uvs.capacity(), 10u);
    EXPECT_GE(mesh.tangents.capacity(), 10u);
    EXPECT_GE(mesh.indices.capacity(), 30u);
}

// A renderer's own record, as the GPU reads it.
struct PackedVertex {
    float position[3];
    std::uint32_t colour;
};

// A mesh carrying extras beside its lists, as the clipmap's rings and a
// scatter cluster's bounds do.
struct MeshWithBounds : IndexedMesh<PackedVertex> {
    float radius = 0.0f;
};

TEST(IndexedMesh, ADerivedMeshKeepsItsExtrasBesideTheCounts) {
    MeshWithBounds mesh;
    mesh.vertices = {{{0, 0, 0}, 1u}, {{1, 0, 0}, 2u}, {{0, 1, 0}, 3u}};
    mesh.indices = {0, 1, 2, 2, 1, 0};
    mesh.radius = 2.5f;
    MeshWithBounds copy = mesh;
    EXPECT_EQ(copy.vertex_count(), 3u);
    EXPECT_EQ(copy.triangle_count(), 2u);
    EXPECT_EQ(copy.radius, 2.5f);
    EXPECT_EQ(copy.vertices[2].colour, 3u);
}

}  // namespace
}  // namespace qv::mesh

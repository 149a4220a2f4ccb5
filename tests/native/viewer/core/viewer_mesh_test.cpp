// The viewer mesh's vertices: what an upload fills in for missing normals
// and uvs, and how SceneMesh merges meshes under transforms.
#include <gtest/gtest.h>

#include <cmath>

#include "viewer/core/viewer_mesh.hpp"

namespace qv::viewer {
namespace {

mesh::TriangleMesh mesh_of(std::size_t positions, std::size_t normals, std::size_t uvs) {
    mesh::TriangleMesh m;
    for (std::size_t i = 0; i < positions; ++i) {
        m.positions.push_back({static_cast<float>(i), 2.0f * static_cast<float>(i), -1.0f});
        m.indices.push_back(static_cast<std::uint32_t>(i));
    }
    for (std::size_t i = 0; i < normals; ++i) m.normals.push_back({1.0f, 0.0f, 0.0f});
    for (std::size_t i = 0; i < uvs; ++i) m.uvs.push_back({0.25f, 0.75f});
    return m;
}

foundation::math::Mat4 scale_matrix(float x, float y, float z) {
    foundation::math::Mat4 m = foundation::math::Mat4::identity();
    m.at(0, 0) = x, m.at(1, 1) = y, m.at(2, 2) = z;
    return m;
}

TEST(ViewerMesh, UploadFillsMissingNormalsFromTheTrianglesAndUvsPerVertex) {
    // Two triangles and nothing else: one in the z = 0 plane wound
    // counter-clockwise seen from +z, the second, twice its area, in the
    // x = 0 plane facing +x; vertex 0 belongs to both.
    mesh::TriangleMesh bare;
    bare.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {0, 1, 0}};
    bare.indices = {0, 1, 2, 0, 4, 3};
    const auto vertices = upload_vertices(bare);
    ASSERT_EQ(vertices.size(), 5u);
    const auto near = [](const std::array<float, 3>& a, std::array<float, 3> b) {
        for (int k = 0; k < 3; ++k)
            if (std::abs(a[k] - b[k]) > 1e-6f) return false;
        return true;
    };
    EXPECT_TRUE(near(vertices[1].normal, {0, 0, 1}));
    EXPECT_TRUE(near(vertices[3].normal, {1, 0, 0}));
    // Shared: the faces' vectors (0, 0, 1) and (2, 0, 0) weighted by area.
    const float s = 1.0f / std::sqrt(5.0f);
    EXPECT_TRUE(near(vertices[0].normal, {2 * s, 0, s}));
    for (const MeshVertex& v : vertices) {
        EXPECT_EQ(v.uv, (std::array<float, 2>{0.0f, 0.0f}));
        EXPECT_EQ(v.rough_metal, (std::array<float, 2>{0.5f, 0.0f}));
    }
    EXPECT_EQ(vertices[3].position, (std::array<float, 3>{0.0f, 0.0f, 2.0f}));
    // Four positions, two normals and uvs: the first two take theirs, the
    // others the triangles' (these lie on a line: no area, the fallback).
    const auto partial = upload_vertices(mesh_of(4, 2, 2));
    for (std::size_t i = 0; i < 4; ++i) {
        const bool given = i < 2;
        EXPECT_EQ(partial[i].normal, given ? (std::array<float, 3>{1, 0, 0}) : (std::array<float, 3>{0, 0, 1})) << i;
        EXPECT_EQ(partial[i].uv, given ? (std::array<float, 2>{0.25f, 0.75f}) : (std::array<float, 2>{0, 0})) << i;
    }
}

TEST(ViewerMesh, SceneMeshUsesAttributesOnlyWhenEveryVertexHasOne) {
    SceneMesh scene;
    scene.extend_with_mesh(mesh_of(4, 2, 2), foundation::math::Mat4::identity(), 0.3f);
    for (const MeshVertex& v : scene.vertices) {
        EXPECT_EQ(v.normal, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
        EXPECT_EQ(v.uv, (std::array<float, 2>{0.0f, 0.0f}));
        EXPECT_EQ(v.rough_metal, (std::array<float, 2>{0.3f, 0.0f}));
    }
}

TEST(ViewerMesh, SceneMeshOffsetsTheIndicesOfLaterMeshes) {
    SceneMesh scene;
    scene.extend_with_mesh(mesh_of(8, 8, 8), foundation::math::Mat4::identity(), 0.5f);
    foundation::math::Mat4 moved = foundation::math::Mat4::identity();
    moved.at(0, 3) = 10.0f;
    scene.extend_with_mesh(mesh_of(24, 24, 24), moved, 0.9f);
    ASSERT_EQ(scene.vertices.size(), 32u);
    ASSERT_EQ(scene.indices.size(), 32u);
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(scene.indices[i], i);
    for (std::uint32_t i = 0; i < 24; ++i) EXPECT_EQ(scene.indices[8 + i], i + 8);
    // The second mesh's vertex 1 at (1, 2, -1), moved by 10 in x.
    EXPECT_EQ(scene.vertices[9].position, (std::array<float, 3>{11.0f, 2.0f, -1.0f}));
    EXPECT_FLOAT_EQ(scene.vertices[9].rough_metal[0], 0.9f);
}

TEST(ViewerMesh, SceneMeshNormalsFollowTheInverseTranspose) {
    struct Case {
        foundation::math::Mat4 transform;
        std::array<float, 3> normal;
        std::array<float, 3> expected;
    };
    const float k = 1.0f / std::sqrt(1.25f);
    const Case cases[] = {
        {scale_matrix(2, 1, 1), {1, 0, 0}, {1, 0, 0}},
        // (1, 1, 0) through diag(1/2, 1, 1): (0.5, 1, 0), normalised.
        {scale_matrix(2, 1, 1), {1, 1, 0}, {0.5f * k, k, 0}},
        {scale_matrix(0, 0, 0), {1, 0, 0}, {0, 0, 0}},
        {scale_matrix(0, 0, 0), {0, 1, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        mesh::TriangleMesh m = mesh_of(1, 0, 0);
        m.normals = {c.normal};
        SceneMesh scene;
        scene.extend_with_mesh(m, c.transform, 0.5f);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(scene.vertices[0].normal[i], c.expected[i], 1e-6f) << i;
    }
}

TEST(ViewerMesh, VertexLayoutIsFortyBytesInFourLocations) {
    const gpu::VertexBufferLayout layout = mesh_vertex_layout();
    EXPECT_EQ(layout.stride, 40u);
    ASSERT_EQ(layout.attributes.size(), 4u);
    const std::uint64_t offsets[] = {0, 12, 24, 32};
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(layout.attributes[i].location, i);
        EXPECT_EQ(layout.attributes[i].offset, offsets[i]);
    }
}

}  // namespace
}  // namespace qv::viewer

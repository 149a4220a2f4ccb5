// The box scene's mesh from two small meshes: the box as it is, then the
// sphere scaled by 0.35 and lifted by 0.35, each with its roughness, the
// sphere's indices past the box's vertices.
#include <gtest/gtest.h>

#include "viewer/core/cornell_scene.hpp"

namespace qv::viewer {
namespace {

mesh::TriangleMesh triangle(float lift, bool with_normals) {
    mesh::TriangleMesh m;
    m.positions = {{0.0f, lift, 0.0f}, {1.0f, lift, 0.0f}, {0.0f, lift + 1.0f, 0.0f}};
    if (with_normals) m.normals = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};
    m.indices = {0, 1, 2};
    return m;
}

TEST(CornellSceneMesh, TheBoxThenTheSpherePlacedOnTheFloor) {
    auto scene = build_cornell_scene_mesh(triangle(0.0f, true), triangle(1.0f, false));
    ASSERT_TRUE(scene.ok()) << scene.error().message();
    ASSERT_EQ(scene->vertices.size(), 6u);
    EXPECT_EQ(scene->indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(scene->vertices[1].position, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(scene->vertices[0].rough_metal, (std::array<float, 2>{0.6f, 0.0f}));
    EXPECT_EQ(scene->vertices[0].normal, (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
    // (1, 1, 0) and (0, 2, 0) of the sphere: x 0.35 s, y 0.35 s + 0.35.
    EXPECT_FLOAT_EQ(scene->vertices[4].position[0], 0.35f);
    EXPECT_FLOAT_EQ(scene->vertices[4].position[1], 0.7f);
    EXPECT_FLOAT_EQ(scene->vertices[5].position[1], 1.05f);
    EXPECT_EQ(scene->vertices[3].rough_metal, (std::array<float, 2>{0.3f, 0.0f}));
    // A mesh without normals stands up.
    EXPECT_EQ(scene->vertices[3].normal, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
}

TEST(CornellSceneMesh, TwoEmptyMeshesAreRefused) {
    auto scene = build_cornell_scene_mesh(mesh::TriangleMesh{}, mesh::TriangleMesh{});
    ASSERT_FALSE(scene.ok());
    EXPECT_EQ(scene.error().message(), "P5.1 Cornell scene mesh is empty");
}

}  // namespace
}  // namespace qv::viewer

// The reflection scene's mesh: the backdrop's 33 x 33 vertices first, then
// 49 x 65 for each sphere of the preset, each shape where its placement
// puts it and with its roughness.
#include <gtest/gtest.h>

#include <cmath>

#include "viewer/core/ssr_scene_mesh.hpp"

namespace qv::viewer {
namespace {

// A 32 x 32 grid of quads has 33 vertices along each side and two triangles per quad, so the plane
// takes 1089 vertices and 6144 indices.
constexpr std::size_t kPlaneVertices = 33 * 33, kPlaneIndices = 32 * 32 * 6;
// The same rule for 48 x 64 quads: 3185 vertices and 18432 indices. The 65th vertex of a row is
// stored in its own right, not shared with the first.
constexpr std::size_t kSphereVertices = 49 * 65, kSphereIndices = 48 * 64 * 6;

// Measuring from the expected centre lets the tests check a sphere without knowing the order of
// its vertices.
float distance(const std::array<float, 3>& p, float x, float y, float z) {
    return std::sqrt((p[0] - x) * (p[0] - x) + (p[1] - y) * (p[1] - y) + (p[2] - z) * (p[2] - z));
}

TEST(SsrSceneMesh, DefaultSceneHoldsTheBackdropAndNineSpheres) {
    const ssr_scene::SsrScenePreset preset;
    auto scene = build_ssr_scene_mesh(preset);
    ASSERT_TRUE(scene.ok()) << scene.error().message();
    // 1089 + 9 x 3185 = 29754 vertices. These asserts stop the test on a wrong count, because the
    // loops below index the arrays by these sizes.
    ASSERT_EQ(scene->vertices.size(), kPlaneVertices + 9 * kSphereVertices);
    ASSERT_EQ(scene->indices.size(), kPlaneIndices + 9 * kSphereIndices);
    // The backdrop: x in [-2, 2], y in [-1.5, -0.5], z = 0, facing +Z.
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (std::size_t i = 0; i < kPlaneVertices; ++i) {
        const MeshVertex& v = scene->vertices[i];
        x0 = std::min(x0, v.position[0]), x1 = std::max(x1, v.position[0]);
        y0 = std::min(y0, v.position[1]), y1 = std::max(y1, v.position[1]);
        EXPECT_EQ(v.position[2], 0.0f);
        EXPECT_EQ(v.normal, (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
        EXPECT_EQ(v.rough_metal, (std::array<float, 2>{0.35f, 0.0f}));
    }
    EXPECT_EQ((std::array<float, 4>{x0, x1, y0, y1}), (std::array<float, 4>{-2.0f, 2.0f, -1.5f, -0.5f}));
    // Sphere i: radius 0.33 round ((0.15 + 0.0875 i - 0.5) 6, 1.89, 0.5 + 0.01 i),
    // roughness 0.1 (i + 1), its indices past the shapes before it.
    for (std::size_t i = 0; i < 9; ++i) {
        const float fi = static_cast<float>(i);
        // The row is centred on x = 0: sphere 0 lies at -2.1, sphere 4 at 0 and sphere 8 at 2.1,
        // while z creeps from 0.5 to 0.58.
        const float cx = (0.15f + 0.0875f * fi - 0.5f) * 6.0f, cz = 0.5f + 0.01f * fi;
        const std::size_t first = kPlaneVertices + i * kSphereVertices;
        for (std::size_t k = first; k < first + kSphereVertices; ++k) {
            const MeshVertex& v = scene->vertices[k];
            ASSERT_NEAR(distance(v.position, cx, 1.89f, cz), 0.33f, 1e-5f) << i;
            ASSERT_EQ(v.rough_metal, (std::array<float, 2>{0.1f * (fi + 1.0f), 0.0f})) << i;
        }
        const std::size_t index_start = kPlaneIndices + i * kSphereIndices;
        std::uint32_t low = ~0u, high = 0;
        for (std::size_t k = index_start; k < index_start + kSphereIndices; ++k)
            low = std::min(low, scene->indices[k]), high = std::max(high, scene->indices[k]);
        // Equal extremes show that the sphere's indices stay inside its own block and reach both
        // ends of it. For sphere 0 that block is 1089 to 4273.
        EXPECT_EQ(low, first) << i;
        EXPECT_EQ(high, first + kSphereVertices - 1) << i;
    }
}

TEST(SsrSceneMesh, ATinySphereKeepsAVisibleSize) {
    ssr_scene::SsrScenePreset preset;
    // The third value, 0.01, is the size asked for, yet the vertices are expected 0.05 from the
    // centre.
    preset.spheres = {{0.5f, 0.5f, 0.01f, 0.7f}};
    auto scene = build_ssr_scene_mesh(preset);
    ASSERT_TRUE(scene.ok());
    ASSERT_EQ(scene->vertices.size(), kPlaneVertices + kSphereVertices);
    for (std::size_t k = kPlaneVertices; k < scene->vertices.size(); ++k)
        ASSERT_NEAR(distance(scene->vertices[k].position, 0.0f, 1.5f, 0.5f), 0.05f, 1e-6f) << k;
}

// An empty list is a valid scene, not an error.
TEST(SsrSceneMesh, AnEmptySphereListLeavesTheBackdrop) {
    ssr_scene::SsrScenePreset preset;
    preset.spheres.clear();
    auto scene = build_ssr_scene_mesh(preset);
    ASSERT_TRUE(scene.ok());
    EXPECT_EQ(scene->vertices.size(), kPlaneVertices);
    EXPECT_EQ(scene->indices.size(), kPlaneIndices);
}

TEST(SsrSceneMesh, ASphereListBeyondTheVertexBufferIsRefusedUnbuilt) {
    ssr_scene::SsrScenePreset preset;
    // The backdrop's vertices come off the budget first, and the integer division rounds down, so
    // `fits` is the largest count that passes and one more must fail.
    const std::size_t fits = (kMaxSsrSceneVertexBytes / sizeof(MeshVertex) - kPlaneVertices) / kSphereVertices;
    preset.spheres.assign(fits + 1, {0.5f, 0.5f, 0.1f, 0.5f});
    auto scene = build_ssr_scene_mesh(preset);
    ASSERT_FALSE(scene.ok());
    EXPECT_EQ(scene.error().message(), "SSR scene mesh is too large: " + std::to_string(fits + 1) + " spheres");
}

}  // namespace
}  // namespace qv::viewer

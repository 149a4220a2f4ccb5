// build_bvh_cpu: the median-split tree in the shaders' node layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "mesh/bvh/median_split_build.hpp"
#include "mesh/bvh/fixtures.hpp"

namespace qv::mesh::bvh {
namespace {

using testing::mesh_of;
using testing::triangle_at;

// Post-order: every child comes before its parent, the root is last, the
// leaves cover the index list once.
void expect_post_order(const BvhCPU& bvh, std::size_t triangle_count) {
    // Counts are kept for slots of the index list, not for triangle numbers: a leaf names a run of
    // slots. A slot left at 0 or reaching 2 shows a gap or an overlap between leaves.
    std::vector<int> covered(triangle_count, 0);
    for (std::size_t i = 0; i < bvh.nodes.size(); ++i) {
        const CpuBvhNode& node = bvh.nodes[i];
        EXPECT_EQ(node.pad, 0u);
        if (node.is_leaf()) {
            EXPECT_EQ(node.flags, 1u);
            // In a leaf, left is the first slot and right is the number of slots, so left 2 and
            // right 3 mark slots 2, 3 and 4. at() throws if a leaf runs past the list, instead of
            // writing outside the vector.
            for (std::uint32_t j = 0; j < node.right; ++j) ++covered.at(node.left + j);
        } else {
            EXPECT_EQ(node.flags, 0u);
            EXPECT_LT(node.left, i);
            // The left child's exact place depends on the size of the right subtree, so the check
            // above can merely ask for an earlier index, while the right subtree's root has one
            // possible place.
            EXPECT_EQ(node.right, i - 1) << "the right child sits just before its parent";
        }
    }
    for (std::size_t t = 0; t < triangle_count; ++t) EXPECT_EQ(covered[t], 1) << t;
    EXPECT_EQ(bvh.stats.node_count, bvh.nodes.size());
    // Four bytes for an index and 40 for a node: five triangles in three nodes give 5 * 4 + 3 * 40
    // = 140.
    EXPECT_EQ(bvh.stats.memory_bytes, triangle_count * 4 + bvh.nodes.size() * 40);
}

TEST(MedianBuild, OneTriangleIsOneLeaf) {
    const auto bvh = build_bvh_cpu(mesh_of({triangle_at(1.0f, 2.0f)}));
    ASSERT_TRUE(bvh.ok());
    ASSERT_EQ(bvh->nodes.size(), 1u);
    const CpuBvhNode& leaf = bvh->nodes[0];
    EXPECT_EQ(leaf.left, 0u);
    EXPECT_EQ(leaf.right, 1u);
    EXPECT_EQ(leaf.flags, 1u);
    // The corners are 1 ± 0.25 and 2 ± 0.25, which floats hold exactly, so the boxes can be
    // compared with == and no tolerance.
    EXPECT_EQ(leaf.aabb_min, (foundation::math::Vec3{0.75f, 1.75f, 0.0f}));
    EXPECT_EQ(leaf.aabb_max, (foundation::math::Vec3{1.25f, 2.25f, 0.0f}));
    EXPECT_EQ(bvh->stats.leaf_count, 1u);
    EXPECT_EQ(bvh->stats.interior_count, 0u);
    EXPECT_EQ(bvh->stats.max_depth, 0u);
    EXPECT_EQ(bvh->stats.memory_bytes, 44u);
}

TEST(MedianBuild, FiveTrianglesAlongXSplitBelowTheMedian) {
    // Given out of order: centroids at 4, 0, 3, 1, 2 (the median is 2).
    const auto bvh = build_bvh_cpu(mesh_of(
        {triangle_at(4.0f), triangle_at(0.0f), triangle_at(3.0f), triangle_at(1.0f), triangle_at(2.0f)}));
    ASSERT_TRUE(bvh.ok());
    ASSERT_EQ(bvh->nodes.size(), 3u);
    expect_post_order(*bvh, 5);
    const CpuBvhNode& left = bvh->nodes[0];
    const CpuBvhNode& right = bvh->nodes[1];
    const CpuBvhNode& root = bvh->nodes[2];
    EXPECT_TRUE(left.is_leaf());
    EXPECT_TRUE(right.is_leaf());
    EXPECT_FALSE(root.is_leaf());
    EXPECT_EQ(root.left, 0u);
    EXPECT_EQ(root.right, 1u);
    // The split is strictly below the median: 0 and 1 go left, while 2, 3 and 4 go right with the
    // median itself. The leaves therefore take slots 0-1 and 2-4.
    EXPECT_EQ(left.left, 0u);
    EXPECT_EQ(left.right, 2u);
    EXPECT_EQ(right.left, 2u);
    EXPECT_EQ(right.right, 3u);
    std::vector<std::uint32_t> below(bvh->indices.begin(), bvh->indices.begin() + 2);
    // Sorted first because the order inside a leaf is not part of what is checked. Inputs 1 and 3
    // are the triangles at x = 0 and x = 1.
    std::sort(below.begin(), below.end());
    EXPECT_EQ(below, (std::vector<std::uint32_t>{1, 3}));
    // The last left triangle ends at 1 + 0.25 and the first right one starts at 2 - 0.25, so the
    // two boxes do not touch.
    EXPECT_EQ(left.aabb_max[0], 1.25f);
    EXPECT_EQ(right.aabb_min[0], 1.75f);
    EXPECT_EQ(root.aabb_min, (foundation::math::Vec3{-0.25f, -0.25f, 0.0f}));
    EXPECT_EQ(root.aabb_max, (foundation::math::Vec3{4.25f, 0.25f, 0.0f}));
    EXPECT_EQ(bvh->stats.max_depth, 1u);
    EXPECT_EQ(bvh->stats.leaf_count, 2u);
    EXPECT_EQ(bvh->stats.interior_count, 1u);
    EXPECT_EQ(bvh->stats.mean_triangles_per_leaf, 2.5f);
}

TEST(MedianBuild, SplitsAlongTheLongestAxis) {
    // Spread along y: the x median would put everything on one side.
    std::vector<Triangle> triangles;
    // Centres lie at y = 0, 3, ..., 21 with x the same for all eight. A split along y gives four
    // and four: the lower leaf ends at 9 + 0.25 and the upper one starts at 12 - 0.25.
    for (int i = 0; i < 8; ++i) triangles.push_back(triangle_at(0.0f, 3.0f * static_cast<float>(i)));
    const auto bvh = build_bvh_cpu(mesh_of(triangles));
    ASSERT_TRUE(bvh.ok());
    ASSERT_EQ(bvh->nodes.size(), 3u);
    EXPECT_EQ(bvh->nodes[0].aabb_max[1], 9.25f);
    EXPECT_EQ(bvh->nodes[1].aabb_min[1], 11.75f);
}

TEST(MedianBuild, CoincidingCentroidsGiveOneLeaf) {
    // Triangles of different sizes whose vertex means all lie at (2, 2, 0).
    std::vector<Triangle> triangles;
    for (int i = 0; i < 30; ++i) {
        // The y values sum to (2 - h) + (2 - h) + (2 + 2h) = 6, so the mean is 2 for any h. The
        // box centre is 2 + h/2 and does differ between triangles, so a builder that compared box
        // centres would find something to split here.
        const float h = 0.125f * static_cast<float>(i + 1);
        triangles.push_back(Triangle{{2.0f - h, 2.0f - h, 0.0f}, {2.0f + h, 2.0f - h, 0.0f}, {2.0f, 2.0f + 2.0f * h, 0.0f}});
    }
    const auto bvh = build_bvh_cpu(mesh_of(triangles));
    ASSERT_TRUE(bvh.ok());
    ASSERT_EQ(bvh->nodes.size(), 1u);
    // Thirty triangles in one leaf: the size bound that holds for spread-out meshes gives way when
    // no plane separates the centroids.
    EXPECT_EQ(bvh->nodes[0].right, 30u);
}

TEST(MedianBuild, LargerMeshesKeepLeavesSmall) {
    std::vector<Triangle> triangles;
    // 13 rows of 17 give 221 triangles, with centres up to x = 16 and y = 12 * 1.5 = 18.
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 17; ++x) triangles.push_back(triangle_at(static_cast<float>(x), 1.5f * static_cast<float>(y)));
    const auto bvh = build_bvh_cpu(mesh_of(triangles));
    ASSERT_TRUE(bvh.ok());
    expect_post_order(*bvh, triangles.size());
    for (const CpuBvhNode& node : bvh->nodes) {
        // The leaf test has to come first, since right is a child index in an interior node and
        // may well exceed 4.
        if (node.is_leaf()) { EXPECT_LE(node.right, 4u); }
    }
    EXPECT_EQ(bvh->world_bounds.min, (foundation::math::Vec3{-0.25f, -0.25f, 0.0f}));
    EXPECT_EQ(bvh->world_bounds.max, (foundation::math::Vec3{16.25f, 18.25f, 0.0f}));
}

TEST(MedianBuild, RefusedMeshes) {
    const auto empty = build_bvh_cpu(mesh::TriangleMesh{});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().message(), "Cannot build BVH from empty mesh");

    mesh::TriangleMesh vertices_only;
    // Vertices without indices still make zero triangles, so this mesh is refused like the empty
    // one.
    vertices_only.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_FALSE(build_bvh_cpu(vertices_only).ok());

    // Only the last triangle is bad: nothing is built.
    mesh::TriangleMesh bad = mesh_of({triangle_at(0.0f), triangle_at(1.0f), triangle_at(2.0f)});
    // Nine vertices allow indices 0 to 8, so 9 is the smallest value out of range.
    bad.indices.back() = static_cast<std::uint32_t>(bad.positions.size());
    const auto out_of_range = build_bvh_cpu(bad);
    ASSERT_FALSE(out_of_range.ok());
    EXPECT_EQ(out_of_range.error().message(), "Failed to compute triangle AABB");
}

TEST(MedianBuild, NanVertexLeavesTheOtherTwoToBoundTheTriangle) {
    mesh::TriangleMesh mesh = mesh_of({triangle_at(0.0f), triangle_at(5.0f)});
    // This is the corner at x = 0.25 of the first triangle. Its other corners, at -0.25 and 0,
    // still give the lower bound, and the second triangle gives the upper one, 5.25.
    mesh.positions[1][0] = std::numeric_limits<float>::quiet_NaN();
    const auto bvh = build_bvh_cpu(mesh);
    ASSERT_TRUE(bvh.ok());
    EXPECT_EQ(bvh->world_bounds.min[0], -0.25f);
    EXPECT_EQ(bvh->world_bounds.max[0], 5.25f);
}

}  // namespace
}  // namespace qv::mesh::bvh

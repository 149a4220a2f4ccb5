// build_bvh: tree shape, node records, statistics and failures of the
// surface-area-heuristic builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "mesh/bvh/bounds.hpp"
#include "mesh/bvh/build.hpp"
#include "mesh/bvh/fixtures.hpp"
#include "mesh/bvh/sah_cpu.hpp"

namespace qv::mesh::bvh {
namespace {

using testing::triangle_at;

// An empty box has min at +infinity and max at -infinity, so growing it by a first value takes
// that value for both.
constexpr float kInf = std::numeric_limits<float>::infinity();

// The options the path tracers pass.
BuildOptions tracer_options() { return BuildOptions{}; }

// Checks what every tree must hold: the root is last, every node comes after
// its subtree, children sit side by side, leaves cover the index list once,
// reserved words and pads are as written.
void expect_well_formed(const BvhHandle& bvh, std::size_t triangle_count) {
    // A failed ASSERT here leaves this helper, not the test that called it, so the caller's later
    // lines still run.
    ASSERT_FALSE(bvh.nodes.empty());
    std::vector<int> covered(triangle_count, 0);
    for (std::size_t i = 0; i < bvh.nodes.size(); ++i) {
        const BvhNode& node = bvh.nodes[i];
        EXPECT_EQ(node.reserved, 0xFFFFFFFFu) << i;
        EXPECT_EQ(node.bounds.pad0, 0u) << i;
        EXPECT_EQ(node.bounds.pad1, 0u) << i;
        if (node.is_leaf()) {
            // For a leaf the two words are the first slot and the slot count; at() throws on a run
            // that leaves the index list.
            for (std::uint32_t j = 0; j < node.count_or_right; ++j) ++covered.at(node.first_or_left + j);
        } else {
            ASSERT_EQ(node.kind, BvhNode::kInterior);
            // One child index would be enough to find both children, as the right one follows the
            // left directly. With the right child before i, the left one is too.
            EXPECT_EQ(node.count_or_right, node.first_or_left + 1) << i;
            EXPECT_LT(node.count_or_right, i) << i;
        }
    }
    for (std::size_t t = 0; t < triangle_count; ++t) EXPECT_EQ(covered[t], 1) << t;
    // The counts above show that leaves cover each slot once, but not what the slots hold. Sorting
    // a copy and comparing it with 0, 1, 2, ... shows that no triangle is missing or listed twice.
    std::vector<std::uint32_t> sorted = bvh.indices;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t t = 0; t < triangle_count; ++t) EXPECT_EQ(sorted[t], t);
    EXPECT_EQ(bvh.stats.node_count, bvh.nodes.size());
    EXPECT_EQ(bvh.stats.triangle_count, triangle_count);
    EXPECT_EQ(bvh.stats.interior_count, bvh.stats.node_count - bvh.stats.leaf_count);
    // A node takes 48 bytes and an index 4, so three nodes over two triangles come to 152.
    EXPECT_EQ(bvh.stats.memory_bytes, bvh.nodes.size() * 48 + triangle_count * 4);
}

TEST(SahBuild, OneTriangleIsOneLeaf) {
    const std::vector<Triangle> triangles{triangle_at(1.0f, 2.0f)};
    const auto bvh = build_bvh(triangles, tracer_options());
    ASSERT_TRUE(bvh.ok());
    ASSERT_EQ(bvh->nodes.size(), 1u);
    const BvhNode& leaf = bvh->nodes[0];
    EXPECT_EQ(leaf.kind, BvhNode::kLeaf);
    EXPECT_EQ(leaf.first_or_left, 0u);
    EXPECT_EQ(leaf.count_or_right, 1u);
    EXPECT_EQ(leaf.reserved, 0xFFFFFFFFu);
    EXPECT_EQ(leaf.bounds.min, (foundation::math::Vec3{0.75f, 1.75f, 0.0f}));
    EXPECT_EQ(leaf.bounds.max, (foundation::math::Vec3{1.25f, 2.25f, 0.0f}));
    EXPECT_EQ(bvh->indices, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(bvh->stats.node_count, 1u);
    EXPECT_EQ(bvh->stats.leaf_count, 1u);
    EXPECT_EQ(bvh->stats.interior_count, 0u);
    EXPECT_EQ(bvh->stats.max_depth, 0u);
    EXPECT_EQ(bvh->stats.mean_triangles_per_leaf, 1.0f);
    EXPECT_EQ(bvh->stats.memory_bytes, 48u + 4u);
    // Timing differs from run to run, so it is just required not to be negative.
    EXPECT_GE(bvh->stats.build_time_ms, 0.0f);
}

TEST(SahBuild, EmptyListFailsWithItsCause) {
    const auto bvh = build_bvh({}, tracer_options());
    ASSERT_FALSE(bvh.ok());
    EXPECT_EQ(bvh.error().message(), "CPU BVH build failed");
    // The outer message names the step that failed and the cause names the reason. The null check
    // is an ASSERT because the next lines dereference the pointer.
    ASSERT_NE(bvh.error().cause(), nullptr);
    EXPECT_EQ(bvh.error().cause()->message(), "Cannot build BVH from empty triangle list");
    EXPECT_EQ(bvh.error().cause()->cause(), nullptr);
    // full_text joins the chain from the outside in, with a colon and a space between messages.
    EXPECT_EQ(bvh.error().full_text(), "CPU BVH build failed: Cannot build BVH from empty triangle list");
}

TEST(SahBuild, RangesUpToTheLeafSizeStayLeaves) {
    const std::vector<Triangle> two{triangle_at(0.0f), triangle_at(10.0f)};
    const auto bvh = build_bvh(two, tracer_options());
    ASSERT_TRUE(bvh.ok());
    // The two triangles lie far apart, yet the range is within the leaf size, so distance does not
    // matter and no split is made.
    EXPECT_EQ(bvh->nodes.size(), 1u);
    EXPECT_EQ(bvh->nodes[0].count_or_right, 2u);

    BuildOptions small_leaves = tracer_options();
    // With a limit of one, the same two triangles must be weighed for a split. The boxes then end
    // at 0 + 0.25 and start at 10 - 0.25.
    small_leaves.max_leaf_size = 1;
    const auto split = build_bvh(two, small_leaves);
    ASSERT_TRUE(split.ok());
    ASSERT_EQ(split->nodes.size(), 3u);
    expect_well_formed(*split, 2);
    const BvhNode& root = split->nodes[2];
    EXPECT_EQ(root.kind, BvhNode::kInterior);
    EXPECT_EQ(root.first_or_left, 0u);
    EXPECT_EQ(root.count_or_right, 1u);
    EXPECT_EQ(split->nodes[0].bounds.max[0], 0.25f);
    EXPECT_EQ(split->nodes[1].bounds.min[0], 9.75f);
    EXPECT_EQ(split->stats.max_depth, 1u);
}

TEST(SahBuild, CoincidingCentroidsGiveOneLeaf) {
    std::vector<Triangle> triangles;
    // Half sizes run from 0.1 to 2.05 around the same box centre. This builder compares box
    // midpoints, where the median builder's matching test lines up vertex means, so the two tests
    // need differently shaped triangles.
    for (int i = 0; i < 40; ++i) triangles.push_back(triangle_at(3.0f, 4.0f, 0.1f + 0.05f * i));
    const auto bvh = build_bvh(triangles, tracer_options());
    ASSERT_TRUE(bvh.ok());
    ASSERT_EQ(bvh->nodes.size(), 1u);
    EXPECT_EQ(bvh->nodes[0].count_or_right, 40u);
}

TEST(SahBuild, FlatBoxStillSplitsButAPointDoesNot) {
    // All in the plane z = 0: one extent is 0 but the area is positive.
    std::vector<Triangle> flat;
    // The x-y face alone gives the box its area, so the cost ratios stay finite although the z
    // extent is 0.
    for (int i = 0; i < 16; ++i) flat.push_back(triangle_at(static_cast<float>(i * 4), 0.0f));
    const auto split = build_bvh(flat, tracer_options());
    ASSERT_TRUE(split.ok());
    EXPECT_GT(split->nodes.size(), 1u);
    expect_well_formed(*split, flat.size());

    // Degenerate triangles all at one point: no area, no split, one leaf.
    const foundation::math::Vec3 p{1.0f, 1.0f, 1.0f};
    // Eight triangles are more than a leaf takes in an ordinary mesh. Here a cost would divide by
    // a parent area of 0, and equal centroids offer no candidate plane either.
    std::vector<Triangle> point(8, Triangle{p, p, p});
    const auto leaf = build_bvh(point, tracer_options());
    ASSERT_TRUE(leaf.ok());
    EXPECT_EQ(leaf->nodes.size(), 1u);
    EXPECT_EQ(leaf->nodes[0].count_or_right, 8u);
}

TEST(SahBuild, ASplitMustBeatTheLeafCost) {
    // Five overlapping triangles: every split leaves two boxes almost as big
    // as the parent, costing more than testing all five.
    std::vector<Triangle> overlapping;
    // Each box is 20 wide and the parent 20.04. Splitting 2|3 weighs (2 * 20.01 + 3 * 20.02) /
    // 20.04, about 4.99 intersection tests against 5 for the leaf, and that tiny gain does not pay
    // for the traversal cost.
    for (int i = 0; i < 5; ++i) overlapping.push_back(triangle_at(0.01f * static_cast<float>(i), 0.0f, 10.0f));
    const auto leaf = build_bvh(overlapping, tracer_options());
    ASSERT_TRUE(leaf.ok());
    EXPECT_EQ(leaf->nodes.size(), 1u);

    // The same count far apart splits.
    std::vector<Triangle> apart;
    // Now the parent is 400.5 wide and the 2|3 split weighs (2 * 100.5 + 3 * 200.5) / 400.5, about
    // 2.0 tests instead of 5. Both halves then fit in a leaf, hence three nodes.
    for (int i = 0; i < 5; ++i) apart.push_back(triangle_at(100.0f * static_cast<float>(i)));
    const auto split = build_bvh(apart, tracer_options());
    ASSERT_TRUE(split.ok());
    EXPECT_EQ(split->nodes.size(), 3u);
    expect_well_formed(*split, 5);
}

TEST(SahBuild, ChildrenAreAppendedAfterTheirSubtrees) {
    // With leaves of one triangle, four triangles at 0, 1, 10 and 20 split
    // into {0, 1} and {10, 20} first.
    std::vector<Triangle> triangles{triangle_at(0.0f), triangle_at(1.0f), triangle_at(10.0f), triangle_at(20.0f)};
    BuildOptions options = tracer_options();
    // All boxes have the same height, so widths stand for areas. Over a parent width of 20.5, the
    // split after 0 weighs (0.5 + 3 * 19.5) / 20.5 = 2.88, after 1 (2 * 1.5 + 2 * 10.5) / 20.5 =
    // 1.17, and after 10 (3 * 10.5 + 0.5) / 20.5 = 1.56, so the middle one wins.
    options.max_leaf_size = 1;
    const auto bvh = build_bvh(triangles, options);
    ASSERT_TRUE(bvh.ok());
    expect_well_formed(*bvh, 4);
    ASSERT_EQ(bvh->nodes.size(), 7u);
    // [leaf 0, leaf 1, leaf 10, leaf 20, left, right, root]
    const BvhNode& root = bvh->nodes[6];
    // Both subtrees are finished before the pair of children is appended, so the root's children
    // land at 4 and 5, after all four leaves.
    EXPECT_EQ(root.first_or_left, 4u);
    for (std::uint32_t i : {0u, 1u, 2u, 3u}) EXPECT_TRUE(bvh->nodes[i].is_leaf()) << i;
    EXPECT_EQ(bvh->nodes[4].first_or_left, 0u);
    EXPECT_EQ(bvh->nodes[5].first_or_left, 2u);
    // The root counts as depth 0, its children as 1 and the leaves as 2.
    EXPECT_EQ(bvh->stats.max_depth, 2u);
    EXPECT_EQ(bvh->stats.leaf_count, 4u);
    EXPECT_EQ(bvh->stats.mean_triangles_per_leaf, 1.0f);
}

TEST(SahBuild, RecordsBelowTheDepthLimitAreLeaves) {
    std::vector<BvhBounds> boxes;
    for (int i = 0; i < 50; ++i) boxes.push_back(bounds_of(triangle_at(10.0f * static_cast<float>(i))));
    // 64 is the last depth at which a range may still split; at 65 it becomes a leaf whatever its
    // size. Passing the depth in the record reaches the limit without growing a tree that deep.
    for (std::uint32_t depth : {64u, 65u}) {
        std::vector<std::uint32_t> indices(boxes.size());
        std::iota(indices.begin(), indices.end(), 0u);
        const BvhBounds all = union_of(boxes, indices);
        CpuSahBuilder builder(tracer_options());
        builder.prepare(boxes);
        std::vector<BvhNode> nodes;
        BvhBuildStats stats;
        // The record holds the box, the first slot, the count and the depth. The node for the
        // record itself is returned, not appended: nodes receives its descendants only, so it
        // stays empty exactly when the result is a leaf.
        const BvhNode node = builder.build_recursive(boxes, indices, nodes, {all, 0, 50, depth}, stats);
        EXPECT_EQ(node.is_leaf(), depth == 65u) << depth;
        EXPECT_EQ(nodes.empty(), depth == 65u) << depth;
        // Not an equality, because the split at depth 64 also visits its children at 65.
        EXPECT_GE(stats.max_depth, depth);
    }
}

TEST(SahBuild, NanCoordinatesDoNotSpoilBoxes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN drops out of its own axis alone: x comes from 1 and 3, y from 0 and 2, and the other
    // coordinates of the same vertices still count.
    const Triangle t{{nan, 0.0f, 0.0f}, {1.0f, 2.0f, 0.0f}, {3.0f, nan, 0.0f}};
    const BvhBounds box = bounds_of(t);
    EXPECT_EQ(box.min, (foundation::math::Vec3{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(box.max, (foundation::math::Vec3{3.0f, 2.0f, 0.0f}));

    // A coordinate that is NaN in all three vertices leaves that axis empty.
    const Triangle all_nan{{nan, 1.0f, 0.0f}, {nan, 2.0f, 0.0f}, {nan, 3.0f, 0.0f}};
    EXPECT_EQ(bounds_of(all_nan).min[0], kInf);
    EXPECT_EQ(bounds_of(all_nan).max[0], -kInf);

    std::vector<Triangle> triangles;
    for (int i = 0; i < 12; ++i) triangles.push_back(triangle_at(5.0f * static_cast<float>(i)));
    // The two remaining corners keep the y range at -0.25 to 0.25, so this triangle's box does not
    // change.
    triangles[3].v1[1] = nan;
    // This one adds nothing to the world box along x, but its y reaches 3, which is where
    // world.max[1] comes from. It must still sit in a leaf, since expect_well_formed counts all
    // twelve.
    triangles[7] = all_nan;
    const auto bvh = build_bvh(triangles, tracer_options());
    ASSERT_TRUE(bvh.ok());
    expect_well_formed(*bvh, triangles.size());
    const BvhBounds& world = bvh->world_bounds;
    // The x range comes from the first and last triangles: 0 - 0.25 and 11 * 5 + 0.25.
    EXPECT_EQ(world.min, (foundation::math::Vec3{-0.25f, -0.25f, 0.0f}));
    EXPECT_EQ(world.max, (foundation::math::Vec3{55.25f, 3.0f, 0.0f}));
    EXPECT_EQ(world.pad0, 0u);
    EXPECT_EQ(world.pad1, 0u);
}

TEST(SahBuild, LargeMeshesGiveWellFormedTrees) {
    std::vector<Triangle> triangles;
    for (int z = 0; z < 10; ++z)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                Triangle t = triangle_at(static_cast<float>(x), static_cast<float>(y), 0.3f);
                t.v0[2] = t.v1[2] = static_cast<float>(z);
                // Raising the third corner gives the boxes a depth of 0.5, so all three axes have
                // extent, unlike the flat meshes above.
                t.v2[2] = static_cast<float>(z) + 0.5f;
                triangles.push_back(t);
            }
    const auto bvh = build_bvh(triangles, tracer_options());
    ASSERT_TRUE(bvh.ok());
    expect_well_formed(*bvh, triangles.size());
    for (const BvhNode& node : bvh->nodes) {
        if (node.is_leaf()) { EXPECT_LE(node.count_or_right, 4u); }
    }
    // Every node's box holds its triangles.
    for (const BvhNode& node : bvh->nodes) {
        // Interior nodes are skipped because their words are child indices and name no run of
        // triangles to compare with.
        if (!node.is_leaf()) continue;
        for (std::uint32_t j = 0; j < node.count_or_right; ++j) {
            // Two steps lead from a leaf to a triangle: the leaf gives a slot, and the slot holds
            // the triangle's number in the input list.
            const BvhBounds box = bounds_of(triangles[bvh->indices[node.first_or_left + j]]);
            for (int a = 0; a < 3; ++a) {
                EXPECT_LE(node.bounds.min[a], box.min[a]);
                EXPECT_GE(node.bounds.max[a], box.max[a]);
            }
        }
    }
}

}  // namespace
}  // namespace qv::mesh::bvh

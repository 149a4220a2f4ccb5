#include "mesh/sdf/csg_tree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "mesh/sdf/sdf_scene.hpp"
#include "support/time_limits.hpp"

namespace qv::mesh::sdf {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

CsgResult side(float d, std::uint32_t m) { return {d, m}; }

struct CombineCase {
    const char* name;
    CsgOperation operation;
    float smoothing;
    CsgResult left, right;
    float distance;
    std::uint32_t material;
};

class Combine : public ::testing::TestWithParam<CombineCase> {};

TEST_P(Combine, PicksTheSideAndMaterialTheRulesName) {
    const CombineCase& c = GetParam();
    const CsgResult r = combine(static_cast<std::uint32_t>(c.operation), c.smoothing, c.left, c.right);
    if (std::isnan(c.distance)) {
        EXPECT_TRUE(std::isnan(r.distance)) << r.distance;
    } else {
        EXPECT_EQ(r.distance, c.distance);
    }
    EXPECT_EQ(r.material_id, c.material);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Combine,
    ::testing::Values(
        CombineCase{"union_tie_goes_left", CsgOperation::Union, 0, side(0.5f, 1), side(0.5f, 2), 0.5f, 1},
        CombineCase{"union_nan_left_gives_right", CsgOperation::Union, 0, side(kNaN, 1), side(3, 2), 3, 2},
        CombineCase{"union_nan_right_gives_right", CsgOperation::Union, 0, side(1, 1), side(kNaN, 2), kNaN, 2},
        CombineCase{"unknown_code_is_union", static_cast<CsgOperation>(9), 0, side(2, 1), side(1, 2), 1, 2},
        CombineCase{"intersection_takes_larger", CsgOperation::Intersection, 0, side(-1, 1), side(-2, 2), -1, 1},
        CombineCase{"subtraction_inside_right_negates", CsgOperation::Subtraction, 0, side(-1, 1), side(-2, 2), 2, 2},
        CombineCase{"subtraction_outside_right_keeps_left", CsgOperation::Subtraction, 0, side(-1, 1), side(3, 2), -1,
                    1},
        // Equal distances of 0.5: h = 0.5, 0.5 - 1 * 0.25; the tie goes
        // left, as in the hard union.
        CombineCase{"smooth_union_blend", CsgOperation::SmoothUnion, 1, side(0.5f, 1), side(0.5f, 2), 0.25f, 1},
        CombineCase{"smooth_union_k0_is_exact_min", CsgOperation::SmoothUnion, 0, side(0.1f, 1), side(0.7f, 2), 0.1f,
                    1},
        CombineCase{"smooth_union_negative_k_is_min", CsgOperation::SmoothUnion, -1, side(0.7f, 1), side(0.1f, 2),
                    0.1f, 2},
        CombineCase{"smooth_union_k0_ignores_nan", CsgOperation::SmoothUnion, 0, side(kNaN, 1), side(0.3f, 2), 0.3f,
                    2},
        // Without blending the nearer side's material, either way round.
        CombineCase{"smooth_union_picks_nearer_left", CsgOperation::SmoothUnion, 0, side(1, 1), side(3, 2), 1,
                    1},
        CombineCase{"smooth_union_picks_nearer_right", CsgOperation::SmoothUnion, 0, side(3, 1), side(1, 2), 1,
                    2},
        // Distances that sum to zero: inside the left solid, the left one.
        CombineCase{"smooth_union_zero_sum_gives_the_nearer", CsgOperation::SmoothUnion, 0, side(-1, 1), side(1, 2),
                    -1, 1},
        // Inside both solids (sphere A at -0.5 of radius 1, sphere B at 1.5
        // of radius 3, at x = 0.2): the deeper one, B, as the hard union.
        CombineCase{"smooth_union_inside_both_is_the_deeper", CsgOperation::SmoothUnion, 0.01f, side(-0.3f, 1),
                    side(-1.7f, 3), -1.7f, 3},
        CombineCase{"smooth_union_inside_both_deeper_left", CsgOperation::SmoothUnion, 0.01f, side(-1.7f, 1),
                    side(-0.3f, 3), -1.7f, 1},
        // Operands further apart than k: exactly the hard union, material
        // included (the surface at 0.5 is the left one's).
        CombineCase{"smooth_union_far_apart_is_hard", CsgOperation::SmoothUnion, 1, side(0.5f, 1), side(4, 2), 0.5f,
                    1},
        CombineCase{"smooth_union_inside_left_is_left", CsgOperation::SmoothUnion, 0, side(-0.1f, 1), side(0.3f, 2),
                    -0.1f, 1},
        CombineCase{"smooth_intersection_k0_is_max", CsgOperation::SmoothIntersection, 0, side(-1, 1), side(-3, 2),
                    -1, 1},
        CombineCase{"smooth_intersection_blend", CsgOperation::SmoothIntersection, 1, side(0.5f, 1), side(0.5f, 2),
                    0.75f, 1},
        CombineCase{"smooth_subtraction_k0", CsgOperation::SmoothSubtraction, 0, side(-1, 1), side(-2, 2), 2, 2},
        CombineCase{"smooth_subtraction_blend", CsgOperation::SmoothSubtraction, 1, side(0.5f, 1), side(-0.5f, 2),
                    0.75f, 1}),
    [](const auto& info) { return std::string(info.param.name); });

CsgTree two_spheres(float smoothing) {
    SdfSceneBuilder b;
    b.add_sphere({-1.5f, 0, 0}, 1.0f, 1);
    b.add_sphere({1.5f, 0, 0}, 1.0f, 2);
    b.smooth_union(0, 1, smoothing, 0);
    return b.build().tree;
}

TEST(CsgTreeEvaluate, SmoothUnionOfTwoUnitSpheresMeetsHalfwayAtAQuarter) {
    const CsgResult r = two_spheres(1.0f).evaluate({0, 0, 0}, 2);
    EXPECT_EQ(r.distance, 0.25f);
    EXPECT_EQ(r.material_id, 1u);  // the tie goes left
    EXPECT_EQ(two_spheres(0.0f).evaluate({0, 0, 0}, 2).distance, 0.5f);
}

// Inside two overlapping solids the smooth union takes the material the
// hard union takes: the deeper solid's.
TEST(CsgTreeEvaluate, SmoothUnionInsideOverlappingSolidsTakesTheHardUnionsMaterial) {
    for (const bool smooth : {false, true}) {
        SdfSceneBuilder b;
        b.add_sphere({-0.5f, 0, 0}, 1.0f, 1);
        b.add_sphere({1.5f, 0, 0}, 3.0f, 3);
        if (smooth) {
            b.smooth_union(0, 1, 0.01f, 0);
        } else {
            b.unite(0, 1, 0);
        }
        const CsgTree tree = b.build().tree;
        const CsgResult r = tree.evaluate({0.2f, 0, 0}, 2);
        EXPECT_FLOAT_EQ(r.distance, -1.7f) << smooth;
        EXPECT_EQ(r.material_id, 3u) << smooth;
        // A lies inside B, both touching x = -1.5: left of x = -0.5 the
        // distances tie (exactly -0.5 at x = -1), and a tie goes left.
        EXPECT_EQ(tree.evaluate({-1.0f, 0, 0}, 2).material_id, 1u) << smooth;
    }
}

TEST(CsgTreeEvaluate, MissingDataIsEmptySpace) {
    CsgTree tree;
    tree.primitives.push_back(SdfPrimitive::sphere({0, 0, 0}, 1.0f, 4));
    tree.nodes.push_back(CsgNode::leaf(0, 4));
    tree.nodes.push_back(CsgNode::leaf(7, 9));                               // primitive past the end
    tree.nodes.push_back(CsgNode::op(CsgOperation::Union, 0, 40, 0.0f, 3));  // right operand past the end
    SdfPrimitive unknown = SdfPrimitive::sphere({0, 0, 0}, 1.0f, 6);
    unknown.primitive_type = 6;
    tree.primitives.push_back(unknown);
    tree.nodes.push_back(CsgNode::leaf(1, 6));

    const CsgResult past_end = tree.evaluate({0, 0, 0}, 99);
    EXPECT_EQ(past_end.distance, kInf);
    EXPECT_EQ(past_end.material_id, 0u);
    const CsgResult no_primitive = tree.evaluate({0, 0, 0}, 1);
    EXPECT_EQ(no_primitive.distance, kInf);
    EXPECT_EQ(no_primitive.material_id, 9u);
    const CsgResult left_only = tree.evaluate({2, 0, 0}, 2);
    EXPECT_EQ(left_only.distance, 1.0f);
    EXPECT_EQ(left_only.material_id, 4u);
    const CsgResult unknown_kind = tree.evaluate({0, 0, 0}, 3);
    EXPECT_EQ(unknown_kind.distance, kInf);
    EXPECT_EQ(unknown_kind.material_id, 6u);
}

TEST(CsgTreeEvaluate, AnOperandAtOrAfterItsOperatorIsEmptySpace) {
    SdfSceneBuilder b;
    b.add_sphere({0, 0, 0}, 1.0f, 5);
    b.add_sphere({0, 0, 0}, 2.0f, 6);
    const std::uint32_t self = b.unite(0, 2, 1);  // node 2 names itself
    ASSERT_EQ(self, 2u);
    b.unite(3, 1, 1);  // node 3 names itself on the left: the right side
    const CsgTree tree = b.build().tree;
    const CsgResult r = tree.evaluate({3, 0, 0}, 2);
    EXPECT_EQ(r.distance, 2.0f);
    EXPECT_EQ(r.material_id, 5u);
    const CsgResult later = tree.evaluate({3, 0, 0}, 3);
    EXPECT_EQ(later.distance, 1.0f);
    EXPECT_EQ(later.material_id, 6u);
}

TEST(CsgTreeEvaluate, SharedSubtreesEvaluateLikeCopies) {
    // Subtracting a node from itself: the right operand is the same node,
    // evaluated once but used on both sides.
    SdfSceneBuilder b;
    b.add_sphere({0, 0, 0}, 1.0f, 1);
    b.add_box({0, 0, 0}, {2, 2, 2}, 2);
    b.intersect(0, 1, 3);
    b.subtract(2, 2, 4);
    const CsgTree tree = b.build().tree;
    // At the origin the sphere decides the intersection (-1 > -2); the
    // subtraction of -1 from itself gives (1, material 1).
    const CsgResult r = tree.evaluate({0, 0, 0}, 3);
    EXPECT_EQ(r.distance, 1.0f);
    EXPECT_EQ(r.material_id, 1u);
}


TEST(CsgTreeEvaluate, AMillionOperatorChainEvaluatesQuickly) {
    SdfSceneBuilder b;
    b.add_sphere({0, 0, 0}, 1.0f, 3);
    for (std::uint32_t i = 1; i <= 1'000'000; ++i) b.unite(i - 1, i - 1, 0);
    const CsgTree tree = b.build().tree;
    // Processor time: the work, which a busy machine does not stretch.
    const qv::testing::ThreadCpuTimer timer;
    const CsgResult r = tree.evaluate({0, 2, 0}, 1'000'000);
    EXPECT_LT(timer.seconds(), 1.0);
    EXPECT_EQ(r.distance, 1.0f);
    EXPECT_EQ(r.material_id, 3u);
}

TEST(CsgTreeEvaluate, ALadderOfDoublyUsedNodesIsNotExpandedIntoTwoToThe64Calls) {
    SdfSceneBuilder b;
    b.add_sphere({0, 0, 0}, 1.0f, 2);
    for (std::uint32_t i = 1; i <= 64; ++i) b.smooth_union(i - 1, i - 1, 0.0f, 0);
    const CsgTree tree = b.build().tree;
    const qv::testing::ThreadCpuTimer timer;
    const CsgResult r = tree.evaluate({0, 0, 0}, 64);
    EXPECT_LT(timer.seconds(), 1.0);
    EXPECT_EQ(r.distance, -1.0f);
    // Equal sides: d1 / s = 0.5 is not below 0.5, so the right one's.
    EXPECT_EQ(r.material_id, 2u);
}

// The plain recursion over the tree, depth first, left before right, each
// use of a shared node evaluated again; an operand at or after its
// operator is empty space.
CsgResult recursive_reference(const CsgTree& tree, Vec3 p, std::uint32_t i) {
    if (i >= tree.nodes.size()) return {kInf, 0};
    const CsgNode& n = tree.nodes[i];
    if (n.is_leaf != 0) {
        if (n.left_child >= tree.primitives.size()) return {kInf, n.material_id};
        return {primitive_distance(tree.primitives[n.left_child], p), n.material_id};
    }
    const auto operand = [&](std::uint32_t c) { return c < i ? recursive_reference(tree, p, c) : CsgResult{kInf, 0}; };
    const CsgResult left = operand(n.left_child);
    return combine(n.operation, n.smoothing, left, operand(n.right_child));
}

TEST(CsgTreeEvaluate, RandomGraphsMatchThePlainRecursionBitForBit) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> coord(-2.0f, 2.0f);
    std::uniform_int_distribution<int> kind(0, 5);
    for (int trial = 0; trial < 200; ++trial) {
        SdfSceneBuilder b;
        const int leaves = 1 + trial % 4;
        for (int l = 0; l < leaves; ++l) {
            const Vec3 c{coord(rng), coord(rng), coord(rng)};
            const auto m = static_cast<std::uint32_t>(l + 1);
            switch (kind(rng)) {
                case 0: b.add_sphere(c, 0.8f, m); break;
                case 1: b.add_box(c, {0.5f, 0.7f, 0.3f}, m); break;
                case 2: b.add_cylinder(c, 0.5f, 1.5f, m); break;
                case 3: b.add_plane(c, 0.2f, m); break;
                case 4: b.add_torus(c, 1.0f, 0.25f, m); break;
                default: b.add_capsule(c, {0, 0, 0}, 0.3f, m); break;
            }
        }
        // Operators whose codes, smoothing and operands are drawn below:
        // operands anywhere up to two past the operator's own index (earlier
        // nodes, itself, later nodes and indices past the end).
        for (int k = 0; k < 1 + trial % 9; ++k) b.unite(0, 0, 0);
        SdfScene scene = b.build();
        std::uniform_int_distribution<std::uint32_t> op(0, 6);
        std::uniform_real_distribution<float> k(-0.2f, 1.0f);
        for (std::size_t i = static_cast<std::size_t>(leaves); i < scene.tree.nodes.size(); ++i) {
            std::uniform_int_distribution<std::uint32_t> operand(0, static_cast<std::uint32_t>(i + 2));
            CsgNode& n = scene.tree.nodes[i];
            n.operation = op(rng);
            n.left_child = operand(rng);
            n.right_child = operand(rng);
            n.smoothing = k(rng);
        }
        const auto root = static_cast<std::uint32_t>(scene.tree.nodes.size() - 1);
        CsgEvaluator evaluate(scene.tree, root);
        for (int point = 0; point < 20; ++point) {
            const Vec3 p{coord(rng), coord(rng), coord(rng)};
            const CsgResult want = recursive_reference(scene.tree, p, root);
            const CsgResult got = evaluate(p);
            ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0)
                << "trial " << trial << ": " << got.distance << " vs " << want.distance;
        }
    }
}

TEST(CsgTreeEvaluate, AnEvaluatorGivesTheSameResultsAtEveryPoint) {
    const CsgTree tree = two_spheres(0.5f);
    CsgEvaluator evaluate(tree, 2);
    for (float x : {-3.0f, -1.5f, -0.2f, 0.0f, 0.7f, 2.5f}) {
        const CsgResult once = tree.evaluate({x, 0.3f, 0}, 2);
        const CsgResult reused = evaluate({x, 0.3f, 0});
        EXPECT_EQ(std::memcmp(&once, &reused, sizeof once), 0) << x;
    }
}

}  // namespace
}  // namespace qv::mesh::sdf

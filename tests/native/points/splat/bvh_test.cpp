#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "points/splat/bvh.hpp"

namespace qv::points::splat {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Aabb point_box(float x, float y, float z) { return Aabb{{x, y, z}, {x, y, z}}; }

TEST(BvhBuild, NoBoxesGiveAnEmptyTree) {
    const Bvh bvh = build_bvh({}, 4);
    EXPECT_TRUE(bvh.nodes.empty());
    EXPECT_TRUE(bvh.indices.empty());
    EXPECT_EQ(bvh.depth(), 0u);
}

TEST(BvhBuild, FewBoxesMakeOneLeafInInputOrder) {
    const std::vector<Aabb> boxes{Aabb{{0, 0, 0}, {1, 1, 1}}, Aabb{{-2, 3, 0}, {-1, 4, 5}}, point_box(9, -1, 2)};
    const Bvh bvh = build_bvh(boxes, 4);
    ASSERT_EQ(bvh.nodes.size(), 1u);
    EXPECT_EQ(bvh.nodes[0].a, 0u);
    EXPECT_EQ(bvh.nodes[0].b, 0x80000003u);
    EXPECT_EQ(bvh.nodes[0].aabb_min, (std::array<float, 3>{-2, -1, 0}));
    EXPECT_EQ(bvh.nodes[0].aabb_max, (std::array<float, 3>{9, 4, 5}));
    EXPECT_EQ(bvh.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(bvh.depth(), 1u);
}

TEST(BvhBuild, TwoBoxesWithLeafSizeOneMakeARootAndTwoLeaves) {
    // The second box has the smaller centroid on the longest axis, so it
    // goes left; on a tie the smaller index goes left.
    for (const auto& [second_x, left_index] : {std::pair{-5.0f, 1u}, std::pair{0.0f, 0u}}) {
        const std::vector<Aabb> boxes{point_box(0, 0, 0), point_box(second_x, 0, 0)};
        const Bvh bvh = build_bvh(boxes, 1);
        ASSERT_EQ(bvh.nodes.size(), 3u);
        EXPECT_EQ(bvh.nodes[0].a, 1u);
        EXPECT_EQ(bvh.nodes[0].b, 2u);
        EXPECT_EQ(bvh.nodes[1].b, 0x80000001u);
        EXPECT_EQ(bvh.nodes[1].a, 0u);
        EXPECT_EQ(bvh.indices[0], left_index);
        EXPECT_EQ(bvh.depth(), 2u);
    }
}

TEST(BvhBuild, SplitsOnTheAxisOfLargestCentroidExtentLaterAxesWinningTies) {
    // Three points whose extents are (ex, ey, ez) and whose lowest point
    // differs per axis: point k is lowest on axis k, so the first leaf names
    // the split axis.
    struct Case {
        float ex, ey, ez;
        std::uint32_t axis;
    };
    for (const Case& c : {Case{5, 5, 1, 1}, Case{5, 5, 5, 2}, Case{6, 5, 5, 0}, Case{1, 2, 2, 2}, Case{3, 1, 3, 2}}) {
        const std::vector<Aabb> boxes{point_box(0, c.ey, c.ez), point_box(c.ex, 0, c.ez), point_box(c.ex, c.ey, 0)};
        const Bvh bvh = build_bvh(boxes, 1);
        EXPECT_EQ(bvh.indices[0], c.axis) << c.ex << " " << c.ey << " " << c.ez;
    }
}

TEST(BvhBuild, EqualCentroidsSplitByPrimitiveIndex) {
    const std::vector<Aabb> boxes(5, Aabb{{-1, -1, -1}, {1, 1, 1}});
    const Bvh bvh = build_bvh(boxes, 1);
    EXPECT_EQ(bvh.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(bvh.nodes.size(), 9u);
}

TEST(BvhBuild, SevenBoxesWithLeafSizeFourSplitThreeAndFour) {
    std::vector<Aabb> boxes;
    for (int i = 0; i < 7; ++i) boxes.push_back(point_box(static_cast<float>(6 - i), 0, 0));
    const Bvh bvh = build_bvh(boxes, 4);
    ASSERT_EQ(bvh.nodes.size(), 3u);
    EXPECT_EQ(bvh.nodes[0].a, 1u);
    EXPECT_EQ(bvh.nodes[0].b, 2u);
    EXPECT_EQ(bvh.nodes[1].a, 0u);
    EXPECT_EQ(bvh.nodes[1].b, 0x80000003u);
    EXPECT_EQ(bvh.nodes[2].a, 3u);
    EXPECT_EQ(bvh.nodes[2].b, 0x80000004u);
    // Leaves keep their parent's sorted order: x ascending is index descending.
    EXPECT_EQ(bvh.indices, (std::vector<std::uint32_t>{6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(bvh.depth(), 2u);
}

TEST(BvhBuild, ALeafSizeOfZeroIsTakenAsOne) {
    // Without the floor a range of one would be split forever.
    const std::vector<Aabb> boxes{point_box(1, 0, 0), point_box(0, 0, 0)};
    const Bvh zero = build_bvh(boxes, 0);
    const Bvh one = build_bvh(boxes, 1);
    ASSERT_EQ(zero.nodes.size(), 3u);
    EXPECT_EQ(zero.indices, one.indices);
}

TEST(BvhBuild, DepthOfAThousandSingleLeavesIsLogarithmic) {
    std::vector<Aabb> boxes;
    for (int i = 0; i < 1000; ++i) boxes.push_back(point_box(static_cast<float>(i % 37), static_cast<float>(i), 0));
    const Bvh bvh = build_bvh(boxes, 1);
    EXPECT_EQ(bvh.nodes.size(), 1999u);
    EXPECT_EQ(bvh.depth(), 11u);
}

TEST(BvhBuild, NaNCornersLeaveTheOtherBoxesBoundsIntact) {
    const std::vector<Aabb> boxes{Aabb{{0, 0, 0}, {1, 2, 3}}, Aabb{{kNaN, -50, kNaN}, {kNaN, kNaN, 70}},
                                  Aabb{{-1, 1, 1}, {0, 2, 2}}};
    const Bvh bvh = build_bvh(boxes, 4);
    EXPECT_EQ(bvh.nodes[0].aabb_min, (std::array<float, 3>{-1, -50, 0}));
    EXPECT_EQ(bvh.nodes[0].aabb_max, (std::array<float, 3>{1, 2, 70}));
    const Bvh alone = build_bvh(std::vector<Aabb>{Aabb{{kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}}}, 4);
    EXPECT_EQ(alone.nodes[0].aabb_min, (std::array<float, 3>{kInf, kInf, kInf}));
    EXPECT_EQ(alone.nodes[0].aabb_max, (std::array<float, 3>{-kInf, -kInf, -kInf}));
}

TEST(AabbValidity, NeedsFiniteOrderedCornersOnEveryAxis) {
    struct Case {
        Aabb box;
        bool valid;
    };
    for (const Case& c : {Case{Aabb{{0, 0, 0}, {1, 1, 1}}, true}, Case{point_box(-3, 4, 5), true},
                          Case{Aabb{{0, 0, kNaN}, {1, 1, 1}}, false}, Case{Aabb{{0, 0, 0}, {1, kNaN, 1}}, false},
                          Case{Aabb{{0, 2, 0}, {1, 1, 1}}, false}, Case{Aabb{{-kInf, 0, 0}, {1, 1, 1}}, false},
                          Case{Aabb{{0, 0, 0}, {1, 1, kInf}}, false}}) {
        EXPECT_EQ(c.box.is_valid(), c.valid) << c.box.min[0] << " " << c.box.min[1] << " " << c.box.min[2];
    }
}

TEST(TotalOrder, RanksNegativeNaNFirstAndPositiveNaNLast) {
    const std::vector<float> ascending{-kNaN, -kInf, -1e30f, -1.0f, -0.0f, 0.0f, 1e-45f, 1.0f, kInf, kNaN};
    for (std::size_t i = 1; i < ascending.size(); ++i) {
        EXPECT_LT(total_order_key(ascending[i - 1]), total_order_key(ascending[i])) << i;
    }
}

// An independent builder that sorts every range completely before taking
// the median; its leaves must hold the same primitives.
struct ReferenceBuilder {
    const std::vector<Aabb>& boxes;
    std::uint32_t leaf_size;
    std::vector<std::uint32_t> indices;
    std::vector<FusionNode> nodes;

    static void grow(std::array<float, 3>& lo, std::array<float, 3>& hi, const std::array<float, 3>& a,
                     const std::array<float, 3>& b) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::isnan(a[k]) ? lo[k] : std::min(lo[k], a[k]);
            hi[k] = std::isnan(b[k]) ? hi[k] : std::max(hi[k], b[k]);
        }
    }

    std::uint32_t build(std::uint32_t start, std::uint32_t end) {
        std::array<float, 3> lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
        for (std::uint32_t i = start; i < end; ++i) grow(lo, hi, boxes[indices[i]].min, boxes[indices[i]].max);
        const auto position = static_cast<std::uint32_t>(nodes.size());
        nodes.push_back(FusionNode{lo, 0, hi, 0});
        if (end - start <= leaf_size) {
            nodes[position].a = start;
            nodes[position].b = 0x80000000u | (end - start);
            return position;
        }
        auto centre = [this](std::uint32_t i, int k) { return (boxes[i].min[k] + boxes[i].max[k]) * 0.5f; };
        std::array<float, 3> clo{kInf, kInf, kInf}, chi{-kInf, -kInf, -kInf};
        for (std::uint32_t i = start; i < end; ++i) {
            const std::array<float, 3> c{centre(indices[i], 0), centre(indices[i], 1), centre(indices[i], 2)};
            grow(clo, chi, c, c);
        }
        std::array<std::uint32_t, 3> e{};
        for (int k = 0; k < 3; ++k) e[k] = total_order_key(chi[k] - clo[k]);
        const int axis = (e[0] > e[1] && e[0] > e[2]) ? 0 : (e[1] > e[2] ? 1 : 2);
        std::sort(indices.begin() + start, indices.begin() + end, [&](std::uint32_t x, std::uint32_t y) {
            const auto kx = total_order_key(centre(x, axis)), ky = total_order_key(centre(y, axis));
            return kx != ky ? kx < ky : x < y;
        });
        const std::uint32_t mid = (end - start) / 2;
        const std::uint32_t left = build(start, start + mid);
        const std::uint32_t right = build(start + mid, end);
        nodes[position].a = left;
        nodes[position].b = right;
        return position;
    }
};

std::set<std::uint32_t> leaf_set(const std::vector<std::uint32_t>& indices, const FusionNode& leaf) {
    return {indices.begin() + leaf.a, indices.begin() + leaf.a + leaf.leaf_count()};
}

TEST(BvhBuild, MatchesAFullySortingReferenceOnRandomBoxSets) {
    std::mt19937 rng(20261230);
    std::uniform_int_distribution<int> size(1, 300);
    std::uniform_int_distribution<int> grid(-8, 8);  // coarse, so centroids tie often
    std::uniform_real_distribution<float> fine(-100.0f, 100.0f);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int round = 0; round < 1000; ++round) {
        const int n = size(rng);
        const bool coarse = round % 2 == 0;
        std::vector<Aabb> boxes;
        for (int i = 0; i < n; ++i) {
            Aabb box;
            for (int k = 0; k < 3; ++k) {
                const float a = coarse ? static_cast<float>(grid(rng)) : fine(rng);
                const float b = coarse ? static_cast<float>(grid(rng)) : fine(rng);
                box.min[k] = std::min(a, b);
                box.max[k] = std::max(a, b);
            }
            if (percent(rng) < 2) box.min[percent(rng) % 3] = kNaN;
            boxes.push_back(box);
        }
        const std::uint32_t leaf_size = round % 3 == 0 ? 1 : 4;
        const Bvh bvh = build_bvh(boxes, leaf_size);
        ReferenceBuilder reference{boxes, leaf_size, {}, {}};
        for (int i = 0; i < n; ++i) reference.indices.push_back(static_cast<std::uint32_t>(i));
        reference.build(0, static_cast<std::uint32_t>(n));
        ASSERT_EQ(bvh.nodes.size(), reference.nodes.size()) << round;
        for (std::size_t j = 0; j < bvh.nodes.size(); ++j) {
            const FusionNode& got = bvh.nodes[j];
            const FusionNode& want = reference.nodes[j];
            ASSERT_EQ(got.a, want.a) << round << " node " << j;
            ASSERT_EQ(got.b, want.b) << round << " node " << j;
            ASSERT_EQ(got.aabb_min, want.aabb_min) << round << " node " << j;
            ASSERT_EQ(got.aabb_max, want.aabb_max) << round << " node " << j;
            if (got.is_leaf()) {
                ASSERT_EQ(leaf_set(bvh.indices, got), leaf_set(reference.indices, want)) << round << " node " << j;
            }
        }
        // Leaves of at most four below ranges of at most nine: the whole
        // index array is fixed, not only each leaf's set.
        ASSERT_EQ(bvh.indices, reference.indices) << round;
    }
}

}  // namespace
}  // namespace qv::points::splat

// The sorted sweep of the SAH builder against a plain evaluation that makes
// one full pass over the range for every candidate split: both must choose
// the same splits and so build identical trees, including on inputs where
// midpoints round onto a neighbour, overflow, or meet NaN and infinities.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <ostream>
#include <random>

#include "mesh/bvh/bounds.hpp"
#include "mesh/bvh/build.hpp"
#include "mesh/bvh/sah_cpu.hpp"

namespace qv::mesh::bvh {
namespace {

// --- The plain evaluation --------------------------------------------------

float plain_centroid(const BvhBounds& box, std::uint32_t axis) { return (box.min[axis] + box.max[axis]) * 0.5f; }

// Ascending, NaN after every number, stable.
std::vector<float> plain_sorted(std::vector<float> values) {
    // A plain a < b is no strict weak ordering once NaN is present, and std::stable_sort requires
    // one. Here NaN is less than nothing and every number is less than NaN, so {NaN, 2, 1} becomes
    // {1, 2, NaN}. Zeros of either sign compare equal and keep their input order.
    std::stable_sort(values.begin(), values.end(), [](float a, float b) {
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
        return a < b;
    });
    return values;
}

// For each axis it sorts the centroids, takes the midpoint of each pair of differing neighbours as
// a candidate, and counts and boxes both sides afresh. Nothing carries over between candidates
// except the best one so far. The result is empty when no candidate qualifies.
std::optional<SahSplit> plain_best_split(std::span<const BvhBounds> boxes, std::span<const std::uint32_t> range,
                                         const BvhBounds& bounds, const BuildOptions& options) {
    const float parent_area = surface_area(bounds);
    const bool invalid = has_negative_extent(bounds);
    float best_cost = std::numeric_limits<float>::infinity();
    std::optional<SahSplit> best;
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        std::vector<float> values;
        for (std::uint32_t t : range) values.push_back(plain_centroid(boxes[t], axis));
        const std::vector<float> sorted = plain_sorted(values);
        for (std::size_t j = 1; j < sorted.size(); ++j) {
            // Equal neighbours have no plane between them, and -0.0 equals 0.0 here. NaN is
            // unequal even to itself, so such pairs go on: their midpoint is NaN, nothing compares
            // below it, and the empty left side rejects them further down.
            if (sorted[j] == sorted[j - 1]) continue;
            // The midpoint may round onto a neighbour: for 1.0 and the next float it is 1.0 again,
            // so nothing at 1.0 falls below it. The sum may also overflow to infinity. For both
            // reasons the sides are counted with the real comparison and not taken from j.
            const float split = (sorted[j] + sorted[j - 1]) * 0.5f;
            std::uint32_t left_count = 0, right_count = 0;
            BvhBounds left, right;
            for (std::uint32_t t : range) {
                if (plain_centroid(boxes[t], axis) < split) {
                    ++left_count;
                    grow(left, boxes[t]);
                } else {
                    ++right_count;
                    grow(right, boxes[t]);
                }
            }
            // An empty side is no split, and a parent area of 0 cannot serve as divisor.
            if (left_count == 0 || right_count == 0 || invalid || parent_area <= 0.0f) continue;
            // With both cost options 1, a parent area of 10, two boxes in area 4 and three in area
            // 5, this gives 1 + 2 * 4 / 10 + 3 * 5 / 10 = 3.3. Costs are later compared bit for
            // bit, so regrouping the arithmetic can cause mismatches through rounding alone.
            const float cost =
                options.traversal_cost +
                options.intersection_cost * (static_cast<float>(left_count) * surface_area_or_zero(left) / parent_area +
                                             static_cast<float>(right_count) * surface_area_or_zero(right) / parent_area);
            // The strict comparison keeps the first of equal costs, meaning the lower axis and
            // then the lower position. A NaN or infinite cost fails it and is never chosen.
            if (cost < best_cost) {
                best_cost = cost;
                best = SahSplit{axis, split, cost};
            }
        }
    }
    return best;
}

// The whole build with the plain evaluation.
struct PlainBuild {
    // A view, not a copy: the caller's boxes must outlive this object.
    std::span<const BvhBounds> boxes;
    BuildOptions options;
    std::vector<std::uint32_t> indices;
    std::vector<BvhNode> nodes;
    std::uint32_t leaves = 0;

    BvhNode leaf(const BvhBounds& bounds, std::uint32_t first, std::uint32_t count) {
        ++leaves;
        // The reserved word and the pads keep the values a new BvhNode has. They matter, because
        // finished trees are compared byte by byte.
        BvhNode node;
        node.bounds = bounds;
        node.kind = BvhNode::kLeaf;
        node.first_or_left = first;
        node.count_or_right = count;
        return node;
    }

    // Returns the node for its range and appends only the descendants, so the caller has to append
    // the root.
    BvhNode build(const BvhBounds& bounds, std::uint32_t first, std::uint32_t count, std::uint32_t depth) {
        // The count < 2 test also stops at single triangles when max_leaf_size is 0.
        if (depth > 64 || count <= options.max_leaf_size || count < 2) return leaf(bounds, first, count);
        std::span<std::uint32_t> range(indices.data() + first, count);
        const auto split = plain_best_split(boxes, range, bounds, options);
        // Written as a negated "greater than" so that a tie stays a leaf: five triangles at
        // intersection cost 1 split only if the split costs less than 5.
        if (!split || !(options.intersection_cost * static_cast<float>(count) > split->cost))
            return leaf(bounds, first, count);
        std::uint32_t i = 0, end = count;
        // After a swap i stays put, as the element brought in from the end is still untested.
        // Centroids 4, 0, 3, 1, 2 split at 1.5 become 1, 0, 3, 2, 4 with i = 2. This order is
        // compared with the builder's index list, so another partition, even a correct one, would
        // fail the test.
        while (i < end) {
            if (plain_centroid(boxes[range[i]], split->axis) < split->position) {
                ++i;
            } else {
                std::swap(range[i], range[end - 1]);
                --end;
            }
        }
        // Recursing with an empty side would hand the same range down again at each level until
        // the depth limit.
        if (i == 0 || i == count) return leaf(bounds, first, count);
        BvhBounds left_box, right_box;
        for (std::uint32_t j = 0; j < i; ++j) grow(left_box, boxes[range[j]]);
        for (std::uint32_t j = i; j < count; ++j) grow(right_box, boxes[range[j]]);
        const BvhNode left = build(left_box, first, i, depth + 1);
        const BvhNode right = build(right_box, first + i, count - i, depth + 1);
        // Taken after both recursive calls, since each of them may append nodes. Read earlier, it
        // would point at a descendant and not at the left child. Left before right matters too, as
        // it fixes where the subtrees land.
        const auto at = static_cast<std::uint32_t>(nodes.size());
        nodes.push_back(left);
        nodes.push_back(right);
        BvhNode node;
        node.bounds = bounds;
        node.kind = BvhNode::kInterior;
        node.first_or_left = at;
        node.count_or_right = at + 1;
        return node;
    }
};

// --- Meshes that stress the candidate evaluation -----------------------------

enum class MeshKind { Uniform, Grid, NeighbouringFloats, Flat, Hostile };

// Draws from the caller's generator, so successive meshes differ while a fixed seed repeats the
// whole sequence on the same standard library.
std::vector<Triangle> random_mesh(MeshKind kind, std::size_t count, std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> cell(0, 3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto coordinate = [&]() -> float {
        switch (kind) {
            case MeshKind::Uniform:
            case MeshKind::Flat: return unit(rng) * 100.0f - 50.0f;
            // Few distinct values, signed zeros included: many equal centroids.
            case MeshKind::Grid: {
                const int c = cell(rng);
                return c == 0 ? (unit(rng) < 0.5f ? -0.0f : 0.0f) : static_cast<float>(c);
            }
            // Values one or two ulps apart: their midpoints round onto one of them.
            case MeshKind::NeighbouringFloats:
                // Adding 0 to 3 to the bits of 1.0 steps through four consecutive floats. The
                // midpoint of the first two rounds down to the first, and that of the second and
                // third rounds up to the third.
                return std::bit_cast<float>(std::bit_cast<std::uint32_t>(1.0f) + static_cast<std::uint32_t>(cell(rng)));
            case MeshKind::Hostile: {
                const float r = unit(rng);
                // One draw picks the class: 5% NaN, 3% each infinity, 19% huge, 10% zero or a tiny
                // denormal, and the rest ordinary values.
                if (r < 0.05f) return nan;
                if (r < 0.08f) return inf;
                if (r < 0.11f) return -inf;
                // Two of these with the same sign add up to more than a float can hold, so
                // centroids and midpoints overflow to infinity.
                if (r < 0.3f) return 3.0e38f * (unit(rng) < 0.5f ? 1.0f : -1.0f);
                if (r < 0.4f) return std::numeric_limits<float>::denorm_min() * static_cast<float>(cell(rng));
                return unit(rng) * 10.0f;
            }
        }
        return 0.0f;
    };
    std::vector<Triangle> triangles(count);
    for (Triangle& t : triangles) {
        for (foundation::math::Vec3* v : {&t.v0, &t.v1, &t.v2}) {
            for (std::size_t k = 0; k < 3; ++k) (*v)[k] = coordinate();
            // The z value is overwritten after it was drawn, so Flat uses up as many random
            // numbers as Uniform and gets the same x and y from the same seed.
            if (kind == MeshKind::Flat) (*v)[2] = 0.0f;
        }
    }
    return triangles;
}

bool same_split(const std::optional<SahSplit>& a, const std::optional<SahSplit>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    // Bits are compared because == would accept -0.0 for 0.0 and would reject a NaN that both
    // sides produced alike.
    return a->axis == b->axis && std::bit_cast<std::uint32_t>(a->position) == std::bit_cast<std::uint32_t>(b->position) &&
           std::bit_cast<std::uint32_t>(a->cost) == std::bit_cast<std::uint32_t>(b->cost);
}

struct MeshCase {
    MeshKind kind;
    const char* name;
};

// GoogleTest finds this by argument-dependent lookup and shows the name for a parameter instead of
// its raw bytes.
void PrintTo(const MeshCase& mesh_case, std::ostream* out) { *out << mesh_case.name; }

class SahSweepMatchesPlainEvaluation : public ::testing::TestWithParam<MeshCase> {};

TEST_P(SahSweepMatchesPlainEvaluation, OnWholeRangesAndSubranges) {
    std::mt19937 rng(1234);
    const BuildOptions options;
    // One builder serves all rounds, with ranges that grow and shrink, so anything left over from
    // an earlier call that affected a result would show up as a mismatch.
    CpuSahBuilder builder(options);
    for (int round = 0; round < 60; ++round) {
        const std::size_t count = 2 + rng() % 300;
        const auto triangles = random_mesh(GetParam().kind, count, rng);
        std::vector<BvhBounds> boxes;
        for (const Triangle& t : triangles) boxes.push_back(bounds_of(t));
        std::vector<std::uint32_t> indices(count);
        std::iota(indices.begin(), indices.end(), 0u);
        // Shuffled because ranges deep in a real build are not in ascending order either.
        std::shuffle(indices.begin(), indices.end(), rng);
        for (int sub = 0; sub < 4; ++sub) {
            const std::size_t first = sub == 0 ? 0 : rng() % count;
            // The first pass takes the whole list and the others a random part of at least one
            // entry that ends within the list. A part of length 1 has no candidates, so both sides
            // must return nothing.
            const std::size_t length = sub == 0 ? count : 1 + rng() % (count - first);
            const std::span<const std::uint32_t> range(indices.data() + first, length);
            const BvhBounds bounds = union_of(boxes, range);
            const auto fast = builder.find_best_split(boxes, range, bounds);
            const auto plain = plain_best_split(boxes, range, bounds, options);
            ASSERT_TRUE(same_split(fast, plain)) << GetParam().name << " round " << round << " range " << first
                                                 << "+" << length;
        }
    }
}

TEST_P(SahSweepMatchesPlainEvaluation, BuildsIdenticalTrees) {
    std::mt19937 rng(99);
    for (int round = 0; round < 25; ++round) {
        BuildOptions options;
        options.max_leaf_size = 1 + rng() % 4;
        // Every third round makes traversal free, which lets more splits beat the leaf cost and
        // gives deeper trees.
        options.traversal_cost = round % 3 == 0 ? 0.0f : 1.0f;
        // At least one triangle, because build_bvh reports an error for an empty list.
        const std::size_t count = 1 + rng() % 400;
        const auto triangles = random_mesh(GetParam().kind, count, rng);
        const auto fast = build_bvh(triangles, options);
        ASSERT_TRUE(fast.ok());

        std::vector<BvhBounds> boxes;
        for (const Triangle& t : triangles) boxes.push_back(bounds_of(t));
        PlainBuild plain{boxes, options, std::vector<std::uint32_t>(count), {}};
        std::iota(plain.indices.begin(), plain.indices.end(), 0u);
        BvhBounds world;
        for (const BvhBounds& box : boxes) grow(world, box);
        // build fills nodes before the push_back itself runs, so the root ends up last, as in the
        // builder's own trees.
        plain.nodes.push_back(plain.build(world, 0, static_cast<std::uint32_t>(count), 0));

        // The index lists are checked first, since a different partition order would also change
        // the nodes. The size check must stop the test on a mismatch, because the memcmp below
        // reads the same number of nodes from both arrays.
        ASSERT_EQ(fast->indices, plain.indices) << GetParam().name << " round " << round;
        ASSERT_EQ(fast->nodes.size(), plain.nodes.size()) << GetParam().name << " round " << round;
        // Comparing bytes also covers the pads, the reserved word and the sign of zeros, which a
        // comparison of float values would miss.
        EXPECT_EQ(std::memcmp(fast->nodes.data(), plain.nodes.data(), plain.nodes.size() * sizeof(BvhNode)), 0)
            << GetParam().name << " round " << round;
        EXPECT_EQ(fast->stats.leaf_count, plain.leaves);
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, SahSweepMatchesPlainEvaluation,
                         ::testing::Values(MeshCase{MeshKind::Uniform, "uniform"}, MeshCase{MeshKind::Grid, "grid"},
                                           MeshCase{MeshKind::NeighbouringFloats, "neighbouring-floats"},
                                           MeshCase{MeshKind::Flat, "flat"}, MeshCase{MeshKind::Hostile, "hostile"}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so "neighbouring-floats" is registered as
                             // "neighbouring_floats".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace qv::mesh::bvh

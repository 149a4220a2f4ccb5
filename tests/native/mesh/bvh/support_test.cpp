// The builders' key ordering and the path tracers' instance table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "mesh/bvh/instancing.hpp"
#include "mesh/bvh/key_sort.hpp"

namespace qv::mesh::bvh {
namespace {

TEST(StableKeySort, OrdersAscendingWithNanLastAndKeepsTies) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The -0.0 at index 2 and the 0.0 at index 5 count as equal, as do the 1.0 keys at 3 and 7, so
    // each pair must come out in input order. The sign of a NaN must not matter either: indices 1
    // and 8 both follow +inf, again in input order.
    const std::vector<float> keys{3.0f, nan, -0.0f, 1.0f, -inf, 0.0f, inf, 1.0f, -nan, -2.5f};
    StableKeySort sorter;
    std::vector<std::uint32_t> order;
    sorter.sort(keys, order);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{4, 9, 2, 5, 3, 7, 0, 6, 1, 8}));
}

TEST(StableKeySort, LargeInputsAgreeWithAComparisonSort) {
    // Above the size where the sort switches to radix passes.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(-40, 40);
    std::vector<float> keys(5000);
    for (float& k : keys) {
        // With only 81 possible draws for 5000 keys, ties are certain, so a sort that is not
        // stable would show up here.
        const int v = pick(rng);
        k = v == 40 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(v) * 0.37f;
    }
    StableKeySort sorter;
    std::vector<std::uint32_t> order;
    sorter.sort(keys, order);
    std::vector<std::uint32_t> expected(keys.size());
    std::iota(expected.begin(), expected.end(), 0u);
    // Starting from ascending indices, a stable sort leaves equal keys in index order, which makes
    // the expected permutation unique.
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return key_less(keys[a], keys[b]); });
    EXPECT_EQ(order, expected);
}

TEST(InstanceList, OneIdentityRecordPerIndex) {
    foundation::math::Mat4 identity{};
    // Steps of 5 hit elements 0, 5, 10 and 15, the diagonal in row-major and column-major layouts
    // alike.
    for (int i = 0; i < 4; ++i) identity[i * 5] = 1.0f;
    // The arguments are a half-open range: 3 to 6 yields the indices 3, 4 and 5.
    const auto instances = identity_instance_list(3, 6, identity);
    ASSERT_EQ(instances.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(instances[i].object_to_world, identity);
        EXPECT_EQ(instances[i].world_to_object, identity);
        EXPECT_EQ(instances[i].blas_index, 3 + i);
        EXPECT_EQ(instances[i].material_id, 3 + i);
        EXPECT_EQ(instances[i].pad, (std::array<std::uint32_t, 2>{0, 0}));
    }
    EXPECT_TRUE(identity_instance_list(4, 4, identity).empty());
    // A reversed range must give an empty list, not the huge count that unsigned 2 - 5 would wrap
    // to.
    EXPECT_TRUE(identity_instance_list(5, 2, identity).empty());
}

}  // namespace
}  // namespace qv::mesh::bvh

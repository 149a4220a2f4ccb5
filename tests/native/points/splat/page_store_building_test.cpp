/*
 * Checks how the store writer handles refused and accepted point pages, then two arithmetic
 * helpers from the store build. The page test takes one writer through bad pushes, a good push,
 * finish and a reopen, so its later steps depend on the state the earlier ones left. The helper
 * tests are plain calls with worked numbers.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "points/splat/page_store.hpp"
#include "points/splat/ply_store_build.hpp"
#include "support/temp_dir.hpp"

namespace qv::points::splat {
namespace {

using Colour = std::array<std::uint8_t, 4>;

class PointPages : public ::qv::testing::TempDirTest {};

TEST_F(PointPages, RefusalsLeaveTheWriterUsable) {
    auto splats = PageStoreWriter::create(path("splats.store"), PageKind::Splat, 4, 0);
    ASSERT_TRUE(splats.ok());
    const std::vector<Float3> one{{1, 2, 3}};
    const std::vector<Colour> red{{255, 0, 0, 5}};
    EXPECT_EQ(splats->push_point_page(one, red).error().message(), "cannot push points into a splat page store");

    auto points = PageStoreWriter::create(path("points.store"), PageKind::Point, 2, 0);
    ASSERT_TRUE(points.ok());
    EXPECT_EQ(points->push_point_page({}, {}).error().message(),
              "page of 0 primitives violates the store capacity 1..=2");
    const std::vector<Float3> three{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    const std::vector<Colour> colours(3, Colour{1, 2, 3, 4});
    EXPECT_EQ(points->push_point_page(three, colours).error().message(),
              "page of 3 primitives violates the store capacity 1..=2");
    // One position fits the capacity, so this push gets as far as comparing the colour count with
    // the position count.
    EXPECT_EQ(points->push_point_page(one, {}).error().message(),
              "point page colour count does not match its positions");
    EXPECT_EQ(points->page_count(), 0u);

    // A NaN component leaves the bounds to the other points.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Float3> two{{nan, 4, 1}, {2, 5, -1}};
    ASSERT_TRUE(points->push_point_page(two, std::vector<Colour>(2, Colour{9, 8, 7, 6})).ok());
    // Index 0 shows that the refused pushes used up no page number. The entry is read before
    // finish consumes the writer.
    const PageIndexEntry& entry = points->entry(0);
    EXPECT_EQ(entry.bounds_min, (Float3{2, 4, -1}));
    EXPECT_EQ(entry.bounds_max, (Float3{2, 5, 1}));
    EXPECT_EQ(entry.origin, entry.bounds_min);
    EXPECT_EQ(entry.byte_length, 32u);
    EXPECT_EQ(entry.count, 2u);
    ASSERT_TRUE(std::move(*points).finish().ok());
    auto store = PageStoreFile::open(path("points.store"));
    ASSERT_TRUE(store.ok()) << store.error().message();
    EXPECT_EQ(store->kind(), PageKind::Point);
}

TEST(StoreBuilding, GroupLimitsOfTheDefaultBudget) {
    const std::uint64_t budget = 268435456;
    // The limit is the budget divided by the bytes of three records, rounded down: 3 * 56 = 168 at
    // degree 0, and 268435456 / 168 gives 1597830. Degree 3 divides by 3 * 236 = 708.
    EXPECT_EQ(build_group_limit(budget, 0), 1597830u);
    EXPECT_EQ(build_group_limit(budget, 1), 972592u);
    EXPECT_EQ(build_group_limit(budget, 2), 588674u);
    EXPECT_EQ(build_group_limit(budget, 3), 379146u);
    // The result has a floor of one, so even a zero budget leaves room for one primitive in a
    // group.
    EXPECT_EQ(build_group_limit(0, 0), 1u);
    EXPECT_EQ(build_group_limit(168, 0), 1u);
    EXPECT_EQ(build_group_limit(336, 0), 2u);
}

TEST(StoreBuilding, CellsInterleaveTheTopFiveBitsOfEachAxis) {
    const Float3 lo{0, 0, 0}, extent{1, 1, 1};
    EXPECT_EQ(build_cell({0, 0, 0}, lo, extent), 0u);
    // The maximum would scale to 32, one past the end, so it is held in cell 31 on each axis and
    // all 15 bits are set.
    EXPECT_EQ(build_cell({1, 1, 1}, lo, extent), 32767u);
    // One coarse step along x, y, z sets bits 0, 1 and 2.
    const float step = 1.0f / 32.0f + 1e-6f;
    EXPECT_EQ(build_cell({step, 0, 0}, lo, extent), 1u);
    EXPECT_EQ(build_cell({0, step, 0}, lo, extent), 2u);
    EXPECT_EQ(build_cell({0, 0, step}, lo, extent), 4u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN and below the minimum give 0, beyond the maximum the last cell:
    // only z's five bits (2, 5, 8, 11, 14) are set.
    EXPECT_EQ(build_cell({nan, -5, 2}, lo, extent), 0b100100100100100u);
}

}  // namespace
}  // namespace qv::points::splat

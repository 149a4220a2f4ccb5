// The store geometry and the materialization plan a store file declares.
#include "terrain/material_vt/page_store.hpp"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace qv::terrain::material_vt {
namespace {

PageStoreMetadata grid_of(std::uint64_t width, std::uint64_t height, std::uint32_t tile) {
    PageStoreMetadata m;
    m.virtual_width = width;
    m.virtual_height = height;
    m.tile_size = tile;
    m.family_count = 1;
    return m;
}

TEST(PageStoreGeometryTest, TilesAndLevelsOfAVirtualImage) {
    EXPECT_EQ(store_tiles_x(grid_of(1000, 10, 256)), 4u);
    EXPECT_EQ(store_tiles_y(grid_of(1000, 10, 256)), 1u);
    // Halving with rounding up down to a single page: 3 -> 2 -> 1.
    EXPECT_EQ(store_mip_levels(grid_of(3 * 128, 128, 128)), 3u);
    EXPECT_EQ(store_mip_levels(grid_of(4 * 128, 128, 128)), 3u);
    EXPECT_EQ(store_mip_levels(grid_of(5 * 128, 128, 128)), 4u);
    EXPECT_EQ(store_mip_levels(grid_of(1, 1, 0)), 1u);
    EXPECT_EQ(store_mip_levels(grid_of(~0ull, 1, 1)), 33u);  // tiles clamped to 32 bits
    EXPECT_EQ(store_page_grid(5, 1), 3u);
    EXPECT_EQ(store_page_grid(5, 40), 1u);
    EXPECT_EQ(store_page_grid(5, 200), 1u);
}

TEST(MaterializationPlanTest, PlansAreCheckedAgainstTheStoreLevels) {
    const PageStoreMetadata m = grid_of(8 * 4, 8 * 4, 4);  // 8 x 8 tiles: 4 levels
    struct Case {
        MaterializationPlan plan;
        const char* message;  // nullptr: valid
    };
    const Case cases[] = {
        {{5, 0, 0}, "materialization plan coarse_min_mip 5 exceeds the store's 4 mip levels"},
        {{4, 0, 0}, nullptr},
        {{0, 0, 0}, nullptr},
        {{0, 0, 2}, "materialization plan declares a detail window but coarse_min_mip 0 already materializes every page"},
        {{2, 2, 2}, "materialization plan detail_max_mip 2 must be below coarse_min_mip 2"},
        {{2, 1, 2}, nullptr},
    };
    for (const Case& c : cases) {
        auto valid = c.plan.validate(m);
        if (c.message) {
            ASSERT_FALSE(valid.ok());
            EXPECT_EQ(valid.error().message(), c.message);
        } else {
            EXPECT_TRUE(valid.ok()) << valid.error().message();
        }
    }
}

TEST(MaterializationPlanTest, TheDetailWindowIsCentredAndCoarseMipsComplete) {
    const PageStoreMetadata m = grid_of(8 * 4, 8 * 4, 4);  // grids 8, 4, 2, 1
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> pages;
    auto present = [&](const PageKey& k) { return pages.count({k.mip, k.x, k.y}) != 0; };
    const MaterializationPlan plan{2, 1, 2};
    // Nothing present: the mip 0 window, 2 x 2 pages centred at (3, 3), is the first region.
    auto empty = validate_materialization(plan, m, count_by_presence(present));
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().message(), "VT store declares min_materialized_mip 2 but family 0 mip 0 has 0/4 pages");
    for (std::uint32_t y = 3; y < 5; ++y)
        for (std::uint32_t x = 3; x < 5; ++x) pages.insert({0, x, y});
    for (std::uint32_t y = 1; y < 3; ++y)
        for (std::uint32_t x = 1; x < 3; ++x) pages.insert({1, x, y});
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 2; ++x) pages.insert({2, x, y});
    auto no_top = validate_materialization(plan, m, count_by_presence(present));
    ASSERT_FALSE(no_top.ok());
    EXPECT_EQ(no_top.error().message(), "VT store declares min_materialized_mip 2 but family 0 mip 3 has 0/1 pages");
    pages.insert({3, 0, 0});
    EXPECT_TRUE(validate_materialization(plan, m, count_by_presence(present)).ok());
    // Every level at or above coarse_min_mip = levels: nothing required.
    EXPECT_TRUE(validate_materialization({4, 0, 0}, m, count_by_presence([](const PageKey&) { return false; })).ok());
}

}  // namespace
}  // namespace qv::terrain::material_vt

#include "terrain/height_streaming/page_residency.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qv::terrain::height_streaming {
namespace {

HeightPageResidency grid(std::uint32_t tiles_x, std::uint32_t tiles_y, std::optional<std::uint32_t> fixed_lod = {}) {
    auto residency = HeightPageResidency::create(tiles_x, tiles_y, fixed_lod);
    EXPECT_TRUE(residency.ok());
    return std::move(residency).value();
}

MosaicSlot assign(HeightPageResidency& residency, const TileId& tile) {
    auto assigned = residency.assign_slot(tile);
    EXPECT_TRUE(assigned.ok()) << tile << ": " << assigned.error().message();
    return assigned->slot;
}

TEST(HeightPageResidency, AGridWithoutSlotsIsRefused) {
    for (auto [x, y] : {std::pair{0u, 4u}, std::pair{4u, 0u}}) {
        const auto refused = HeightPageResidency::create(x, y, std::nullopt);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind(), ErrorKind::Upload);
        EXPECT_EQ(refused.error().message(), "height residency dimensions must be non-zero");
    }
}

TEST(HeightPageResidency, NewTilesFillTheFirstFreeSlotRowByRow) {
    auto residency = grid(4, 2);
    const std::vector<MosaicSlot> expected{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}};
    for (std::uint32_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(assign(residency, {3, i, 0}), expected[i]) << "tile " << i;

    // A freed slot is the first free one again, ahead of the untouched rest.
    residency.remove({3, 1, 0});
    EXPECT_FALSE(residency.is_resident({3, 1, 0}));
    EXPECT_EQ(assign(residency, {3, 7, 7}), (MosaicSlot{1, 0}));
    EXPECT_EQ(assign(residency, {3, 6, 6}), (MosaicSlot{1, 1}));
}

TEST(HeightPageResidency, AFullGridEvictsTheLeastRecentlyUsedTileIntoItsSlot) {
    auto residency = grid(2, 2);
    const TileId a{2, 0, 0}, b{2, 1, 0}, c{2, 0, 1}, d{2, 1, 1};
    for (const TileId& tile : {a, b, c, d}) assign(residency, tile);
    // Preparing a resident tile again keeps its slot and refreshes it; so
    // does a resolution through it.
    EXPECT_EQ(assign(residency, a), (MosaicSlot{0, 0}));
    EXPECT_EQ(residency.touch_resolved({3, 1, 1}), std::optional<TileId>{a});
    residency.touch(c);
    EXPECT_EQ(residency.recency(), (std::vector<TileId>{b, d, a, c}));

    const TileId e{2, 2, 2};
    const auto assigned = residency.assign_slot(e);
    ASSERT_TRUE(assigned.ok());
    EXPECT_EQ(assigned->evicted, std::optional<TileId>{b});
    EXPECT_EQ(assigned->slot, (MosaicSlot{1, 0})) << "exactly the victim's slot";
    EXPECT_FALSE(residency.is_resident(b));
    EXPECT_EQ(residency.recency(), (std::vector<TileId>{d, a, c, e}));
    EXPECT_EQ(residency.resident_count(), 4u);
}

TEST(HeightPageResidency, EvictionSkipsTilesThatHoldNoSlotAndFailsWhenNoneDoes) {
    auto residency = grid(1, 1);
    const TileId held{1, 0, 0};
    assign(residency, held);
    // A tile used but never resident sits at the least recent end.
    const TileId never{1, 1, 1};
    residency.touch(never);
    residency.touch(held);
    const auto assigned = residency.assign_slot({1, 1, 0});
    ASSERT_TRUE(assigned.ok());
    EXPECT_EQ(assigned->evicted, std::optional<TileId>{held});
    EXPECT_EQ(residency.recency(), (std::vector<TileId>{TileId{1, 1, 0}})) << "the slotless tile was dropped";

    // A resident tile taken out of the order cannot be evicted.
    EXPECT_EQ(residency.pop_least_recent(), (std::optional<TileId>{TileId{1, 1, 0}}));
    const auto refused = residency.assign_slot({1, 0, 1});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "height residency has no evictable slot");
    EXPECT_TRUE(residency.is_resident({1, 1, 0}));
    EXPECT_FALSE(residency.is_resident({1, 0, 1}));
}

TEST(HeightPageResidency, TouchResolvedServesATileByItselfOrItsNearestResidentAncestor) {
    auto residency = grid(4, 4);
    EXPECT_EQ(residency.touch_resolved({5, 20, 9}), std::nullopt) << "empty residency";

    assign(residency, {3, 5, 2});
    assign(residency, {0, 0, 0});
    EXPECT_EQ(residency.touch_resolved({5, 20, 9}), (std::optional<TileId>{TileId{3, 5, 2}}));
    EXPECT_EQ(residency.recency().back(), (TileId{3, 5, 2})) << "the serving tile became the most recent";
    EXPECT_EQ(residency.touch_resolved({3, 5, 2}), (std::optional<TileId>{TileId{3, 5, 2}}));
    // (5, 24, 9) lies under (3, 6, 2), which is not resident: the root serves.
    EXPECT_EQ(residency.touch_resolved({5, 24, 9}), std::optional<TileId>{TileId::root()});
    EXPECT_EQ(residency.recency().back(), TileId::root());

    auto root_only = grid(1, 1);
    assign(root_only, TileId::root());
    EXPECT_EQ(root_only.touch_resolved({5, 20, 9}), std::optional<TileId>{TileId::root()});

    auto no_ancestor = grid(2, 1);
    assign(no_ancestor, {2, 3, 3});
    EXPECT_EQ(no_ancestor.touch_resolved({5, 20, 9}), std::nullopt);
}

TEST(HeightPageResidency, AFixedLevelGridPlacesEachTileInItsOwnSlot) {
    auto residency = grid(8, 8, 3);
    EXPECT_EQ(assign(residency, {3, 7, 7}), (MosaicSlot{7, 7}));
    EXPECT_EQ(assign(residency, {3, 0, 0}), (MosaicSlot{0, 0}));
    for (const TileId& outside : {TileId{3, 8, 0}, TileId{3, 0, 8}, TileId{2, 0, 0}}) {
        const auto refused = residency.assign_slot(outside);
        ASSERT_FALSE(refused.ok()) << outside;
        EXPECT_EQ(refused.error().message(), "tile id is outside fixed height residency");
        EXPECT_FALSE(residency.is_resident(outside));
    }
    EXPECT_EQ(residency.resident_count(), 2u);
}

TEST(HeightPageResidency, EntriesListTilesByLevelRowAndColumn) {
    auto residency = grid(4, 1);
    for (const TileId& tile : {TileId{2, 3, 0}, TileId{1, 1, 1}, TileId{2, 0, 1}, TileId{1, 0, 1}})
        assign(residency, tile);
    EXPECT_EQ(residency.entries(), (std::vector<ResidentPage>{{{1, 0, 1}, {3, 0}},
                                                              {{1, 1, 1}, {1, 0}},
                                                              {{2, 3, 0}, {0, 0}},
                                                              {{2, 0, 1}, {2, 0}}}));
}

}  // namespace
}  // namespace qv::terrain::height_streaming

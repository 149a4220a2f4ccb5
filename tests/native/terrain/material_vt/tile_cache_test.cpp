// The atlas slot cache: the order slots are handed out in, least recently
// used eviction, and atlases with too few slots.
#include "terrain/material_vt/tile_cache.hpp"

#include <gtest/gtest.h>

namespace qv::terrain::material_vt {
namespace {

constexpr TileId A{1, 0, 0}, B{2, 0, 0}, C{3, 0, 0};

TEST(TileCacheTest, TheFirstPageTakesTheBottomRightSlotAndAFreedSlotIsReusedFirst) {
    TileCache cache(16);
    cache.configure_atlas(4 * 32, 4 * 32, 32);
    const auto first = cache.insert_tile(A);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->slot, (AtlasSlot{96, 96, 0.75f, 0.75f}));  // column 3, row 3
    const auto second = cache.insert_tile(B);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->slot, (AtlasSlot{64, 96, 0.5f, 0.75f}));  // leftwards along the last row
    cache.evict_tile(A);
    EXPECT_EQ(cache.evictions(), 1u);
    const auto third = cache.insert_tile(C);
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(third->slot, first->slot);
    EXPECT_TRUE(third->evicted.empty());
}

TEST(TileCacheTest, AFullCacheEvictsItsLeastRecentlyUsedPage) {
    TileCache cache(2);
    const auto a = cache.insert_tile(A);
    const auto b = cache.insert_tile(B);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(cache.access_tile(A).has_value());
    const auto c = cache.insert_tile(C);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->evicted, std::vector<TileId>{B});
    EXPECT_EQ(c->slot, b->slot);
    EXPECT_TRUE(cache.contains(A));
    EXPECT_FALSE(cache.contains(B));
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.evictions(), 1u);
    EXPECT_EQ(cache.hits(), 1u);
    // Inserting a present page is a hit that returns its slot.
    const auto again = cache.insert_tile(A);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->slot, a->slot);
    EXPECT_EQ(cache.hits(), 2u);
}

TEST(TileCacheTest, MissesCountAndAbsentEvictionsChangeNothing) {
    TileCache cache(4);
    EXPECT_FALSE(cache.access_tile(A).has_value());
    EXPECT_EQ(cache.misses(), 1u);
    cache.evict_tile(B);
    EXPECT_EQ(cache.evictions(), 0u);
    EXPECT_EQ(cache.hits(), 0u);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.allocator().free_count(), 256u);  // the default 2048 atlas in 128-texel slots
}

TEST(TileCacheTest, AtlasSizesNotAMultipleOfTheSlotKeepWholeSlotsOnly) {
    struct Case {
        std::uint32_t side, slot;
        std::size_t slots;
    };
    for (const Case c : {Case{256, 132, 1}, Case{100, 64, 1}, Case{50, 64, 0}, Case{1024, 136, 49}}) {
        TileCache cache(4);
        cache.configure_atlas(c.side, c.side, c.slot);
        EXPECT_EQ(cache.allocator().free_count(), c.slots) << c.side << "/" << c.slot;
    }
    TileCache one(4);
    one.configure_atlas(256, 256, 132);
    const auto first = one.insert_tile(A);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->slot, (AtlasSlot{0, 0, 0.0f, 0.0f}));
    EXPECT_FALSE(one.insert_tile(B).has_value());  // no slot left, nothing evicted
    EXPECT_TRUE(one.contains(A));
    TileCache none(4);
    none.configure_atlas(50, 50, 64);
    EXPECT_FALSE(none.insert_tile(A).has_value());
}

TEST(TileCacheTest, AZeroCapacityCacheNeverHoldsAPage) {
    TileCache cache(0);
    EXPECT_FALSE(cache.insert_tile(A).has_value());
    EXPECT_EQ(cache.entry_count(), 0u);
}

}  // namespace
}  // namespace qv::terrain::material_vt

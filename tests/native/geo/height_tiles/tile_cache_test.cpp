/*
 * Checks that a tile cache keeps its contents, its order of use and its bookings in a
 * ResourceRegistry in step. An insert books the new tile first and then evicts from the least
 * recently used end. Replacing, evicting, moving and destroying have to release exactly the
 * bookings of the tiles that go. The tests therefore compare the cache's totals with the
 * registry's metrics, where a lost or doubled booking shows as a wrong count.
 */
#include <gtest/gtest.h>

#include <vector>

#include "geo/height_tiles/tile_cache.hpp"

namespace qv::geo::height_tiles {
namespace {

// A tile charged `bytes` without holding that much: the cache books
// byte_size as given.
TileData tile_of(TileId id, std::uint64_t bytes) {
    TileData tile = make_tile_data(id, 1, 1, {1.0f}, {255});
    // Replaces the size that make_tile_data worked out for its single sample.
    tile.byte_size = bytes;
    return tile;
}

class TileCacheTest : public ::testing::Test {
protected:
    std::uint32_t booked_count() const { return registry_.get_metrics().buffer_count; }
    std::uint64_t booked_bytes() const { return registry_.get_metrics().host_visible_bytes; }
    // Owned by the fixture, so it outlives the caches that tests create as locals and that book
    // against it.
    foundation::memory::ResourceRegistry registry_;
};

TEST_F(TileCacheTest, EveryCachedTileHoldsOneBookingOfItsSize) {
    TileCache cache(3, registry_);
    ASSERT_TRUE(cache.insert(tile_of({1, 0, 0}, 100)).ok());
    ASSERT_TRUE(cache.insert(tile_of({1, 1, 0}, 40)).ok());
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.memory_bytes(), 140u);
    EXPECT_EQ(booked_count(), 2u);
    EXPECT_EQ(booked_bytes(), 140u);
    EXPECT_EQ(registry_.get_metrics().buffer_bytes, 140u);
}

TEST_F(TileCacheTest, CapacityOneEvictsOnNewIdsAndReplacesTheSameId) {
    TileCache cache(1, registry_);
    ASSERT_TRUE(cache.insert(tile_of({2, 0, 0}, 100)).ok());
    ASSERT_TRUE(cache.insert(tile_of({2, 1, 0}, 70)).ok());
    EXPECT_FALSE(cache.contains({2, 0, 0}));
    EXPECT_TRUE(cache.contains({2, 1, 0}));
    // The same id replaces the tile instead of adding one, so the 70 bytes are released and 30
    // remain under one booking.
    ASSERT_TRUE(cache.insert(tile_of({2, 1, 0}, 30)).ok());
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.memory_bytes(), 30u);
    EXPECT_EQ(cache.get({2, 1, 0})->byte_size, 30u);
    EXPECT_EQ(booked_count(), 1u);
    EXPECT_EQ(booked_bytes(), 30u);
}

TEST_F(TileCacheTest, ReplacingKeepsTheOthersAndTheirOrder) {
    TileCache cache(3, registry_);
    for (std::uint32_t x = 0; x < 3; ++x) ASSERT_TRUE(cache.insert(tile_of({2, x, 0}, 10)).ok());
    // The cache is full, yet replacing must not evict another tile. The replaced tile moves to the
    // newest end, and the total becomes 10 + 10 + 25 = 45.
    ASSERT_TRUE(cache.insert(tile_of({2, 1, 0}, 25)).ok());
    EXPECT_EQ(cache.lru_order(), (std::vector<TileId>{{2, 0, 0}, {2, 2, 0}, {2, 1, 0}}));
    EXPECT_EQ(cache.memory_bytes(), 45u);
    EXPECT_EQ(booked_count(), 3u);
}

TEST_F(TileCacheTest, CapacityZeroStillHoldsTheNewestTile) {
    TileCache cache(0, registry_);
    ASSERT_TRUE(cache.insert(tile_of({0, 0, 0}, 5)).ok());
    // The tile just inserted is not evicted by its own insert, so a capacity of 0 behaves like 1
    // here.
    ASSERT_TRUE(cache.insert(tile_of({1, 0, 0}, 6)).ok());
    EXPECT_EQ(cache.lru_order(), (std::vector<TileId>{TileId{1, 0, 0}}));
    EXPECT_EQ(booked_bytes(), 6u);
}

TEST_F(TileCacheTest, ARecentlyReadTileIsEvictedLast) {
    TileCache cache(3, registry_);
    for (std::uint32_t x = 0; x < 3; ++x) ASSERT_TRUE(cache.insert(tile_of({2, x, 1}, 10)).ok());
    // A successful get counts as a use and moves the tile to the newest end; the miss after it
    // leaves the order alone.
    ASSERT_NE(cache.get({2, 0, 1}), nullptr);
    EXPECT_EQ(cache.get({5, 0, 0}), nullptr);
    EXPECT_EQ(cache.lru_order(), (std::vector<TileId>{{2, 1, 1}, {2, 2, 1}, {2, 0, 1}}));
    ASSERT_TRUE(cache.insert(tile_of({2, 3, 1}, 10)).ok());
    ASSERT_TRUE(cache.insert(tile_of({2, 3, 2}, 10)).ok());
    // The two inserts pushed out (2, 1, 1) and (2, 2, 1). Without the get above, (2, 0, 1) would
    // have gone first.
    EXPECT_EQ(cache.lru_order(), (std::vector<TileId>{{2, 0, 1}, {2, 3, 1}, {2, 3, 2}}));
}

TEST_F(TileCacheTest, ABudgetRefusalDropsTheTileAndChangesNothing) {
    registry_.set_policy(foundation::memory::BudgetPolicy::Enforce);
    TileCache cache(1, registry_);
    // Three fifths of the limit: one such tile fits, while two together come to six fifths.
    const std::uint64_t most = foundation::memory::kHostVisibleLimitBytes * 3 / 5;
    ASSERT_TRUE(cache.insert(tile_of({1, 0, 0}, most)).ok());
    // Booked before room is made: the eviction that would free enough never
    // happens.
    const auto refused = cache.insert(tile_of({1, 1, 0}, most));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(cache.lru_order(), (std::vector<TileId>{TileId{1, 0, 0}}));
    EXPECT_EQ(cache.memory_bytes(), most);
    EXPECT_EQ(booked_count(), 1u);
    EXPECT_EQ(booked_bytes(), most);
    // Under the warning policy the same insert goes through.
    registry_.set_policy(foundation::memory::BudgetPolicy::Warn);
    // Both tiles are booked until the eviction releases the older one, so the total passes the
    // limit briefly and ends at the size of one tile.
    EXPECT_TRUE(cache.insert(tile_of({1, 1, 0}, most)).ok());
    EXPECT_EQ(booked_bytes(), most);
}

TEST_F(TileCacheTest, BookingsFollowTheTilesThroughMovesAndEnd) {
    {
        // The inner scope destroys all three caches before the final counts are read.
        TileCache first(4, registry_);
        ASSERT_TRUE(first.insert(tile_of({1, 0, 0}, 11)).ok());
        ASSERT_TRUE(first.insert(tile_of({1, 0, 1}, 22)).ok());
        TileCache second(std::move(first));
        EXPECT_EQ(second.memory_bytes(), 33u);
        // Moving hands the bookings over: still 11 + 22 = 33, neither doubled nor released.
        EXPECT_EQ(booked_bytes(), 33u);
        TileCache third(1, registry_);
        ASSERT_TRUE(third.insert(tile_of({0, 0, 0}, 5)).ok());
        third = std::move(second);  // releases third's own tile
        EXPECT_EQ(booked_count(), 2u);
        EXPECT_EQ(booked_bytes(), 33u);
        // The two tiles are not trimmed to the capacity of 1 that third was built with.
        EXPECT_EQ(third.size(), 2u);
    }
    // Only third still had bookings to give back; the moved-from caches must not release them a
    // second time.
    EXPECT_EQ(booked_count(), 0u);
    EXPECT_EQ(booked_bytes(), 0u);
}

}  // namespace
}  // namespace qv::geo::height_tiles

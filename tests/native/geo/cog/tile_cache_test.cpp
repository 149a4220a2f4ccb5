/*
 * Pins the cache's accounting: eviction of the least recently used tile under a byte budget, and
 * the hit, miss and eviction counts. Tiles are filled with one value, so the first height read
 * back tells which insert it came from. The cost of a tile is the byte count handed to insert, and
 * keys read level, x, y. The last test runs four threads on one cache.
 */
#include "geo/cog/tile_cache.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace qv::geo::cog {
namespace {

constexpr std::uint64_t kMiB = 1u << 20;
constexpr std::uint64_t kTileBytes = 256 * 256 * 4;  // 262144: four fit in 1 MiB

std::vector<float> tile(float value) { return std::vector<float>(256 * 256, value); }

TEST(CogTileCacheTest, TheFifthTileEvictsTheLeastRecentlyUsed) {
    struct Case {
        const char* name;
        bool touch_oldest;
        TileKey victim;
    };
    // Tiles 0 to 3 fill the budget exactly. With no read in between, tile 0 is the oldest and goes
    // when tile 4 arrives; once tile 0 has been read, tile 1 is the oldest.
    const Case cases[] = {
        {"plain order", false, {0, 0, 0}},
        {"oldest read again first", true, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        CogTileCache cache(kMiB);
        for (std::uint32_t x = 0; x < 4; ++x) cache.insert({0, x, 0}, tile(float(x)), kTileBytes);
        if (c.touch_oldest) {
            ASSERT_TRUE(cache.get({0, 0, 0}));
        }
        cache.insert({0, 4, 0}, tile(4.0f), kTileBytes);

        const TileCacheStats before = cache.stats();
        EXPECT_EQ(before.evictions, 1u) << c.name;
        EXPECT_EQ(before.used_bytes, 4 * kTileBytes) << c.name;
        EXPECT_FALSE(cache.get(c.victim)) << c.name;
        for (std::uint32_t x = 0; x < 5; ++x) {
            const TileKey key{0, x, 0};
            if (key == c.victim) continue;
            auto held = cache.get(key);
            ASSERT_TRUE(held) << c.name << " tile " << x;
            EXPECT_EQ(held->front(), float(x)) << c.name;
        }
    }
}

TEST(CogTileCacheTest, ATileLargerThanTheBudgetMovesNothing) {
    // One byte short of a single tile, so even an empty cache has no room; the insert must neither
    // store nor evict.
    CogTileCache cache(kTileBytes - 1);
    cache.insert({0, 0, 0}, tile(1.0f), kTileBytes);
    const TileCacheStats stats = cache.stats();
    EXPECT_EQ(stats.used_bytes, 0u);
    EXPECT_EQ(stats.evictions + stats.hits + stats.misses, 0u);
}

TEST(CogTileCacheTest, APresentKeyKeepsItsFirstHeightsAndCountsAsUsed) {
    CogTileCache cache(2 * kTileBytes);
    cache.insert({1, 0, 0}, tile(1.0f), kTileBytes);
    cache.insert({1, 1, 0}, tile(2.0f), kTileBytes);
    cache.insert({1, 0, 0}, tile(9.0f), kTileBytes);  // refreshes (1, 0, 0)
    cache.insert({1, 2, 0}, tile(3.0f), kTileBytes);  // so (1, 1, 0) goes
    // 1.0 and not 9.0: inserting under a present key renews its place in the order but drops the
    // new heights.
    EXPECT_EQ(cache.get({1, 0, 0})->front(), 1.0f);
    EXPECT_FALSE(cache.get({1, 1, 0}));
    EXPECT_EQ(cache.stats().used_bytes, 2 * kTileBytes);
}

TEST(CogTileCacheTest, LevelsAreKeptApart) {
    CogTileCache cache(kMiB);
    cache.insert({0, 3, 4}, tile(1.0f), kTileBytes);
    cache.insert({1, 3, 4}, tile(2.0f), kTileBytes);
    EXPECT_EQ(cache.get({0, 3, 4})->front(), 1.0f);
    EXPECT_EQ(cache.get({1, 3, 4})->front(), 2.0f);
    EXPECT_FALSE(cache.get({2, 3, 4}));
    const TileCacheStats stats = cache.stats();
    // Only get counts here: two finds, and the lookup at level 2 that misses.
    EXPECT_EQ(stats.hits, 2u);
    EXPECT_EQ(stats.misses, 1u);
}

TEST(CogTileCacheTest, ThreadsShareOneCacheWithinItsBudget) {
    // Room for eight entries of 64 bytes, while the threads cycle through 13 keys each, 52 in all,
    // so entries keep being evicted.
    CogTileCache cache(8 * 16 * 4);
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (std::uint32_t i = 0; i < 500; ++i) {
                // The last part is the thread's own number, so no two threads share a key; what
                // they compete for is the space.
                const TileKey key{t % 2, i % 13, t};
                if (auto held = cache.get(key)) {
                    EXPECT_EQ(held->size(), 16u);
                    EXPECT_EQ(held->front(), float(key.x));
                } else {
                    cache.insert(key, std::vector<float>(16, float(key.x)), 16 * 4);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const TileCacheStats stats = cache.stats();
    EXPECT_LE(stats.used_bytes, stats.budget_bytes);
    // Each of the 4 * 500 rounds makes one get, which counts once as a hit or a miss, so a lost
    // update would show in the sum.
    EXPECT_EQ(stats.hits + stats.misses, 2000u);
}

}  // namespace
}  // namespace qv::geo::cog

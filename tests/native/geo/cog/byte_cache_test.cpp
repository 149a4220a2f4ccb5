/*
 * Exercises a byte-budgeted cache keyed by offset and length. Each test fills a cache of 100 bytes
 * and checks which ranges remain and how many bytes are counted. A successful get also renews a
 * range's place in the eviction order, so the order of the calls matters.
 */
#include "geo/cog/byte_cache.hpp"

#include <gtest/gtest.h>

namespace qv::geo::cog {
namespace {

std::vector<std::uint8_t> bytes_of(std::size_t n, std::uint8_t fill) { return std::vector<std::uint8_t>(n, fill); }

TEST(ByteCache, EvictsTheLeastRecentlyUsedRangeWhenTheBudgetIsExceeded) {
    ByteCache cache(100);
    cache.put({0, 60}, bytes_of(60, 1));
    // 60 + 50 exceeds 100, so the older range has to go.
    cache.put({60, 50}, bytes_of(50, 2));
    EXPECT_FALSE(cache.get({0, 60}));
    ASSERT_TRUE(cache.get({60, 50}));
    EXPECT_EQ(*cache.get({60, 50}), bytes_of(50, 2));
    EXPECT_EQ(cache.used_bytes(), 50u);
}

TEST(ByteCache, ARecentHitSurvivesEvictionOfAnOlderRange) {
    ByteCache cache(100);
    cache.put({0, 40}, bytes_of(40, 1));
    cache.put({40, 40}, bytes_of(40, 2));
    ASSERT_TRUE(cache.get({0, 40}));  // now the most recently used
    // 40 + 40 + 20 fills the budget exactly and evicts nothing. The next 30 bytes would make 130,
    // and dropping the stale 40 leaves 90.
    cache.put({80, 20}, bytes_of(20, 3));
    cache.put({100, 30}, bytes_of(30, 4));
    EXPECT_TRUE(cache.get({0, 40}));
    EXPECT_FALSE(cache.get({40, 40}));
    EXPECT_EQ(cache.used_bytes(), 90u);
}

TEST(ByteCache, ARangeLargerThanTheBudgetIsNeverKeptAndEvictsNothing) {
    ByteCache cache(100);
    cache.put({0, 10}, bytes_of(10, 1));
    cache.put({10, 101}, bytes_of(101, 2));
    EXPECT_FALSE(cache.get({10, 101}));
    EXPECT_TRUE(cache.get({0, 10}));
    EXPECT_EQ(cache.used_bytes(), 10u);
}

TEST(ByteCache, KeysMatchOnlyTheExactRangeAndAReplacementIsCountedOnce) {
    ByteCache cache(100);
    cache.put({0, 10}, bytes_of(10, 1));
    EXPECT_FALSE(cache.get({0, 5}));
    EXPECT_FALSE(cache.get({2, 10}));
    cache.put({0, 10}, bytes_of(10, 9));
    // The old 10 bytes must be subtracted when the key is stored again, or the count would drift
    // to 20.
    EXPECT_EQ(cache.used_bytes(), 10u);
    EXPECT_EQ(cache.entry_count(), 1u);
    EXPECT_EQ(*cache.get({0, 10}), bytes_of(10, 9));
}

}  // namespace
}  // namespace qv::geo::cog

/*
 * Checks a cache that holds entries under a byte budget and makes room by dropping the least
 * recently used ones. Each test fills a fresh cache through put, giving the size by hand, so the
 * budget arithmetic does not depend on the length of the strings. Uses by find, touch or a
 * replacing put set the order in which entries go. The results are then read from the kept keys
 * and the counters in stats.
 */
#include "foundation/util/byte_budget_lru.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::foundation::util {
namespace {

using Cache = ByteBudgetLru<int, std::string>;

// Returns the keys still present, in the order asked rather than by recency. It asks through
// contains, which counts neither a hit nor a miss.
std::vector<int> held(const Cache& cache, std::initializer_list<int> keys) {
    std::vector<int> kept;
    for (int key : keys)
        if (cache.contains(key)) kept.push_back(key);
    return kept;
}

TEST(ByteBudgetLruTest, EvictsFromTheLeastRecentlyUsedEndUntilTheNewEntryFits) {
    struct Case {
        const char* name;
        std::vector<int> used_before_insert;  // found (a use) or touched, in order
        bool by_touch;
        std::uint64_t new_size;
        // Ascending, because held is asked for 1, 2, 3, 4 in that order.
        std::vector<int> kept;
        std::uint64_t evictions;
    };
    // Three entries of 30 bytes in a budget of 100, inserted as 1, 2, 3.
    const Case cases[] = {
        {"insertion order", {}, false, 30, {2, 3, 4}, 1},
        {"a hit saves the oldest", {1}, false, 30, {1, 3, 4}, 1},
        {"a touch saves the oldest", {1}, true, 30, {1, 3, 4}, 1},
        {"two uses reorder all", {2, 1}, false, 30, {1, 2, 4}, 1},
        {"a large entry takes two", {}, false, 60, {3, 4}, 2},
        {"an entry of the whole budget empties it", {3}, false, 100, {4}, 3},
        {"an entry that fits evicts nothing", {}, false, 10, {1, 2, 3, 4}, 0},
    };
    for (const Case& c : cases) {
        Cache cache(100);
        for (int key : {1, 2, 3}) ASSERT_TRUE(cache.put(key, std::to_string(key), 30));
        for (int key : c.used_before_insert) {
            if (c.by_touch) {
                EXPECT_TRUE(cache.touch(key)) << c.name;
            } else {
                EXPECT_NE(cache.find(key), nullptr) << c.name;
            }
        }
        // The three entries use 90 of 100 bytes. A new one of 30 needs one eviction (60 + 30), one
        // of 60 needs two (30 + 60), and one of 10 fits exactly.
        ASSERT_TRUE(cache.put(4, "4", c.new_size)) << c.name;
        EXPECT_EQ(held(cache, {1, 2, 3, 4}), c.kept) << c.name;
        const ByteBudgetLruStats stats = cache.stats();
        EXPECT_EQ(stats.evictions, c.evictions) << c.name;
        // The new entry is among the kept ones, so one is taken off before counting 30 bytes each:
        // {3, 4} with a size of 60 gives 30 + 60 = 90.
        EXPECT_EQ(stats.used_bytes, 30 * (c.kept.size() - 1) + c.new_size) << c.name;
        EXPECT_LE(stats.used_bytes, stats.budget_bytes) << c.name;
    }
}

TEST(ByteBudgetLruTest, AnEntryLargerThanTheBudgetChangesNothing) {
    Cache cache(100);
    ASSERT_TRUE(cache.put(1, "kept", 40));
    ASSERT_TRUE(cache.put(2, "other", 40));
    EXPECT_FALSE(cache.fits_budget(101));
    // Neither a new key nor a replacement of a held one.
    EXPECT_FALSE(cache.put(3, "too large", 101));
    // The refusal must come before the old value is dropped, or key 1 would be lost.
    EXPECT_FALSE(cache.put(1, "too large", 101));
    ASSERT_NE(cache.find(1), nullptr);
    EXPECT_EQ(*cache.find(1), "kept");
    EXPECT_TRUE(cache.contains(2));
    EXPECT_FALSE(cache.contains(3));
    EXPECT_EQ(cache.used_bytes(), 80u);
    EXPECT_EQ(cache.stats().evictions, 0u);
}

TEST(ByteBudgetLruTest, AReplacementTakesTheNewSizeAndIsNotAnEviction) {
    Cache cache(100);
    ASSERT_TRUE(cache.put(1, "one", 40));
    ASSERT_TRUE(cache.put(2, "two", 40));
    // Replacing 1 with a larger value frees its own bytes first, so 2 stays;
    // 1 becomes the most recently used.
    ASSERT_TRUE(cache.put(1, "one again", 60));
    EXPECT_EQ(cache.entry_count(), 2u);
    EXPECT_EQ(cache.used_bytes(), 100u);
    EXPECT_EQ(cache.stats().evictions, 0u);
    // The cache is full at 100 bytes. Dropping 2 leaves 60 + 40, an exact fit; had the replacement
    // not renewed 1, then 1 would have gone instead.
    ASSERT_TRUE(cache.put(3, "three", 40));
    EXPECT_EQ(held(cache, {1, 2, 3}), (std::vector<int>{1, 3}));
    EXPECT_EQ(*cache.find(1), "one again");
    EXPECT_EQ(cache.stats().evictions, 1u);
}

TEST(ByteBudgetLruTest, OnlyFindCountsHitsAndMisses) {
    Cache cache(100);
    ASSERT_TRUE(cache.put(1, "one", 10));
    EXPECT_NE(cache.find(1), nullptr);
    EXPECT_EQ(cache.find(2), nullptr);
    EXPECT_EQ(cache.find(3), nullptr);
    EXPECT_TRUE(cache.contains(1));
    EXPECT_TRUE(cache.touch(1));
    // A failed touch is not a miss: the two misses below are the finds of 2 and 3.
    EXPECT_FALSE(cache.touch(2));
    const ByteBudgetLruStats stats = cache.stats();
    EXPECT_EQ(stats.hits, 1u);
    EXPECT_EQ(stats.misses, 2u);
    EXPECT_EQ(stats.budget_bytes, 100u);
}

TEST(ByteBudgetLruTest, AZeroBudgetKeepsOnlyEmptyEntries) {
    Cache cache(0);
    EXPECT_FALSE(cache.put(1, "one", 1));
    // Zero bytes fit into a budget of zero, so the entry is held.
    EXPECT_TRUE(cache.put(2, "", 0));
    EXPECT_EQ(held(cache, {1, 2}), (std::vector<int>{2}));
    EXPECT_EQ(cache.used_bytes(), 0u);
}

}  // namespace
}  // namespace qv::foundation::util

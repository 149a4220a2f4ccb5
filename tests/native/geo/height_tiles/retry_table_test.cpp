/*
 * Checks the table that spaces out retries of failed tiles, counted in steps. Scheduling records a
 * failure and sets the step from which the tile may be tried again; waiting and due compare that
 * with a step the caller passes in. Erasing a tile forgets its failures, so its delays start over.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "geo/height_tiles/retry_table.hpp"

namespace qv::geo::height_tiles {
namespace {

TEST(RetryTable, DelaysDoubleFromTwoStepsAndStopAtSixtyFour) {
    RetryTable table;
    const TileId tile{3, 1, 2};
    std::vector<std::uint64_t> delays;
    std::uint64_t step = 100;
    for (int failure = 0; failure < 7; ++failure) {
        const RetryState& state = table.schedule(tile, step);
        delays.push_back(state.due_step - step);
        // The next failure comes at the very step the wait ended, so the recorded differences are
        // the bare delays.
        step = state.due_step;
    }
    EXPECT_EQ(delays, (std::vector<std::uint64_t>{2, 4, 8, 16, 32, 64, 64}));
    EXPECT_EQ(table.find(tile)->attempts, 7);
    EXPECT_EQ(table.size(), 1u);
}

TEST(RetryTable, AttemptsSaturateAndTheDueStepDoesNotWrap) {
    RetryTable table;
    const TileId tile{0, 0, 0};
    // 300 failures overrun the count's ceiling of 255. A count that wrapped would shorten the
    // delay again; here it stays at 64, due at 5 + 64 = 69.
    for (int failure = 0; failure < 300; ++failure) table.schedule(tile, 5);
    EXPECT_EQ(table.find(tile)->attempts, 255);
    EXPECT_EQ(table.find(tile)->due_step, 69u);
    const auto last = std::numeric_limits<std::uint64_t>::max();
    // Adding 64 to the maximum less 10 would wrap to 53 and make the tile due at once, so the sum
    // stops at the maximum.
    EXPECT_EQ(table.schedule(tile, last - 10).due_step, last);
}

TEST(RetryTable, WaitsUntilTheDueStepAndForgetsCleared) {
    RetryTable table;
    const TileId failed{2, 1, 1};
    const TileId other{2, 0, 1};
    table.schedule(failed, 10);  // due at 12
    table.schedule(other, 10);
    EXPECT_TRUE(table.waiting(failed, 11));
    // The due step itself no longer counts as waiting, and a tile without an entry never waits.
    EXPECT_FALSE(table.waiting(failed, 12));
    EXPECT_FALSE(table.waiting(TileId{2, 3, 3}, 0));
    EXPECT_EQ(table.find(TileId{2, 3, 3}), nullptr);

    table.erase_if([&](const TileId& tile) { return tile == other; });
    EXPECT_EQ(table.find(other), nullptr);
    ASSERT_NE(table.find(failed), nullptr);
    table.erase(failed);
    EXPECT_TRUE(table.empty());
    // A tile that failed again after being cleared starts over.
    EXPECT_EQ(table.schedule(failed, 20), (RetryState{22, 1}));
}

}  // namespace
}  // namespace qv::geo::height_tiles

namespace qv::geo::height_tiles {
namespace {

TEST(RetryTable, DueListsOnlyTilesWhoseWaitIsOver) {
    RetryTable table;
    table.schedule(TileId{1, 0, 0}, 10);  // due at 12
    table.schedule(TileId{1, 1, 0}, 11);  // due at 13
    EXPECT_TRUE(table.due(11).empty());
    EXPECT_EQ(table.due(12), (std::vector<TileId>{TileId{1, 0, 0}}));
    // Only the count is compared, so no order among due tiles is relied on.
    EXPECT_EQ(table.due(13).size(), 2u);
}

}  // namespace
}  // namespace qv::geo::height_tiles

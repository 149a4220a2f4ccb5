#include "terrain/height_streaming/coalescing_state.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace qv::terrain::height_streaming {
namespace {

using geo::height_tiles::TileId;
using test::Queue;

TEST(CoalescingRequestState, CoarseParentBlocksChildrenAndCancelsThemWhenAdmitted) {
    CoalescingRequestState state(8);
    Queue queue(8);
    RequestCounters counters;
    ASSERT_TRUE(state.request({2, 1, 1}, queue.tx, CoalescePolicy::Coarse, counters));

    EXPECT_FALSE(state.request({3, 2, 3}, queue.tx, CoalescePolicy::Coarse, counters));
    EXPECT_EQ(counters.rejected.load(), 1u);

    EXPECT_TRUE(state.request({1, 0, 0}, queue.tx, CoalescePolicy::Coarse, counters));
    EXPECT_FALSE(state.is_pending({2, 1, 1}));
    EXPECT_TRUE(state.is_cancelled({2, 1, 1}));
    EXPECT_EQ(state.pending_len(), 1u);
    EXPECT_EQ(snapshot(counters), (RequestCounts{3, 2, 1, 1, 0, 0}));

    // Both tickets went out; the cancelled tile's answer is dropped once.
    EXPECT_EQ(queue.rx.recv()->tile, (TileId{2, 1, 1}));
    EXPECT_EQ(queue.rx.recv(), (RequestTicket{{1, 0, 0}, 0}));
    EXPECT_FALSE(state.acknowledge({2, 1, 1}));
    EXPECT_TRUE(state.acknowledge({1, 0, 0}));
    EXPECT_TRUE(state.acknowledge({2, 1, 1})) << "the cancel mark was consumed";
    EXPECT_EQ(state.pending_len(), 0u);
}

TEST(CoalescingRequestState, FineChildBlocksParentsAndCancelsThemWhenAdmitted) {
    CoalescingRequestState state(8);
    Queue queue(8);
    RequestCounters counters;
    ASSERT_TRUE(state.request({3, 2, 3}, queue.tx, CoalescePolicy::Fine, counters));
    EXPECT_EQ(counters.cancelled.load(), 1u) << "every admission under Fine counts one";

    EXPECT_FALSE(state.request({2, 1, 1}, queue.tx, CoalescePolicy::Fine, counters));
    EXPECT_EQ(counters.rejected.load(), 1u);

    EXPECT_TRUE(state.request({4, 4, 6}, queue.tx, CoalescePolicy::Fine, counters));
    EXPECT_TRUE(state.is_cancelled({3, 2, 3}));
    EXPECT_TRUE(state.is_pending({4, 4, 6}));
    EXPECT_EQ(snapshot(counters), (RequestCounts{3, 2, 1, 2, 0, 0}));
}

TEST(CoalescingRequestState, RefusalsThatCountNothingButTheSubmission) {
    CoalescingRequestState state(2);
    Queue queue(8);
    RequestCounters counters;
    ASSERT_TRUE(state.request({1, 0, 0}, queue.tx, CoalescePolicy::Coarse, counters));
    EXPECT_FALSE(state.request({1, 0, 0}, queue.tx, CoalescePolicy::Coarse, counters)) << "already pending";
    ASSERT_TRUE(state.request({1, 1, 0}, queue.tx, CoalescePolicy::Coarse, counters));
    EXPECT_FALSE(state.request({1, 1, 1}, queue.tx, CoalescePolicy::Coarse, counters)) << "at capacity";
    EXPECT_EQ(snapshot(counters), (RequestCounts{4, 2, 0, 0, 0, 0}));
}

TEST(CoalescingRequestState, AFullQueueUndoesTheAdmission) {
    CoalescingRequestState state(8);
    Queue queue(1);
    RequestCounters counters;
    ASSERT_TRUE(state.request({1, 0, 0}, queue.tx, CoalescePolicy::Coarse, counters));
    EXPECT_FALSE(state.request({1, 1, 0}, queue.tx, CoalescePolicy::Coarse, counters));
    EXPECT_FALSE(state.is_pending({1, 1, 0}));
    EXPECT_EQ(counters.dropped.load(), 1u);
    queue.rx.recv();
    EXPECT_TRUE(state.request({1, 1, 0}, queue.tx, CoalescePolicy::Coarse, counters));
}

TEST(CoalescingRequestState, CancelMovesOnlyPendingTilesAndARequestRevivesThem) {
    CoalescingRequestState state(8);
    Queue queue(8);
    RequestCounters counters;
    ASSERT_TRUE(state.request({2, 0, 0}, queue.tx, CoalescePolicy::Coarse, counters));
    const TileId listed[] = {{2, 0, 0}, {5, 5, 5}};
    state.cancel(listed);
    EXPECT_TRUE(state.is_cancelled({2, 0, 0}));
    EXPECT_FALSE(state.is_cancelled({5, 5, 5})) << "a tile that is not pending is ignored";
    EXPECT_EQ(state.pending_len(), 0u);
    EXPECT_EQ(counters.cancelled.load(), 0u);

    EXPECT_TRUE(state.request({2, 0, 0}, queue.tx, CoalescePolicy::Coarse, counters));
    EXPECT_FALSE(state.is_cancelled({2, 0, 0}));
    // Per tile, not per ticket: the older ticket's answer is handed out.
    EXPECT_TRUE(state.acknowledge({2, 0, 0}));
}

}  // namespace
}  // namespace qv::terrain::height_streaming

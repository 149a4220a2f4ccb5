#include "terrain/height_streaming/tracked_requests.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

#include <vector>

namespace qv::terrain::height_streaming {
namespace {

using geo::height_tiles::TileId;
using test::Queue;

struct AdmissionCase {
    const char* name;
    CoalescePolicy policy;
    std::vector<TileId> recorded;
    TileId requested;
    bool admitted;
};

TEST(TrackedRequests, AdmissionFollowsThePolicy) {
    const std::vector<AdmissionCase> cases = {
        {"coarse: recorded ancestor blocks", CoalescePolicy::Coarse, {{2, 1, 1}}, {4, 5, 7}, false},
        {"coarse: coarser request passes", CoalescePolicy::Coarse, {{2, 1, 1}}, {1, 0, 0}, true},
        {"coarse: level 0 checks no ancestor", CoalescePolicy::Coarse, {{3, 0, 0}}, {0, 0, 0}, true},
        {"coarse: unrelated tile passes", CoalescePolicy::Coarse, {{2, 1, 1}}, {4, 0, 7}, true},
        {"fine: recorded descendant blocks", CoalescePolicy::Fine, {{4, 5, 7}}, {2, 1, 1}, false},
        {"fine: finer request passes", CoalescePolicy::Fine, {{4, 5, 7}}, {5, 10, 14}, true},
        {"fine: root blocked by any tile", CoalescePolicy::Fine, {{6, 63, 0}}, {0, 0, 0}, false},
        {"either: the same tile again", CoalescePolicy::Fine, {{3, 1, 1}}, {3, 1, 1}, false},
    };
    for (const AdmissionCase& c : cases) {
        TrackedRequests requests(8);
        Queue queue(8);
        RequestCounters counters;
        for (const TileId& tile : c.recorded)
            ASSERT_TRUE(requests.request(tile, queue.tx, c.policy, counters)) << c.name;
        EXPECT_EQ(requests.request(c.requested, queue.tx, c.policy, counters), c.admitted) << c.name;
        EXPECT_EQ(counters.rejected.load(), c.admitted ? 0u : 1u) << c.name;
        EXPECT_EQ(requests.pending(), c.recorded.size() + (c.admitted ? 1 : 0)) << c.name;
    }
}

TEST(TrackedRequests, GenerationsCountFromOneAndCapacityRejects) {
    TrackedRequests requests(2);
    Queue queue(8);
    RequestCounters counters;
    ASSERT_TRUE(requests.request({1, 0, 0}, queue.tx, CoalescePolicy::Coarse, counters));
    ASSERT_TRUE(requests.request({1, 1, 0}, queue.tx, CoalescePolicy::Coarse, counters));
    EXPECT_EQ(queue.rx.recv(), (RequestTicket{{1, 0, 0}, 1}));
    EXPECT_EQ(queue.rx.recv(), (RequestTicket{{1, 1, 0}, 2}));
    EXPECT_FALSE(requests.request({1, 1, 1}, queue.tx, CoalescePolicy::Coarse, counters));
    EXPECT_EQ(snapshot(counters), (RequestCounts{3, 2, 1, 0, 0, 0}));
}

TEST(TrackedRequests, AFullQueueWithdrawsTheRecordAndCountsADrop) {
    TrackedRequests requests(4);
    Queue queue(1);
    RequestCounters counters;
    ASSERT_TRUE(requests.request({1, 0, 0}, queue.tx, CoalescePolicy::Coarse, counters));
    EXPECT_FALSE(requests.request({1, 1, 0}, queue.tx, CoalescePolicy::Coarse, counters));
    EXPECT_FALSE(requests.record({1, 1, 0}).has_value());
    EXPECT_EQ(snapshot(counters), (RequestCounts{2, 1, 0, 0, 1, 0}));
    queue.rx.recv();
    EXPECT_TRUE(requests.request({1, 1, 0}, queue.tx, CoalescePolicy::Coarse, counters));
    EXPECT_EQ(queue.rx.recv()->generation, 3u) << "the withdrawn request used generation 2";
}

TEST(TrackedRequests, ARecordGoesFromQueuedToDeliveredAndLeavesOnlyWhenDrained) {
    TrackedRequests requests(4);
    Queue queue(4);
    RequestCounters counters;
    ASSERT_TRUE(requests.request({2, 1, 2}, queue.tx, CoalescePolicy::Fine, counters));
    const RequestTicket ticket = *queue.rx.recv();
    EXPECT_EQ(requests.record(ticket.tile)->state, RecordState::Queued);
    ASSERT_TRUE(requests.begin_read(ticket));
    EXPECT_EQ(requests.record(ticket.tile)->state, RecordState::Running);
    EXPECT_FALSE(requests.begin_read(ticket)) << "a ticket is read once";
    EXPECT_EQ(requests.finish(ticket, true), TerminalKind::Completed);
    EXPECT_EQ(requests.record(ticket.tile)->state, RecordState::Delivered);
    EXPECT_FALSE(requests.finish(ticket, true).has_value()) << "one terminal per ticket";

    EXPECT_FALSE(requests.request(ticket.tile, queue.tx, CoalescePolicy::Fine, counters))
        << "delivered but not drained still holds the tile";
    const TileId listed[] = {ticket.tile};
    EXPECT_EQ(requests.cancel(listed), 0u) << "a delivered record is not cancelled";

    EXPECT_FALSE(requests.acknowledge({ticket.tile, ticket.generation + 1})) << "another generation is stale";
    EXPECT_TRUE(requests.acknowledge(ticket));
    EXPECT_EQ(requests.pending(), 0u);
    EXPECT_FALSE(requests.acknowledge(ticket));
}

TEST(TrackedRequests, CancelledRequestsAnswerCancelledWithOrWithoutARead) {
    TrackedRequests requests(4);
    Queue queue(4);
    RequestCounters counters;
    ASSERT_TRUE(requests.request({1, 0, 0}, queue.tx, CoalescePolicy::Coarse, counters));
    ASSERT_TRUE(requests.request({1, 1, 0}, queue.tx, CoalescePolicy::Coarse, counters));
    const RequestTicket queued = *queue.rx.recv();
    const RequestTicket running = *queue.rx.recv();
    ASSERT_TRUE(requests.begin_read(running));
    const TileId listed[] = {queued.tile, running.tile, {7, 7, 7}};
    EXPECT_EQ(requests.cancel(listed), 2u);
    EXPECT_EQ(requests.cancel(listed), 0u) << "already cancelled";

    EXPECT_FALSE(requests.begin_read(queued)) << "a cancelled ticket is not read";
    EXPECT_EQ(requests.finish(queued, false), TerminalKind::Cancelled);
    EXPECT_EQ(requests.finish(running, true), TerminalKind::Cancelled);
    EXPECT_TRUE(requests.acknowledge(queued));
    EXPECT_TRUE(requests.acknowledge(running));
}

TEST(TrackedRequests, ATicketWhoseRecordWasReplacedIsNeverAnswered) {
    TrackedRequests requests(4);
    Queue queue(4);
    RequestCounters counters;
    ASSERT_TRUE(requests.request({1, 0, 0}, queue.tx, CoalescePolicy::Coarse, counters));
    const RequestTicket ticket = *queue.rx.recv();
    const RequestTicket older{ticket.tile, ticket.generation - 1};
    EXPECT_FALSE(requests.begin_read(older));
    EXPECT_FALSE(requests.finish(older, true).has_value());
    EXPECT_EQ(requests.record(ticket.tile)->state, RecordState::Queued) << "the live record is untouched";
    EXPECT_FALSE(requests.finish({{1, 1, 1}, ticket.generation}, false).has_value()) << "no record at all";
}

}  // namespace
}  // namespace qv::terrain::height_streaming

#include "terrain/height_streaming/request_scheduler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "support.hpp"

namespace qv::terrain::height_streaming {
namespace {

using test::Clock;
using test::drain_at_least;
using test::eventually;
using test::ReadGate;
using IntScheduler = TileRequestScheduler<int>;
using namespace std::chrono_literals;

int payload_of(const TileId& tile) { return int(tile.lod * 10000 + tile.x * 100 + tile.y); }

SchedulerConfig tracked(std::uint64_t capacity, std::uint64_t workers,
                        CoalescePolicy policy = CoalescePolicy::Coarse) {
    SchedulerConfig config;
    config.lifecycle = LifecycleMode::Tracked;
    config.policy = policy;
    config.max_in_flight = capacity;
    config.workers = workers;
    return config;
}

// Reads pass the gate; tiles in column 13 fail and tiles in column 14 throw.
std::unique_ptr<IntScheduler> start_gated(const std::shared_ptr<ReadGate>& gate, const SchedulerConfig& config) {
    auto scheduler = IntScheduler::start(config, [gate](const TileId& tile) -> std::optional<int> {
        gate->enter(tile);
        if (tile.x == 13) return std::nullopt;
        if (tile.x == 14) throw std::runtime_error("reader fault");
        return payload_of(tile);
    });
    EXPECT_TRUE(scheduler.ok());
    return std::move(scheduler).value();
}

bool delivered(IntScheduler& scheduler, const TileId& tile) {
    const auto record = scheduler.lifecycle().tracked()->record(tile);
    return record && record->state == RecordState::Delivered;
}

TEST(TileRequestScheduler, CapacityAndWorkerCountAreClamped) {
    auto gate = std::make_shared<ReadGate>();
    EXPECT_EQ(start_gated(gate, tracked(0, 1))->capacity(), 1u);
    EXPECT_EQ(start_gated(gate, tracked(5, 40))->worker_count(), 16u);
    EXPECT_EQ(start_gated(gate, tracked(5, 0))->worker_count(), 1u);
}

TEST(TileRequestScheduler, FortyRequestedWorkersReadAtMostSixteenTilesAtOnce) {
    auto gate = std::make_shared<ReadGate>(false);
    auto scheduler = start_gated(gate, tracked(64, 40));
    for (std::uint32_t i = 0; i < 40; ++i) ASSERT_TRUE(scheduler->submit({6, i, 0}));
    ASSERT_TRUE(gate->wait_in_read(16));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(gate->max_in_read(), 16);
    gate->open();
    EXPECT_EQ(drain_at_least(*scheduler, 40).size(), 40u);
    EXPECT_EQ(gate->total_reads(), 40);
}

TEST(TileRequestScheduler, ATileCancelledWhileQueuedIsAnsweredOnceAndNeverRead) {
    auto gate = std::make_shared<ReadGate>(false);
    auto scheduler = start_gated(gate, tracked(4, 1));
    const TileId running{1, 0, 0}, queued{1, 1, 0};
    ASSERT_TRUE(scheduler->submit(running));
    ASSERT_TRUE(gate->wait_in_read(1));
    ASSERT_TRUE(scheduler->submit(queued));
    const TileId listed[] = {queued};
    scheduler->cancel(listed);
    gate->open();

    const auto terminals = drain_at_least(*scheduler, 2);
    ASSERT_EQ(terminals.size(), 2u);
    EXPECT_EQ(terminals[0].kind, TerminalKind::Completed);
    EXPECT_EQ(terminals[1].kind, TerminalKind::Cancelled);
    EXPECT_EQ(terminals[1].ticket, (RequestTicket{queued, 2}));
    EXPECT_FALSE(terminals[1].payload.has_value());
    EXPECT_EQ(gate->reads(queued), 0);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(scheduler->drain_events(8).empty());
    EXPECT_EQ(scheduler->counts().cancelled, 1u);
    EXPECT_EQ(scheduler->pending(), 0u);
}

TEST(TileRequestScheduler, ATileCancelledWhileRunningIsReadAndItsDataDropped) {
    auto gate = std::make_shared<ReadGate>(false);
    auto scheduler = start_gated(gate, tracked(4, 1));
    ASSERT_TRUE(scheduler->submit({2, 1, 1}));
    ASSERT_TRUE(gate->wait_in_read(1));
    const TileId listed[] = {{2, 1, 1}};
    scheduler->cancel(listed);
    gate->open();
    const auto terminals = drain_at_least(*scheduler, 1);
    ASSERT_EQ(terminals.size(), 1u);
    EXPECT_EQ(terminals[0].kind, TerminalKind::Cancelled);
    EXPECT_FALSE(terminals[0].payload.has_value());
    EXPECT_EQ(gate->reads({2, 1, 1}), 1);
    EXPECT_EQ(scheduler->counts().completed, 0u);
}

TEST(TileRequestScheduler, OneWorkerAnswersInTicketOrderAndReaderFaultsFail) {
    auto gate = std::make_shared<ReadGate>();
    auto scheduler = start_gated(gate, tracked(8, 1));
    const TileId ok{3, 2, 1}, failing{4, 13, 0}, throwing{4, 14, 0};
    ASSERT_TRUE(scheduler->submit(ok));
    ASSERT_TRUE(scheduler->submit(failing));
    ASSERT_TRUE(scheduler->submit(throwing));
    const auto terminals = drain_at_least(*scheduler, 3);
    ASSERT_EQ(terminals.size(), 3u);
    EXPECT_EQ(terminals[0].kind, TerminalKind::Completed);
    EXPECT_EQ(terminals[0].ticket, (RequestTicket{ok, 1}));
    EXPECT_EQ(terminals[0].payload, payload_of(ok));
    EXPECT_EQ(terminals[1].kind, TerminalKind::Failed);
    EXPECT_EQ(terminals[1].ticket, (RequestTicket{failing, 2}));
    EXPECT_EQ(terminals[2].kind, TerminalKind::Failed);
    EXPECT_EQ(terminals[2].ticket, (RequestTicket{throwing, 3}));
    EXPECT_EQ(scheduler->counts(), (RequestCounts{3, 3, 0, 0, 0, 1}));
}

TEST(TileRequestScheduler, ATileAnsweredButNotDrainedIsStillInFlight) {
    auto gate = std::make_shared<ReadGate>();
    auto scheduler = start_gated(gate, tracked(4, 1));
    ASSERT_TRUE(scheduler->submit({1, 1, 1}));
    ASSERT_TRUE(eventually([&] { return delivered(*scheduler, {1, 1, 1}); }));
    EXPECT_FALSE(scheduler->submit({1, 1, 1}));
    EXPECT_EQ(scheduler->counts().rejected, 1u);
    EXPECT_EQ(scheduler->drain_events(4).size(), 1u);
    EXPECT_TRUE(scheduler->submit({1, 1, 1}));
}

TEST(TileRequestScheduler, CompletedOnlyDrainDropsFailuresAndCountsOnlyCompletions) {
    auto gate = std::make_shared<ReadGate>();
    auto scheduler = start_gated(gate, tracked(8, 1));
    const TileId first{2, 0, 0}, failing{2, 13, 0}, last{2, 2, 0};
    for (const TileId& tile : {first, failing, last}) ASSERT_TRUE(scheduler->submit(tile));
    ASSERT_TRUE(eventually([&] {
        return delivered(*scheduler, first) && delivered(*scheduler, failing) && delivered(*scheduler, last);
    }));
    auto drained = scheduler->drain_events(1, true);
    ASSERT_EQ(drained.size(), 1u);
    EXPECT_EQ(drained[0].ticket.tile, first);
    drained = scheduler->drain_events(1, true);
    ASSERT_EQ(drained.size(), 1u) << "the failure is dropped and does not use up the limit";
    EXPECT_EQ(drained[0].ticket.tile, last);
    EXPECT_EQ(scheduler->pending(), 0u);
    EXPECT_EQ(scheduler->counts().completed, 2u);
}

TEST(TileRequestScheduler, AnAnswerHeldBackByAWaitComesFirst) {
    auto gate = std::make_shared<ReadGate>();
    auto scheduler = start_gated(gate, tracked(8, 1));
    EXPECT_EQ(scheduler->wait_for_terminal(Clock::now() + 20ms), WaitOutcome::TimedOut);
    ASSERT_TRUE(scheduler->submit({1, 0, 1}));
    ASSERT_EQ(scheduler->wait_for_terminal(Clock::now() + 2s), WaitOutcome::Ready);
    EXPECT_EQ(scheduler->wait_for_terminal(Clock::now() + 2s), WaitOutcome::Ready) << "already held";
    ASSERT_TRUE(scheduler->submit({1, 1, 1}));
    ASSERT_TRUE(eventually([&] { return delivered(*scheduler, {1, 1, 1}); }));
    const auto terminals = scheduler->drain_events(8);
    ASSERT_EQ(terminals.size(), 2u);
    EXPECT_EQ(terminals[0].ticket.tile, (TileId{1, 0, 1}));
    EXPECT_EQ(terminals[1].ticket.tile, (TileId{1, 1, 1}));
}

TEST(TileRequestScheduler, ADroppedAnswerStillCountsTowardTheDrainLimit) {
    auto gate = std::make_shared<ReadGate>(false);
    SchedulerConfig config;
    config.lifecycle = LifecycleMode::Coalescing;
    config.policy = CoalescePolicy::Coarse;
    config.max_in_flight = 4;
    config.workers = 1;
    auto scheduler = start_gated(gate, config);
    ASSERT_TRUE(scheduler->submit({2, 1, 1}));
    ASSERT_TRUE(gate->wait_in_read(1));
    ASSERT_TRUE(scheduler->submit({1, 0, 0})) << "cancels (2, 1, 1)";
    gate->open();
    ASSERT_EQ(scheduler->wait_for_terminal(Clock::now() + 2s), WaitOutcome::Ready);
    ASSERT_TRUE(eventually([&] { return gate->total_reads() == 2 && gate->in_read() == 0; }));
    std::this_thread::sleep_for(50ms);  // lets the second answer reach the channel

    EXPECT_TRUE(scheduler->drain_events(1).empty()) << "the cancelled answer was processed and dropped";
    const auto rest = scheduler->drain_events(4);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].ticket, (RequestTicket{{1, 0, 0}, 0}));
    EXPECT_EQ(scheduler->pending(), 0u);
}

TEST(TileRequestScheduler, DroppedWithTicketsQueuedEachWorkerFinishesItsReadAndEnds) {
    auto gate = std::make_shared<ReadGate>(false);
    auto scheduler = start_gated(gate, tracked(8, 2));
    for (std::uint32_t i = 0; i < 6; ++i) ASSERT_TRUE(scheduler->submit({3, i, 0}));
    ASSERT_TRUE(gate->wait_in_read(2));
    scheduler.reset();
    gate->open();
    // Every worker's copy of the reader goes when the worker ends.
    EXPECT_TRUE(eventually([&] { return gate.use_count() == 1; }));
    EXPECT_EQ(gate->total_reads(), 2) << "the queued tickets are never read";
}

TEST(TileRequestScheduler, DispatchedWorkersServeTheirQueuesAfterTheOwnerIsGone) {
    auto gate = std::make_shared<ReadGate>(false);
    SchedulerConfig config;
    config.lifecycle = LifecycleMode::Coalescing;
    config.layout = WorkerLayout::Dispatched;
    config.max_in_flight = 8;
    config.workers = 2;
    auto scheduler = start_gated(gate, config);
    for (std::uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(scheduler->submit({3, i, 0}));
    ASSERT_TRUE(gate->wait_in_read(2));
    scheduler.reset();
    gate->open();
    EXPECT_TRUE(eventually([&] { return gate.use_count() == 1; }));
    EXPECT_EQ(gate->total_reads(), 4);
}

// Eight workers under a steady stream of requests, cancellations and
// drains: reads never exceed the workers, records never exceed the
// capacity, and every admitted request is answered exactly once.
TEST(TileRequestScheduler, EightWorkersLoseAndDuplicateNoAnswer) {
    constexpr int kWorkers = 8;
    constexpr std::uint64_t kCapacity = 24;
    auto gate = std::make_shared<ReadGate>(false);
    std::atomic<bool> slow_reads{true};
    auto started = IntScheduler::start(tracked(kCapacity, kWorkers), [gate, &slow_reads](const TileId& tile) {
        gate->enter(tile);
        if (slow_reads && tile.y % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (tile.x % 7 == 6) return std::optional<int>();
        return std::optional<int>(payload_of(tile));
    });
    ASSERT_TRUE(started.ok());
    auto& scheduler = *started.value();

    // Held at the gate, the pool shows its bound.
    std::map<std::uint64_t, TileId> issued;
    auto submit = [&](const TileId& tile) {
        if (!scheduler.submit(tile)) return false;
        issued.emplace(scheduler.lifecycle().tracked()->record(tile)->generation, tile);
        return true;
    };
    for (std::uint32_t i = 0; i < kCapacity; ++i) ASSERT_TRUE(submit({5, i, 31}));
    ASSERT_TRUE(gate->wait_in_read(kWorkers));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(gate->in_read(), kWorkers);
    EXPECT_FALSE(submit({5, 30, 30})) << "at capacity";
    gate->open();

    std::atomic<bool> stop{false};
    std::thread observer([&] {
        while (!stop) {
            const LoaderStats stats = scheduler.stats();
            EXPECT_LE(stats.pending, kCapacity);
            std::this_thread::yield();
        }
    });

    std::map<std::uint64_t, int> answers;
    std::map<TerminalKind, int> kinds;
    std::set<std::uint64_t> cancelled_generations;
    bool consistent = true;
    auto drain = [&](std::size_t limit) {
        for (auto& terminal : scheduler.drain_events(limit)) {
            const std::uint64_t generation = terminal.ticket.generation;
            ++answers[generation];
            ++kinds[terminal.kind];
            const auto it = issued.find(generation);
            if (it == issued.end() || !(it->second == terminal.ticket.tile)) consistent = false;
            if (terminal.kind == TerminalKind::Completed && terminal.payload != payload_of(terminal.ticket.tile))
                consistent = false;
            if (terminal.kind == TerminalKind::Cancelled && !cancelled_generations.contains(generation))
                consistent = false;
        }
    };

    std::mt19937 random(7);
    const auto end = Clock::now() + 2s;
    while (Clock::now() < end) {
        const std::uint32_t lod = 2 + random() % 4;
        const TileId tile{lod, std::uint32_t(random() % (1u << lod)), std::uint32_t(random() % (1u << lod))};
        submit(tile);
        if (random() % 5 == 0) {
            auto recent = issued.rbegin();
            std::advance(recent, random() % std::min<std::size_t>(32, issued.size()));
            const TileId victim = recent->second;
            const auto record = scheduler.lifecycle().tracked()->record(victim);
            const TileId listed[] = {victim};
            scheduler.cancel(listed);
            if (record && (record->state == RecordState::Queued || record->state == RecordState::Running))
                cancelled_generations.insert(record->generation);
        }
        if (random() % 3 == 0) drain(1 + random() % 6);
    }
    slow_reads = false;
    EXPECT_TRUE(eventually([&] {
        drain(64);
        return scheduler.pending() == 0;
    }));
    stop = true;
    observer.join();

    EXPECT_TRUE(consistent);
    EXPECT_LE(gate->max_in_read(), kWorkers);
    std::size_t missing = 0, duplicated = 0;
    for (const auto& [generation, tile] : issued) {
        const auto it = answers.find(generation);
        if (it == answers.end()) ++missing;
        else if (it->second != 1) ++duplicated;
    }
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(duplicated, 0u);
    EXPECT_GT(issued.size(), 200u) << "the run exercised the pool";
    EXPECT_GT(kinds[TerminalKind::Completed], 0);
    EXPECT_GT(kinds[TerminalKind::Failed], 0);
    EXPECT_GT(kinds[TerminalKind::Cancelled], 0);
    const RequestCounts counts = scheduler.counts();
    EXPECT_EQ(counts.queued, issued.size());
    EXPECT_EQ(counts.submitted, counts.queued + counts.rejected + counts.dropped);
}

// When the process stops its workers (at exit), every scheduler's threads
// end and are joined: an idle live scheduler's, and a dropped dispatched
// one's, which would otherwise read all its queued tickets first. A read in
// progress is let finish; nothing queued is read.
TEST(TileRequestSchedulerFreshProcess, StoppingTheProcessWorkersEndsLiveAndDroppedSchedulers) {
    auto idle_gate = std::make_shared<ReadGate>();
    auto live = start_gated(idle_gate, tracked(4, 3));

    auto gate = std::make_shared<ReadGate>(false);
    SchedulerConfig config;
    config.lifecycle = LifecycleMode::Coalescing;
    config.layout = WorkerLayout::Dispatched;
    config.max_in_flight = 8;
    config.workers = 2;
    auto dropped = start_gated(gate, config);
    for (std::uint32_t i = 0; i < 6; ++i) ASSERT_TRUE(dropped->submit({3, i, 0}));
    ASSERT_TRUE(gate->wait_in_read(2));
    dropped.reset();

    foundation::util::WorkerStopOutcome outcome;
    std::thread stopping([&] { outcome = foundation::util::stop_worker_groups(std::chrono::seconds(5)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate->open();  // the two reads in progress end; the stop cannot cut them short
    stopping.join();
    // The dispatcher may have ended, and been joined, when its owner went.
    EXPECT_GE(outcome.joined, 3u + 2u) << "the live workers and the dropped ones";
    EXPECT_EQ(outcome.left_running, 0u);
    EXPECT_EQ(foundation::util::unjoined_worker_count(), 0u);
    EXPECT_EQ(gate->total_reads(), 2) << "the queued tickets are never read";
    EXPECT_EQ(gate.use_count(), 1) << "every worker let its reader go";
    EXPECT_FALSE(live->submit({1, 0, 0})) << "a stopped scheduler takes no request";
}

}  // namespace
}  // namespace qv::terrain::height_streaming

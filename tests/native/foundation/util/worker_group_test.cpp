// Worker groups: threads their owner never waits for are still joined, once
// they end and at the latest when the process stops its workers, which asks
// every group, dropped ones too, to stop.
#include "foundation/util/worker_group.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace qv::foundation::util {
namespace {

using namespace std::chrono_literals;

// A flag threads wait on; shared with them, so it outlives their group.
struct Latch {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;

    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return open; });
    }
};

bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 400; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

TEST(WorkerGroup, ThreadsOfADroppedGroupAreJoinedOnceTheyHaveEnded) {
    const std::size_t before = unjoined_worker_count();
    auto latch = std::make_shared<Latch>();
    {
        WorkerGroup group([] {});
        group.spawn([latch] { latch->wait(); });
        group.spawn([latch] { latch->wait(); });
        EXPECT_EQ(group.size(), 2u);
    }  // dropped without waiting
    EXPECT_EQ(unjoined_worker_count(), before + 2);
    latch->release();
    // A later group's start joins what has ended meanwhile.
    ASSERT_TRUE(eventually([&] {
        WorkerGroup later([] {});
        later.spawn([] {});
        return unjoined_worker_count() <= before + 1;
    }));
    WorkerGroup last([] {});
    EXPECT_TRUE(eventually([&] {
        last.spawn([] {});
        return unjoined_worker_count() == before + 1;  // at most the one just started
    }));
}

TEST(WorkerGroupFreshProcess, StoppingAsksLiveAndDroppedGroupsToStopAndJoinsEveryThread) {
    auto live_latch = std::make_shared<Latch>();
    auto dropped_latch = std::make_shared<Latch>();
    WorkerGroup live([live_latch] { live_latch->release(); });
    live.spawn([live_latch] { live_latch->wait(); });
    {
        WorkerGroup dropped([dropped_latch] { dropped_latch->release(); });
        dropped.spawn([dropped_latch] { dropped_latch->wait(); });
        dropped.spawn([dropped_latch] { dropped_latch->wait(); });
    }
    const WorkerStopOutcome outcome = stop_worker_groups(5s);
    EXPECT_EQ(outcome.joined, 3u);
    EXPECT_EQ(outcome.left_running, 0u);
    EXPECT_EQ(unjoined_worker_count(), 0u);
    // Nothing would stop a thread started now.
    EXPECT_THROW(live.spawn([] {}), std::system_error);
    EXPECT_THROW(WorkerGroup([] {}).spawn([] {}), std::system_error);
}

TEST(WorkerGroupFreshProcess, AThreadThatDoesNotStopIsLeftRunningAfterTheBoundAndJoinedByALaterStop) {
    auto ignored = std::make_shared<Latch>();
    WorkerGroup group([] {});  // a stop that reaches nothing
    group.spawn([ignored] { ignored->wait(); });
    const auto start = std::chrono::steady_clock::now();
    const WorkerStopOutcome first = stop_worker_groups(50ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_EQ(first.joined, 0u);
    EXPECT_EQ(first.left_running, 1u);

    ignored->release();
    const WorkerStopOutcome second = stop_worker_groups(5s);
    EXPECT_EQ(second.joined, 1u);
    EXPECT_EQ(second.left_running, 0u);
}

}  // namespace
}  // namespace qv::foundation::util

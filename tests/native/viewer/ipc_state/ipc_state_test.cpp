/*
 * Exercises state shared across the process: bundle requests held in single slots, globals guarded
 * by a mutex, the command queue and the channel that carries one reply. Whoever holds a sender
 * owes an answer; destroying the sender closes the channel and wakes the receiver. The tests work
 * on the real globals, so values they leave behind are seen by later tests in the same process.
 */
#include "viewer/ipc_state/ipc_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include "support/time_limits.hpp"

namespace qv::viewer::ipc_state {
namespace {

using namespace std::chrono_literals;

// A setter overwrites the slot instead of queueing, so the first path is lost, and taking a
// request empties the slot.
TEST(IpcState, ABundleRequestIsTakenOnceAndTheLaterOneWins) {
    set_pending_bundle_save("first.qvb", std::nullopt);
    set_pending_bundle_save("second.qvb", "evening");
    auto save = take_pending_bundle_save();
    ASSERT_TRUE(save);
    EXPECT_EQ(save->path, "second.qvb");
    EXPECT_EQ(save->name, "evening");
    EXPECT_FALSE(take_pending_bundle_save());

    set_pending_bundle_load("a.qvb");
    set_pending_bundle_load("b.qvb");
    EXPECT_EQ(take_pending_bundle_load(), "b.qvb");
    EXPECT_FALSE(take_pending_bundle_load());
}

// This holds only while nothing earlier in the process has changed the lasso.
TEST(IpcState, TheLassoStartsInactive) {
    auto& lasso = get_lasso_state();
    std::lock_guard lock(lasso.mutex);
    EXPECT_EQ(lasso.value, "inactive");
}

TEST(IpcState, TwoThreadsReachingAGlobalFirstShareOne) {
    std::atomic<int> ready{0};
    Shared<TerrainVolumetricsReport>* seen[2] = {nullptr, nullptr};
    auto reach = [&](int i) {
        ++ready;
        // Each thread spins until both have started, so that their calls to the getter fall as
        // close together as possible.
        while (ready.load() < 2) {
        }
        seen[i] = &get_terrain_volumetrics_report();
    };
    std::thread a(reach, 0), b(reach, 1);
    // Each thread writes its own element of seen, and joining both before the read makes those
    // writes visible without a lock.
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    std::lock_guard lock(seen[0]->mutex);
    EXPECT_EQ(seen[0]->value.memory_budget_bytes, 16777216u);
    EXPECT_EQ(seen[0]->value.raymarch_steps, 0u);
}

TEST(ReplyChannel, AnAnswerArrivesOnceAndADroppedSenderClosesTheChannel) {
    {
        auto [sender, receiver] = make_reply_channel();
        EXPECT_TRUE(sender.send(std::string("refused")));
        // The channel takes one answer. The second send returns false and leaves the first in
        // place.
        EXPECT_FALSE(sender.send(std::nullopt));
        auto reply = receiver.wait_for(0ms);
        ASSERT_TRUE(std::holds_alternative<CommandReply>(reply));
        EXPECT_EQ(std::get<CommandReply>(reply), "refused");
    }
    {
        auto channel = make_reply_channel();
        { ReplySender gone = std::move(channel.sender); }
        // The moved sender has been destroyed at the inner brace, so the wait ends as closed and
        // not after its full time.
        EXPECT_TRUE(std::holds_alternative<ReplyClosed>(channel.receiver.wait_for(qv::testing::scaled(5s))));
    }
    {
        auto channel = make_reply_channel();
        // The sender still lives inside channel, so an unanswered wait times out instead of
        // closing.
        EXPECT_TRUE(std::holds_alternative<ReplyTimedOut>(channel.receiver.wait_for(1ms)));
    }
}

TEST(ReplyChannel, ClearingTheQueueClosesEveryWaitingChannelAtOnce) {
    auto channel = make_reply_channel();
    std::thread server([&] {
        auto& queue = get_ipc_queue();
        std::lock_guard lock(queue.mutex);
        // The queue entry now owns the sender; clearing the queue destroys it and so closes the
        // channel.
        queue.value.push_back(QueuedIpcCommand{commands::cmd::Quit{}, std::move(channel.sender)});
    });
    // Joining first makes sure the command is in the queue before it is cleared.
    server.join();
    {
        auto& queue = get_ipc_queue();
        std::lock_guard lock(queue.mutex);
        queue.value.clear();
    }
    const auto start = std::chrono::steady_clock::now();
    // The long wait separates the outcomes: a closed channel returns at once, well inside the
    // limit checked below, while a missed wake-up would use up the 300 seconds.
    EXPECT_TRUE(std::holds_alternative<ReplyClosed>(channel.receiver.wait_for(300s)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, qv::testing::scaled(5s));
}

}  // namespace
}  // namespace qv::viewer::ipc_state

/*
 * Runs forward_command on a second thread while the test thread takes the queued command and
 * decides its fate. The first test covers reply, refusal, dropped sender and deadline; the others
 * cover a run that ended before the call or ends during the wait. In those two the stop channel
 * must cut the wait short well before the ten-second deadline. The queue is shared process-wide,
 * so leftovers count against later tests.
 */
#include "viewer/ipc/server/forward_command.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "viewer/ipc_state/ipc_state.hpp"
#include "support/time_limits.hpp"

namespace qv::viewer::ipc::server {
namespace {

using namespace std::chrono_literals;

// Takes the next queued command (waiting up to a second for one).
std::optional<ipc_state::QueuedIpcCommand> take_queued() {
    auto& queue = ipc_state::get_ipc_queue();
    // 200 tries with a 5 ms sleep give about one second. An empty result lets the test fail with a
    // message instead of hanging.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(queue.mutex);
            if (!queue.value.empty()) {
                // The command is moved out before pop_front destroys the slot, so its reply sender
                // survives in the returned value.
                ipc_state::QueuedIpcCommand queued = std::move(queue.value.front());
                queue.value.pop_front();
                return queued;
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

std::size_t queued_count() {
    auto& queue = ipc_state::get_ipc_queue();
    std::lock_guard lock(queue.mutex);
    return queue.value.size();
}

// Drop destroys the reply sender without an answer, while Silence keeps it alive. The two produce
// different error texts.
enum class Answer { Success, Refusal, Drop, Silence };

struct Case {
    const char* name;
    Answer answer;
    ipc_state::CommandReply expected;
};

TEST(ForwardCommand, OutcomesOfTheWindowLoopReachTheServerUnchanged) {
    const Case cases[] = {
        {"success", Answer::Success, std::nullopt},
        {"refusal", Answer::Refusal, "camera_rejected: scripted"},
        {"dropped", Answer::Drop, "viewer command completion unavailable: channel is empty and sending half is closed"},
        {"deadline", Answer::Silence, "viewer command completion unavailable: timed out waiting on channel"},
    };
    for (const Case& c : cases) {
        // Answered cases get a deadline a loaded machine cannot reach, so
        // only the silent one can time out.
        const auto deadline = c.answer == Answer::Silence ? 100ms : 10'000ms;
        // forward_command blocks until it has an outcome, so it needs its own thread while this
        // one plays the window loop.
        auto outcome =
            std::async(std::launch::async, [deadline] { return forward_command(commands::cmd::SetFov{40.0f}, deadline); });
        auto queued = take_queued();
        ASSERT_TRUE(queued) << c.name;
        EXPECT_EQ(viewer::commands::command_name(queued->command), "SetFov") << c.name;
        if (c.answer == Answer::Success) queued->reply.send(std::nullopt);
        if (c.answer == Answer::Refusal) queued->reply.send(std::string("camera_rejected: scripted"));
        // Resetting the optional destroys the command and closes its reply channel. In the silent
        // case queued stays in scope past outcome.get(), so the deadline is what ends the wait.
        if (c.answer == Answer::Drop) queued.reset();
        EXPECT_EQ(outcome.get(), c.expected) << c.name;
    }
}

TEST(ForwardCommand, AnEndedRunRefusesAtOnceWithoutQueueing) {
    // A run counts as ended either when the stop value is sent or when its sender is destroyed
    // without sending.
    for (bool signal : {true, false}) {
        auto channel = make_stop_channel();
        if (signal) {
            channel.sender.signal();
        } else {
            // The sender moves into a local that dies with this block, which closes the channel
            // without a signal.
            StopSender released = std::move(channel.sender);
        }
        // The count is compared with its earlier value, not with zero, so commands left by other
        // tests do not matter.
        const std::size_t before = queued_count();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(forward_command(commands::cmd::SetFov{40.0f}, 10s, channel.receiver), kViewerClosedText) << signal;
        EXPECT_LT(std::chrono::steady_clock::now() - started, qv::testing::scaled(100ms));
        EXPECT_EQ(queued_count(), before);
    }
}

TEST(ForwardCommand, ARunThatEndsDuringTheWaitIsNoticedWithinMoments) {
    auto channel = make_stop_channel();
    CommandSink sink = make_forwarding_sink(channel.receiver, 10s);
    // The lambda refers to sink, which is declared earlier and therefore outlives the future. The
    // future's destructor waits for the task if an assertion leaves the test early.
    auto outcome = std::async(std::launch::async, [&] { return sink(commands::cmd::SetFov{40.0f}); });
    // Taking the command proves the caller has already queued it, so the signal below arrives
    // after the entry check. Holding it keeps the reply channel open, leaving the stop signal as
    // the cause of the answer.
    auto queued = take_queued();
    ASSERT_TRUE(queued);
    const auto stopped = std::chrono::steady_clock::now();
    channel.sender.signal();
    EXPECT_EQ(outcome.get(), kViewerClosedText);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, qv::testing::scaled(500ms));
}

}  // namespace
}  // namespace qv::viewer::ipc::server

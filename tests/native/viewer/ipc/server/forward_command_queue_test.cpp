/*
 * Calls forward_command on the test thread while a helper thread plays the consumer of the shared
 * command queue. The consumer answers, refuses or drops the command, and the caller must get back
 * the matching reply or text. One case runs without a consumer to reach the deadline. The queue is
 * shared by the whole process, so that case clears what it leaves behind.
 */
#include "viewer/ipc/server/forward_command.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::viewer::ipc::server {
namespace {

using namespace std::chrono_literals;

// Plays the window loop: waits for one queued command and hands it to `act`.
template <class Act>
std::thread loop_taking_one(Act act) {
    // The callable is copied into the thread, so the caller's temporary lambda may go away while
    // the loop still polls.
    return std::thread([act] {
        for (;;) {
            std::deque<ipc_state::QueuedIpcCommand> taken;
            {
                auto& queue = ipc_state::get_ipc_queue();
                std::lock_guard lock(queue.mutex);
                // Swapping under the lock lets act run with the queue free. Everything queued is
                // taken but just the front is handed on, so the helper suits tests that queue one
                // command at a time.
                taken.swap(queue.value);
            }
            if (!taken.empty()) {
                act(taken.front());
                return;
            }
            std::this_thread::sleep_for(1ms);
        }
    });
}

TEST(ForwardCommand, QueuesTheCommandAndReturnsTheLoopsAnswer) {
    std::thread loop = loop_taking_one([](ipc_state::QueuedIpcCommand& queued) {
        EXPECT_TRUE(std::holds_alternative<commands::cmd::SetFov>(queued.command));
        queued.reply.send(std::string("fov_rejected unchanged_state=true"));
    });
    // The call blocks until a reply comes, which is why the loop thread is started first.
    EXPECT_EQ(forward_command(commands::cmd::SetFov{500.0f}), ipc_state::CommandReply("fov_rejected unchanged_state=true"));
    loop.join();

    // Reusing the variable relies on the join above: assigning to a thread that is still joinable
    // terminates the process.
    loop = loop_taking_one([](ipc_state::QueuedIpcCommand& queued) { queued.reply.send(std::nullopt); });
    EXPECT_EQ(forward_command(commands::cmd::Quit{}), ipc_state::CommandReply());
    loop.join();
}

TEST(ForwardCommand, ACommandDroppedUnansweredOrNeverTakenGetsItsText) {
    // The command moves into a local that dies at the end of the lambda, taking the reply sender
    // with it unanswered.
    std::thread loop = loop_taking_one([](ipc_state::QueuedIpcCommand& queued) { ipc_state::QueuedIpcCommand dropped = std::move(queued); });
    EXPECT_EQ(forward_command(commands::cmd::Quit{}),
              ipc_state::CommandReply("viewer command completion unavailable: channel is empty and sending half is closed"));
    loop.join();

    // No loop drains the queue: the deadline passes.
    EXPECT_EQ(forward_command(commands::cmd::Quit{}, 20ms),
              ipc_state::CommandReply("viewer command completion unavailable: timed out waiting on channel"));
    auto& queue = ipc_state::get_ipc_queue();
    std::lock_guard lock(queue.mutex);
    EXPECT_EQ(queue.value.size(), 1u);  // still queued; a later loop may run it
    queue.value.clear();
}

}  // namespace
}  // namespace qv::viewer::ipc::server
